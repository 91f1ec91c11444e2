// The Restaurant hub, its kitchen display and the new-order form in the built
// page, with table rows from the fake core: ages that move on by themselves
// on a quiet screen, empty and set-up states, the outlet and tab kept in
// local storage, the order a new-order form sends, search, a narrow window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { kot, line, minutesAgo, order, outlet, person, restaurantBoot, table } from '../builders/restaurant';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

type Tables = Record<string, Record<string, unknown>[]>;

async function restaurant(tables: Tables, opts: { boot?: Record<string, unknown>; width?: number; pausedAt?: number } = {}): Promise<AppPage> {
  const setup: FakeSetup = { boot: opts.boot ?? restaurantBoot(), tables };
  const app = await h.open(setup, { width: opts.width, clock: opts.pausedAt !== undefined });
  // The page's clock stands still at that instant, however long the page took to open.
  if (opts.pausedAt !== undefined) await app.page.clock.pauseAt(opts.pausedAt);
  await app.page.locator('button[data-view="restaurant"]').click();
  await app.page.locator('.restaurant').waitFor();
  return app;
}

const tab = (app: AppPage, name: string) => app.page.locator('.restaurant .hub-tabs').getByRole('tab', { name: new RegExp(`^${name}`) });

describe('ages move on with the clock', () => {
  it('a ticket at 19 minutes turns late a minute later with no row changing, and the table age follows', async () => {
    const o = outlet();
    const t = table(o.id, 'T1');
    const started = Date.parse('2031-01-01T12:00:00Z');
    const ord = order(o.id, { table_id: t.id, opened_at: minutesAgo(19.2, started) });
    const k = kot(ord.id, { created_at: minutesAgo(19.2, started) });
    const tables: Tables = {
      restaurant_outlets: [o],
      restaurant_areas: [],
      restaurant_tables: [t],
      restaurant_orders: [ord],
      restaurant_order_lines: [line(ord.id, 'sent', { kot_id: k.id })],
      restaurant_kots: [k],
      restaurant_bills: []
    };
    const app = await restaurant(tables, { pausedAt: started });
    const tile = app.page.locator('.tile[data-table="T1"]');
    await tile.getByText('19m').waitFor();
    await tab(app, 'Kitchen').click();
    const card = app.page.locator('.ticket');
    await card.locator('.age', { hasText: '19m' }).waitFor();
    expect(await card.evaluate((el) => el.classList.contains('late'))).toBe(false);
    const queries = (await app.calls('query')).length;

    await app.page.clock.runFor(60_000);
    await card.locator('.age.late', { hasText: '20m' }).waitFor();
    expect(await card.evaluate((el) => el.classList.contains('late'))).toBe(true);
    expect((await app.calls('query')).length).toBe(queries);
    await tab(app, 'Floor').click();
    await tile.getByText('20m').waitFor();
    await app.close();
  });
});

describe('hub states', () => {
  it.each([
    ['no active outlet', { restaurant_outlets: [] }, 'No outlet is set up yet. A manager adds one under Restaurant → Floor on the web.'],
    ['an outlet without tables', { restaurant_outlets: [outlet()], restaurant_tables: [] }, 'No tables in this outlet. Use the buttons above for takeaway or delivery.'],
    ['outlets not downloaded yet', {}, 'Downloading the restaurant…']
  ] as [string, Tables, string][])('%s says so', async (_n, tables, text) => {
    const app = await restaurant(tables);
    await app.page.locator('.restaurant').getByText(text).waitFor();
    await app.close();
  });

  it('an empty kitchen and empty bills say so', async () => {
    const o = outlet();
    const app = await restaurant({ restaurant_outlets: [o], restaurant_tables: [], restaurant_orders: [], restaurant_kots: [], restaurant_bills: [] });
    await tab(app, 'Kitchen').click();
    await app.page.getByText('Nothing in the kitchen.').waitFor();
    await tab(app, 'Bills').click();
    await app.page.getByText('No unpaid bills.').waitFor();
    await app.page.getByRole('button', { name: 'Last 3 days 0' }).click();
    await app.page.getByText('No bills in the last 3 days.').waitFor();
    await app.close();
  });

  it('a stored outlet that is no longer active gives the first one, stored again; one outlet shows no chips', async () => {
    const a = outlet({ name: 'Aurora Bistro' });
    const b = outlet({ name: 'Lobby Bar', sort_order: 2 });
    const app = await restaurant({ restaurant_outlets: [a, b], restaurant_tables: [] });
    await app.page.locator('.outlets').getByRole('button', { name: 'Lobby Bar' }).click();
    await app.page.locator('.hub-title', { hasText: 'Lobby Bar ·' }).waitFor();
    expect(await app.page.evaluate(() => localStorage.getItem('rst_outlet'))).toBe(String(b.id));
    await app.page.evaluate(() => {
      localStorage.setItem('rst_outlet', '999999');
      localStorage.setItem('rst_tab', 'tills');
    });
    await app.page.reload();
    await app.page.locator('button[data-view="restaurant"]').click();
    await app.page.locator('.hub-title', { hasText: 'Aurora Bistro ·' }).waitFor();
    expect(await app.page.evaluate(() => localStorage.getItem('rst_outlet'))).toBe(String(a.id));
    // No tills in this bootstrap: no Tills tab, and the stored tab falls back to the floor.
    expect(await tab(app, 'Tills').count()).toBe(0);
    expect(await tab(app, 'Floor').getAttribute('aria-selected')).toBe('true');
    await app.close();

    const one = await restaurant({ restaurant_outlets: [outlet()], restaurant_tables: [] });
    await one.page.locator('.hub-title', { hasText: 'Aurora Bistro ·' }).waitFor();
    expect(await one.page.locator('.outlets').count()).toBe(0);
    await one.close();
  });
});

describe('new order', () => {
  const base = (): Tables => {
    const o = outlet();
    return { restaurant_outlets: [o], restaurant_tables: [table(o.id, 'T3', { seats: 4 })], restaurant_orders: [], directory: [person({ id: 7, display_name: 'Ana Reyes' }), person()] };
  };

  it('a free table opens the form with the signed-in waiter chosen, and sends the table order', async () => {
    const app = await restaurant(base());
    await app.page.locator('.tile[data-table="T3"]').click();
    const dialog = app.page.getByRole('dialog', { name: 'Table T3' });
    await dialog.waitFor();
    await dialog.getByLabel('Waiter').locator('option', { hasText: 'Tomás Ortega' }).waitFor({ state: 'attached' });
    expect(await dialog.getByLabel('Waiter').inputValue()).toBe('7');
    await dialog.getByRole('button', { name: '4', exact: true }).click();
    await dialog.getByRole('button', { name: 'Open order' }).click();
    await app.page.getByText('Opening the order…').waitFor();
    const [call] = (await app.calls('perform')).filter((c) => c.args.action === 'order.open');
    expect(call.args.label).toBe('Table T3: new order');
    expect(call.args.body.fields).toMatchObject({ order_type: 'dine_in', covers: 4, waiter_user_id: 7, notes: null });
    expect(call.args.body.ref).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(call.args.patches[0]).toMatchObject({ key: 'restaurant_orders', row_id: call.args.body.ref, values: { status: 'open', covers: 4 } });
    expect(call.args.baseRows).toEqual([]);
    await app.page.getByRole('button', { name: 'Back' }).click();
    await app.page.locator('.tile[data-table="T3"]').waitFor();
    await app.close();
  });

  it('refuses guests outside 1 to 99 in the form, and a delivery without an address', async () => {
    const app = await restaurant(base());
    await app.page.locator('.tile[data-table="T3"]').click();
    const dialog = app.page.getByRole('dialog', { name: 'Table T3' });
    await dialog.getByLabel('Guests').fill('120');
    await dialog.getByRole('button', { name: 'Open order' }).click();
    expect(await dialog.getByLabel('Guests').evaluate((el) => (el as HTMLInputElement).validity.valid)).toBe(false);
    await dialog.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await app.page.locator('.hub-acts').getByRole('button', { name: 'Delivery' }).click();
    const delivery = app.page.getByRole('dialog', { name: 'Delivery' });
    await delivery.getByRole('button', { name: 'Open order' }).click();
    await delivery.getByRole('alert').getByText('Where is it going?').waitFor();
    expect((await app.calls('perform')).length).toBe(0);
    await app.close();
  });

  it('a takeaway without a customer sends no name, "Me" sends waiter 0, and a refusal stays in the dialog', async () => {
    // The signed-in user is not among the waiters here.
    const app = await restaurant({ ...base(), directory: [person()] });
    await app.fail('perform', 'locked');
    await app.page.locator('.hub-acts').getByRole('button', { name: 'Takeaway' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Takeaway' });
    await dialog.getByLabel('Waiter').locator('option', { hasText: 'Tomás Ortega' }).waitFor({ state: 'attached' });
    expect(await dialog.getByLabel('Waiter').inputValue()).toBe('');
    expect(await dialog.getByText('Guests').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Open order' }).click();
    await dialog.getByRole('alert').getByText('locked').waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.label).toBe('Takeaway');
    expect(call.args.body.fields).toMatchObject({ covers: 1, customer_name: null, waiter_user_id: 0 });
    expect(call.args.patches[0].values.customer_name).toBe('Walk-in');
    await app.close();
  });
});

describe('search and layout', () => {
  it('"/" focuses the search, "#" and the number find the order, Enter opens it', async () => {
    const o = outlet();
    const t = table(o.id, 'T2');
    const ord = order(o.id, { table_id: t.id, order_no: 'B-118' });
    const app = await restaurant({ restaurant_outlets: [o], restaurant_tables: [t, table(o.id, 'T1')], restaurant_orders: [ord], restaurant_order_lines: [line(ord.id, 'ready')] });
    await app.page.locator('.tile[data-table="T2"]').getByText('Food ready').waitFor();
    await app.page.keyboard.press('/');
    const find = app.page.getByLabel('Find order, table, guest');
    expect(await find.evaluate((el) => el === document.activeElement)).toBe(true);
    await find.pressSequentially('#B-118');
    const results = app.page.getByRole('listbox', { name: 'Search results' });
    await results.getByRole('option', { name: /Table T2/ }).waitFor();
    expect(await results.getByRole('option').count()).toBe(1);
    await find.fill('zz');
    await results.getByText('No open order, free table or bill matches.').waitFor();
    await find.fill('t1');
    await results.getByRole('option', { name: /Table T1.*New order/ }).waitFor();
    await find.fill('#b-118');
    await results.getByRole('option', { name: /Table T2/ }).waitFor();
    await find.press('Enter');
    await app.page.locator('[data-screen=order]').getByRole('heading', { name: /Table T2/ }).waitFor();
    await app.close();
  });

  it('fits a 900 px window without sideways scrolling', async () => {
    const o = outlet();
    const tables = Array.from({ length: 12 }, (_, i) => table(o.id, `T${i + 1}`));
    const orders = tables.slice(0, 6).map((t) => order(o.id, { table_id: t.id, customer_name: 'A rather long customer name '.repeat(3) }));
    const app = await restaurant({ restaurant_outlets: [o], restaurant_tables: tables, restaurant_orders: orders }, { width: 900 });
    await app.page.locator('.tile[data-table="T12"]').waitFor();
    const overflow = await app.page.locator('.page[data-view="restaurant"]').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    expect(app.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    await app.close();
  });
});
