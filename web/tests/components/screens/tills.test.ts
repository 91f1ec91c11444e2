// The Tills screen in the built page, with table rows from the fake core: a
// till started on this PC that the server has not confirmed, a workspace
// without till vocabularies, taking over a colleague's till, empty and
// loading history, and the start form's choices.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { shift, staff, tillOpen } from '../builders/accounting';

const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { tills_shifts: true, tills_open: true, tills_staff: true, tills_rollover: true },
  actions: { 'till.open': true, 'till.close': true, 'till.handover': true },
  locale: { currency: 'EUR' },
  ...extra
});
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  tills_open: [],
  tills_shifts: [],
  tills_staff: [staff({ id: 7, name: 'Ana Reyes' }), staff({ id: 8, name: 'Ravi Menon' })],
  tills_rollover: [],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function tills(setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup });
  await app.page.locator('button[data-view="tills"]').click();
  await app.page.locator('.tills').waitFor();
  return app;
}

const mine = (app: AppPage) => app.page.getByRole('region', { name: 'Your till' });

describe('Tills screen', () => {
  it('a till started here waits for the server, and closing it stores no variance', async () => {
    const pending = shift({ _rid: 'local:t1', _pending: 1, id: null, user_id: 7, opening_float: 80 });
    const app = await tills({ tables: tables({ tills_shifts: [pending] }) });
    await mine(app).getByText('Waiting to reach the server').waitFor();
    await mine(app).getByText('—', { exact: true }).waitFor();
    expect(await mine(app).getByText('No payments yet.').count()).toBe(0);
    await mine(app).getByRole('button', { name: 'Count and close' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Count and close · Ana Reyes' });
    await dialog.getByText('The expected cash is worked out by the server.').waitFor();
    await dialog.getByRole('button', { name: 'Close till' }).click();
    await dialog.getByRole('alert').getByText('Count the cash in the drawer first.').waitFor();
    await dialog.getByLabel('Cash counted').fill('75');
    expect(await dialog.locator('.variance').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Close till' }).click();
    await dialog.waitFor({ state: 'detached' });
    await app.page.getByText('Till closed.', { exact: true }).waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.body).toEqual({ shift_id: '@ref:local:t1', counted: { cash: 75 }, notes: '' });
    expect(call.args.patches[0]).toMatchObject({ key: 'tills_shifts', row_id: 'local:t1', values: { status: 'closed', variance: null } });
    await app.close();
  });

  it('without till vocabularies counts cash only and starts tills for oneself', async () => {
    const app = await tills({});
    const form = mine(app).getByRole('form', { name: 'Start a till' });
    await form.waitFor();
    expect(await form.getByLabel('Till for').count()).toBe(0);
    expect(await form.getByLabel('Drawer').count()).toBe(0);
    await form.getByRole('button', { name: 'Start till' }).click();
    await app.page.getByText('Till started for you.').waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.action).toBe('till.open');
    expect(call.args.body).toMatchObject({ user_id: 7, opening_float: null, rollover_from: 0 });
    expect(call.args.label).toBe('Start till: Ana Reyes');
    await app.close();
  });

  it('lets a user who may not manage take over a colleague till, for themselves', async () => {
    const theirs = tillOpen({ id: 30, user_id: 8, name: 'Bar drawer', takings_json: '{"cash":50,"card":20}', expected_cash: 150 });
    const app = await tills({ boot: boot({ vocab: { tills: { methods: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }] } } }), tables: tables({ tills_open: [theirs] }) });
    const other = app.page.getByRole('region', { name: 'Other open tills' });
    await other.getByText('Bar drawer').waitFor();
    expect(await other.getByRole('button', { name: 'Count and close' }).count()).toBe(0);
    await other.getByRole('button', { name: 'Take over this till' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Take over this till · Bar drawer' });
    expect(await dialog.getByLabel('Card', { exact: true }).inputValue()).toBe('20');
    expect(await dialog.getByLabel('Taken over by').count()).toBe(0);
    await dialog.getByLabel('Cash counted').fill('150');
    await dialog.getByText('Balanced.').waitFor();
    await dialog.getByRole('button', { name: 'Hand over' }).click();
    await app.page.getByText('Ana Reyes now holds the till.').waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.body).toMatchObject({ shift_id: 30, to_user: 7, counted: { cash: 150, card: 20 }, opening_float: null });
    await app.close();
  });

  it.each([
    ['answered', tables(), 'No closed tills in the last weeks.'],
    ['not downloaded yet', { ...tables(), tills_shifts: undefined as unknown as [] }, 'Downloading tills…']
  ])('recent tills %s say so', async (_what, t, text) => {
    const app = await tills({ tables: t });
    await app.page.locator('.recent .ac-empty', { hasText: text }).waitFor();
    await app.close();
  });

  it('a manager starts a till for a colleague from a drawer left to take over', async () => {
    const app = await tills({
      boot: boot({ vocab: { tills: { may_manage: true } } }),
      tables: tables({ tills_rollover: [{ _rid: '90', id: 90, name: 'Lena Schüler', closed_at: '2031-01-09 15:10:00', counted_cash: 240 }] })
    });
    const form = mine(app).getByRole('form', { name: 'Start a till' });
    await form.getByLabel('Drawer').selectOption('90');
    await form.getByText('Opening float (blank = counted cash)').waitFor();
    await form.getByLabel('Till for').selectOption('8');
    await form.getByRole('button', { name: 'Start till' }).click();
    await app.page.getByText('Till started for Ravi Menon.').waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.body).toMatchObject({ user_id: 8, opening_float: null, rollover_from: 90 });
    expect(call.args.patches[0].values).toMatchObject({ user_id: 8, opening_float: 240, handed_from: 90, opened_by: 7 });
    await app.close();
  });
});
