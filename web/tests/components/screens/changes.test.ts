// The Changes screen in the built page: the two groups and their labels,
// "Try again" and "Discard", and the reload at every status update.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ScreenHarness, type CoreSetup, type ScreenPage } from './screen_page';

const boot = { user: { display_name: 'Ana Reyes' }, tables: {} };
const status = (state: string, pending = 0, attention = 0) => ({
  state,
  message: '',
  server: 'https://desk.test',
  last_sync: 0,
  pending,
  attention
});
const now = () => Math.floor(Date.now() / 1000);
const row = (id: number, state: string, extra: Record<string, unknown> = {}) => ({
  id,
  action: 'room_status',
  label: null,
  state,
  error: null,
  message: null,
  result: null,
  created_at: now() - 120,
  updated_at: now(),
  body: {},
  op_uuid: `op-${id}`,
  ...extra
});

const h = new ScreenHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function changes(setup: CoreSetup, clock = false): Promise<ScreenPage> {
  const app = await h.open({ boot, status: status('online'), ...setup }, { clock });
  await app.page.locator('button[data-view="changes"]').click();
  await app.page.locator('.page[data-view="changes"] h1', { hasText: 'Changes' }).waitFor();
  return app;
}

const section = (app: ScreenPage, name: string) => app.page.getByRole('region', { name });
const titles = (app: ScreenPage, name: string) => section(app, name).locator('.title').allTextContents();

describe('Changes screen', () => {
  it('"Made N min ago" moves on with the clock, not only on status updates', async () => {
    const app = await changes({ outbox: [row(1, 'pending', { label: 'Room 101 clean', created_at: now() - 570 })] }, true);
    const card = section(app, 'Waiting to send').locator('.item', { hasText: 'Room 101 clean' });
    await card.getByText('Made 9 min ago').waitFor();
    await app.page.clock.runFor(60_000);
    await card.getByText('Made 10 min ago').waitFor();
    await app.close();
  });

  it('an empty outbox shows only "All caught up" and a waiting count of 0', async () => {
    const app = await changes({});
    const waiting = section(app, 'Waiting to send');
    await waiting.getByText('All caught up').waitFor();
    expect(await waiting.getByText('Every change you made has reached the server.').count()).toBe(1);
    expect(await waiting.locator('.count').textContent()).toBe('0');
    expect(await section(app, 'Needs your attention').count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('says "All caught up" only when nothing waits and nothing needs attention', async () => {
    const app = await changes({ outbox: [row(1, 'rejected', { label: 'Room 101 clean' })], status: status('online', 0, 1) });
    const waiting = section(app, 'Waiting to send');
    await section(app, 'Needs your attention').locator('.item').first().waitFor();
    await waiting.getByText('Nothing is waiting to be sent.').waitFor();
    expect(await waiting.locator('.count').textContent()).toBe('0');
    expect(await app.page.getByText('All caught up').count()).toBe(0);
    expect(await app.page.getByText('Every change you made has reached the server.').count()).toBe(0);

    await app.page.locator('.item', { hasText: 'Room 101 clean' }).getByRole('button', { name: 'Discard' }).click();
    await waiting.getByText('All caught up').waitFor();
    await app.close();
  });

  it.each([
    ['signed_out', 'Waiting for you to sign in'],
    ['offline', 'Offline — queued'],
    ['error', 'Offline — queued'],
    ['syncing', 'Sending…']
  ])('while the status is %s, waiting rows read %j', async (state, label) => {
    const app = await changes({ outbox: [row(1, 'pending'), row(2, 'sending')], status: status(state, 2) });
    const pills = section(app, 'Waiting to send').locator('.state');
    await expect.poll(() => pills.allTextContents()).toEqual([label, label]);
    await app.close();
  });

  it('labels refused rows by state and shows their message, waiting rows by the connection', async () => {
    const outbox = [
      row(1, 'rejected', { label: 'Room 101 clean', message: 'Room 101 is occupied.', error: 'bad_state' }),
      row(2, 'pending', { label: 'Wake-up call 7:00' }),
      row(3, 'conflict', { error: 'conflict' }),
      row(4, 'unknown', { label: 'Bill 12 paid' }),
      row(5, 'failed', { label: 'Stock count' }),
      row(6, 'sending')
    ];
    const app = await changes({ outbox, status: status('online', 2, 4) });
    const attention = section(app, 'Needs your attention');
    await attention.locator('.item').first().waitFor();
    expect(await attention.locator('h2 .count').textContent()).toBe('4');
    expect(await titles(app, 'Needs your attention')).toEqual(['Room 101 clean', 'room_status', 'Bill 12 paid', 'Stock count']);
    expect(await attention.locator('.state').allTextContents()).toEqual([
      'Not accepted',
      'Changed by someone else',
      'Outcome unknown — check the web admin',
      'failed'
    ]);
    expect(await attention.locator('.detail').allTextContents()).toEqual(['Room 101 is occupied.', 'conflict']);
    expect(await attention.locator('.when').first().textContent()).toBe('Made 2 min ago');

    const waiting = section(app, 'Waiting to send');
    expect(await titles(app, 'Waiting to send')).toEqual(['Wake-up call 7:00', 'room_status']);
    expect(await waiting.locator('.state').allTextContents()).toEqual(['Sending…', 'Sending…']);
    await app.emit('status', status('offline', 2, 4));
    await expect.poll(() => waiting.locator('.state').allTextContents()).toEqual(['Offline — queued', 'Offline — queued']);
    await app.close();
  });

  it.each([
    ['with', false],
    ['without', true]
  ])('"Try again" moves a row to the waiting group, "Discard" removes it, %s a status from the core', async (_what, quietOutbox) => {
    const outbox = [row(1, 'rejected', { label: 'Room 101 clean' }), row(2, 'conflict', { label: 'Room 102 dirty' })];
    const app = await changes({ outbox, status: status('online', 0, 2), quietOutbox });
    const attention = section(app, 'Needs your attention');
    const card = (title: string) => attention.locator('.item', { hasText: title });

    await card('Room 101 clean').getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => titles(app, 'Waiting to send')).toEqual(['Room 101 clean']);
    expect(await titles(app, 'Needs your attention')).toEqual(['Room 102 dirty']);
    expect((await app.calls('outbox_retry')).map((c) => c.args)).toEqual([{ id: 1 }]);

    await card('Room 102 dirty').getByRole('button', { name: 'Discard' }).click();
    await expect.poll(() => section(app, 'Needs your attention').count()).toBe(0);
    expect((await app.calls('outbox_discard')).map((c) => c.args)).toEqual([{ id: 2 }]);
    expect(await titles(app, 'Waiting to send')).toEqual(['Room 101 clean']);
    await app.close();
  });

  it('a status update reloads the list: a row the server applied goes away', async () => {
    const app = await changes({ outbox: [row(1, 'pending', { label: 'Room 101 clean' })], status: status('online', 1) });
    await expect.poll(() => titles(app, 'Waiting to send')).toEqual(['Room 101 clean']);
    await app.core('(f) => { f.state.outbox = []; f.publishStatus(); }');
    await section(app, 'Waiting to send').getByText('All caught up').waitFor();
    await app.close();
  });

  it('a failed read keeps the list as it was', async () => {
    const app = await changes({ outbox: [row(1, 'pending', { label: 'Room 101 clean' })], status: status('online', 1) });
    await expect.poll(() => titles(app, 'Waiting to send')).toEqual(['Room 101 clean']);
    await app.fail('outbox_list', 'locked');
    const before = (await app.calls('outbox_list')).length;
    await app.emit('status', status('syncing', 1));
    await expect.poll(async () => (await app.calls('outbox_list')).length).toBe(before + 1);
    expect(await titles(app, 'Waiting to send')).toEqual(['Room 101 clean']);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
