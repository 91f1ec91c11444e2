// The Wake-up calls screen and its document buttons in the built page, with
// table rows from the fake core: the states that are hard to reach for real
// (no service, empty lists, a call made offline, a narrow window, offline).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';

const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { wakeup_calls: true },
  actions: { 'wakeup.set': true, 'wakeup.cancel': true, 'wakeup.ack': true },
  docs: { wakeup_register: true, wakeup_record: true },
  vocab: { wakeup: { timezone: 'Asia/Kolkata', labels: { scheduled: 'Scheduled', escalated: 'Front desk alerted' } } },
  ...extra
});

let next = 1;
const call = (over: Record<string, unknown> = {}) => {
  const id = next++;
  return {
    _rid: String(id),
    _pending: 0,
    id,
    room_id: null,
    extension: '310',
    wake_date: '2031-01-01',
    wake_time: '07:00:00',
    status: 'scheduled',
    attempts: 0,
    max_attempts: 3,
    set_by: 'operator',
    acknowledged_at: null,
    ...over
  };
};

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function wakeups(setup: FakeSetup, width?: number): Promise<AppPage> {
  const app = await h.open({ boot: boot(), ...setup }, { width });
  await app.page.locator('button[data-view="wakeups"]').click();
  await app.page.locator('.wakeups').waitFor();
  return app;
}

describe('Wake-up calls screen', () => {
  it('without the service shows only the toolbar, its button disabled', async () => {
    const app = await wakeups({ boot: boot({ vocab: { wakeup: { ready: false } } }) });
    const screen = app.page.locator('.wakeups');
    await screen.getByText('Wake-up calls are not set up on this server yet.').waitFor();
    expect(await screen.getByRole('button', { name: 'Set wake-up call' }).isDisabled()).toBe(true);
    expect(await screen.locator('table').count()).toBe(0);
    await app.close();
  });

  it.each([
    ['Upcoming', 'No wake-up calls are set.'],
    ['All', 'Nothing here.']
  ])('an empty list under %s says %s', async (chip, text) => {
    const app = await wakeups({ tables: { wakeup_calls: [] } });
    await app.page.getByRole('button', { name: chip, exact: true }).click();
    await app.page.locator('.wakeups td.empty', { hasText: text }).waitFor();
    await app.close();
  });

  it('shows alerts, a call made on this PC waiting to send without record buttons, and seen calls', async () => {
    const rows = [
      call({ room_id: null, extension: '2305', status: 'escalated', attempts: 3, escalation_note: 'Nobody picked up', wake_time: '06:15:00' }),
      call({ _rid: 'local:abc', _pending: 1, id: null, extension: '2101', wake_time: '06:30:00' }),
      call({ status: 'escalated', acknowledged_at: '2031-01-01 07:20:00', wake_time: '07:10:00' })
    ];
    const app = await wakeups({ tables: { wakeup_calls: rows } });
    const screen = app.page.locator('.wakeups');
    await screen.getByRole('button', { name: 'All', exact: true }).click();
    const alert = screen.locator('.alarm');
    await alert.first().waitFor();
    expect(await alert.count()).toBe(1);
    expect(await alert.textContent()).toContain('Ext 2305 did not answer the 06:15 wake-up call');
    expect(await alert.textContent()).toContain('Nobody picked up · 3 attempts');

    const local = screen.locator('tr[data-rid="local:abc"]');
    await local.waitFor();
    expect(await local.locator('.pill').textContent()).toBe('Waiting to send');
    expect(await local.getByRole('button', { name: 'PDF' }).count()).toBe(0);
    expect(await local.getByRole('button', { name: 'Cancel' }).count()).toBe(1);

    const seen = screen.locator(`tr[data-rid="${rows[2]._rid}"]`);
    expect(await seen.textContent()).toContain('Front desk alerted seen');
    expect(await seen.getByRole('button', { name: 'Seen', exact: true }).count()).toBe(0);
    expect(await seen.getByRole('button', { name: 'PDF' }).count()).toBe(1);
    expect(app.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    await app.close();
  });

  it('offline keeps the document buttons but disables them with the reason', async () => {
    const app = await wakeups({ status: { state: 'offline', message: 'no route' }, tables: { wakeup_calls: [call()] } });
    const pdf = app.page.locator('.wakeups .toolbar').getByRole('button', { name: 'PDF' });
    await pdf.waitFor();
    expect(await pdf.isDisabled()).toBe(true);
    expect(await pdf.getAttribute('title')).toBe('Needs a connection to the server');
    await app.close();
  });

  it('offers no document buttons for kinds the server does not list', async () => {
    const app = await wakeups({ boot: boot({ docs: { wakeup_register: false } }), tables: { wakeup_calls: [call()] } });
    await app.page.locator('.wakeups tbody tr[data-rid]').first().waitFor();
    expect(await app.page.locator('.wakeups .toolbar').getByRole('button', { name: 'PDF' }).count()).toBe(0);
    expect(await app.page.locator('.wakeups tbody').getByRole('button', { name: 'PDF' }).count()).toBe(0);
    await app.close();
  });

  it('builds a long list as it is scrolled, to its last call', async () => {
    const rows = Array.from({ length: 500 }, (_, i) => call({ wake_time: `${String(5 + Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}:00` }));
    const app = await wakeups({ tables: { wakeup_calls: rows } });
    const built = app.page.locator('.wakeups tbody tr[data-rid]');
    await built.first().waitFor();
    expect(await built.count()).toBeLessThan(500);
    // (The poll's limit only ends a test that hangs.)
    await expect
      .poll(
        async () => {
          await app.page.evaluate(() => {
            for (let at = document.querySelector<HTMLElement>('.wakeups'); at; at = at.parentElement) at.scrollTop = at.scrollHeight;
          });
          return built.count();
        },
        { timeout: 60_000 }
      )
      .toBe(500);
    expect(await built.last().getAttribute('data-rid')).toBe(rows[499]._rid);
    await app.close();
  });

  it('fits a 900 px window without sideways scrolling', async () => {
    const rows = Array.from({ length: 5 }, (_, i) => call({ escalation_note: `Long note ${i} `.repeat(6) }));
    const app = await wakeups({ tables: { wakeup_calls: rows } }, 900);
    await app.page.locator('.wakeups tbody tr[data-rid]').first().waitFor();
    const overflow = await app.page.locator('.page[data-view="wakeups"]').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await app.close();
  });
});
