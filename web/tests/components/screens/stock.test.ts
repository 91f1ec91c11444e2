// The Stock screen in the built page, with stock rows from the fake core:
// on-hand sums and the store filter, low and negative items, this PC's
// waiting moves, the move dialog's checks and what it sends, the moves
// list, long lists that paint only the rows in view yet sum every item,
// the rows' buttons in a wide and a narrow window, and count sheets:
// started here, saved, refused below zero, posted at once and only once, and
// kept with their typed counts across a visit to another tab.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sidewaysOverflow } from '../fit';
import { AppHarness, type AppPage, type FakeSetup, type OpenOptions } from '../layout/app_page';
import { countLine, onHand, stockCount, stockItem, stockMove, store } from '../builders/stock';

const ACTIONS = { 'stock.opening': true, 'stock.wastage': true, 'stock.transfer': true, 'stock.count_start': true, 'stock.count_save': true, 'stock.count_post': false };
const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { stock_stores: true, stock_inventory: true, stock_on_hand: true, stock_moves: true, stock_counts: true, stock_count_lines: true },
  actions: ACTIONS,
  locale: { currency: 'EUR' },
  vocab: {
    stock: {
      kinds: [{ key: 'opening', label: 'Opening stock' }, { key: 'wastage', label: 'Wastage' }, { key: 'transfer_in', label: 'Moved in' }],
      categories: [{ key: 'food', label: 'Food' }, { key: 'beverage', label: 'Beverages' }]
    }
  },
  ...extra
});

const MAIN = store({ id: 1, name: 'Main store', is_default: 1 });
const BAR = store({ id: 2, name: 'Bar store' });
const LEMONS = stockItem({ id: 10, item_name: 'Lemons', reorder_level: 2, avg_cost: 3.1 });
const WINE = stockItem({ id: 11, item_name: 'House red', category: 'beverage', reorder_level: 12, avg_cost: 6.9, base_unit: null, uom: 'bottle' });
const NAPKINS = stockItem({ id: 12, item_name: 'Napkins', track_stock: 0, reorder_level: null, avg_cost: 0.02 });
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  // In the order the core answers: the default store first.
  stock_stores: [MAIN, BAR, store({ id: 3, name: 'Old cellar', is_active: 0 })],
  stock_inventory: [WINE, LEMONS, NAPKINS, stockItem({ id: 13, item_name: 'Gone', is_active: 0 })],
  stock_on_hand: [onHand(10, 1, 4), onHand(10, 2, -1.5), onHand(11, 1, 30), onHand(11, 2, 12), onHand(12, 1, 1000)],
  stock_moves: [],
  stock_counts: [],
  stock_count_lines: [],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function stock(setup: FakeSetup = {}, opts: OpenOptions = {}): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup }, opts);
  await app.page.locator('button[data-view="stock"]').click();
  await app.page.locator('.stock').waitFor();
  return app;
}

const money = (n: number) => new Intl.NumberFormat(undefined, { style: 'currency', currency: 'EUR' }).format(n);
const onHandTable = (app: AppPage) => app.page.getByRole('table', { name: 'On hand' });
const row = (app: AppPage, id: number) => onHandTable(app).locator(`[role=row][data-id="${id}"]`);
const heldCell = (app: AppPage, id: number) => row(app, id).getByRole('cell').nth(2);

describe('On hand', () => {
  it('sums each item over the chosen stores, marks low and negative stock, and values it at average cost', async () => {
    const waiting = stockMove({ _rid: 'local:m1', _pending: 1, id: null, inventory_id: 11, store_id: 2, kind: 'wastage', qty: -2, value: null });
    const app = await stock({ tables: tables({ stock_moves: [waiting] }) });
    await row(app, 10).waitFor();
    expect(await onHandTable(app).locator('[role=row][data-id] b').allTextContents()).toEqual(['House red', 'Lemons']);
    expect(await heldCell(app, 10).textContent()).toContain('2.5 kg');
    expect(await row(app, 10).locator('.pill').allTextContents()).toEqual([]);
    expect(await heldCell(app, 11).textContent()).toContain('42 bottle');
    await row(app, 11).getByText('-2 waiting').waitFor();
    await app.page.locator('.stock .value', { hasText: money(2.5 * 3.1 + 42 * 6.9) }).waitFor();

    const select = app.page.getByLabel('Store', { exact: true });
    expect(await select.locator('option').allTextContents()).toEqual(['All stores', 'Bar store', 'Main store']);
    await select.selectOption('2');
    await row(app, 10).locator('.pill.danger', { hasText: 'Negative' }).waitFor();
    expect(await row(app, 10).locator('.pill').allTextContents()).toEqual(['Low', 'Negative']);
    expect(await row(app, 11).locator('.pill').allTextContents()).toEqual(['Low']);
    await app.page.locator('.stock .value', { hasText: money(-1.5 * 3.1 + 12 * 6.9) }).waitFor();
    await select.selectOption('1');
    expect(await row(app, 11).locator('.waiting').count()).toBe(0);

    await app.page.getByLabel('Include untracked items').check();
    await row(app, 12).getByText('Not tracked').waitFor();
    expect(await row(app, 12).getByRole('button').count()).toBe(0);
    await app.page.locator('.stock .value', { hasText: money(4 * 3.1 + 30 * 6.9 + 1000 * 0.02) }).waitFor();
    await app.close();
  });

  it('sums on hand from every row, even more than one read of the core returns, and says when waiting moves were left out', async () => {
    const many = Array.from({ length: 10_400 }, (_, i) => stockItem({ id: 1000 + i, item_name: `Item ${i}`, track_stock: 0, avg_cost: 0 }));
    const rows = [...many.map((it) => onHand(it.id as number, 1, 1)), onHand(10, 1, 7)];
    const app = await stock({ tables: tables({ stock_inventory: [LEMONS], stock_on_hand: rows }) });
    // Lemons' row is the last one read: without paging it would show nothing held.
    await row(app, 10).getByRole('cell', { name: '7 kg' }).waitFor();
    expect(await app.page.locator('.stock .cut').count()).toBe(0);
    await app.close();

    const queued = Array.from({ length: 5_001 }, (_, i) => stockMove({ _rid: `local:q${i}`, _pending: 1, id: null, inventory_id: 10, store_id: 1, kind: 'wastage', qty: -1, value: null }));
    const busy = await stock({ tables: tables({ stock_moves: queued }) });
    await busy.page.locator('.stock .cut', { hasText: 'Only 5,000 of 5,001 waiting moves were read; the waiting figures leave the rest out.' }).waitFor();
    await row(busy, 10).getByText('-5000 waiting').waitFor();
    await busy.close();
  });

  it.each([
    ['nothing tracked', tables({ stock_inventory: [NAPKINS] }), 'No tracked items. Switch tracking on for an item on the web (Stock).'],
    ['items not downloaded yet', { ...tables(), stock_inventory: undefined as unknown as [] }, 'Downloading stock…']
  ])('with %s it says so', async (_what, t, text) => {
    const app = await stock({ tables: t });
    await app.page.locator('.stock .ac-empty', { hasText: text }).waitFor();
    await app.close();
  });

  it('shows the offline pill and keeps a wastage recorded offline on this PC', async () => {
    const app = await stock({ status: { state: 'offline', message: 'no route' } });
    await app.page.locator('.stock .pill.warn', { hasText: 'Not connected — moves are kept on this PC' }).waitFor();
    await row(app, 10).getByRole('button', { name: 'Wastage' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Wastage · Lemons' });
    await dialog.getByLabel('Quantity (kg)').fill('2');
    await dialog.getByLabel('Reason').fill('Mouldy');
    await dialog.getByRole('button', { name: 'Record' }).click();
    await dialog.waitFor({ state: 'detached' });
    await app.page.getByText('Saved on this PC. It reaches the server when the connection returns.').waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.action).toBe('stock.wastage');
    expect(call.args.body).toEqual({ inventory_id: 10, store_id: 1, qty: 2, reason: 'Mouldy' });
    expect(call.args.label).toBe('Wastage 2 kg Lemons');
    expect(call.args.patches[0]).toMatchObject({ key: 'stock_moves', values: { inventory_id: 10, store_id: 1, kind: 'wastage', qty: -2, value: null, note: 'Mouldy' } });
    await app.close();
  });
});

describe('Move dialog', () => {
  it('checks each form before sending and keeps a refusal inside the dialog', async () => {
    const app = await stock();
    await row(app, 10).getByRole('button', { name: 'Move' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Move between stores · Lemons' });
    const record = dialog.getByRole('button', { name: 'Record' });
    const alert = dialog.getByRole('alert');
    await record.click();
    await alert.getByText('Enter a quantity.').waitFor();
    await dialog.getByLabel('Quantity (kg)').fill('3');
    await dialog.getByLabel('To', { exact: true }).selectOption('2');
    await dialog.getByLabel('From', { exact: true }).selectOption('2');
    await record.click();
    await alert.getByText('Pick two different stores.').waitFor();
    expect(await app.calls('perform')).toEqual([]);

    await dialog.getByLabel('To', { exact: true }).selectOption('1');
    await app.fail('perform', 'The server has closed Main store.');
    await record.click();
    await alert.getByText('The server has closed Main store.').waitFor();
    await app.fail('perform', null);
    await record.click();
    await dialog.waitFor({ state: 'detached' });
    const calls = await app.calls('perform');
    expect(calls.at(-1)!.args.body).toEqual({ inventory_id: 10, from_store: 2, to_store: 1, qty: 3 });
    expect(calls.at(-1)!.args.label).toBe('Move 3 kg Lemons: Bar store → Main store');
    await app.page.getByText('Sent.', { exact: true }).waitFor();

    await row(app, 11).getByRole('button', { name: 'Opening' }).click();
    const opening = app.page.getByRole('dialog', { name: 'Opening stock · House red' });
    expect(await opening.getByLabel('Cost per bottle').inputValue()).toBe('6.9');
    await opening.getByLabel('Quantity (bottle)').fill('6');
    await opening.getByLabel('Cost per bottle').fill('');
    await opening.getByRole('button', { name: 'Record' }).click();
    await opening.getByRole('alert').getByText('Opening stock needs a cost.').waitFor();
    await opening.getByRole('button', { name: 'Cancel' }).click();
    await row(app, 10).getByRole('button', { name: 'Wastage' }).click();
    const waste = app.page.getByRole('dialog', { name: 'Wastage · Lemons' });
    await waste.getByLabel('Quantity (kg)').fill('1');
    await waste.getByRole('button', { name: 'Record' }).click();
    await waste.getByRole('alert').getByText('Wastage needs a reason.').waitFor();
    await app.close();
  });

  it('offers no Move with a single store and no buttons the server does not list', async () => {
    const app = await stock({ boot: boot({ actions: { 'stock.wastage': true } }), tables: tables({ stock_stores: [MAIN] }) });
    await row(app, 10).waitFor();
    expect(await row(app, 10).getByRole('button').allTextContents()).toEqual(['Wastage']);
    expect(await app.page.getByLabel('Store', { exact: true }).count()).toBe(0);
    await app.close();
  });
});

describe('Moves', () => {
  it('lists moves newest first with signed quantities, values still to come and pending rows', async () => {
    const moves = [
      // In the order the core answers: newest first.
      stockMove({ _rid: 'local:w', _pending: 1, id: null, inventory_id: 10, store_id: 2, kind: 'wastage', qty: -2, value: null, note: 'Mouldy', created_at: '2031-01-12 10:00:00', business_date: '' }),
      stockMove({ id: 2, inventory_id: 99, store_id: 7, kind: 'odd', qty: 1, value: 0, created_at: '2031-01-05 08:00:00' }),
      stockMove({ id: 1, inventory_id: 10, store_id: 1, kind: 'opening', qty: 4, value: 12.4, created_at: '2031-01-01 08:00:00', business_date: '2031-01-01' })
    ];
    const app = await stock({ tables: tables({ stock_moves: moves }) });
    await app.page.getByRole('tab', { name: 'Moves' }).click();
    const rows = app.page.getByRole('table', { name: 'Moves' }).getByRole('rowgroup').getByRole('row');
    await rows.nth(2).waitFor();
    const cells = (n: number) => rows.nth(n).getByRole('cell').allTextContents();
    expect(await cells(0)).toEqual([expect.stringMatching(/2031/), 'Lemons', 'Bar store', 'Wastage', '-2 kg', '…', 'Mouldy']);
    expect(await rows.nth(0).getAttribute('class')).toContain('pending');
    expect((await cells(1)).slice(1, 6)).toEqual(['Item 99', 'Store 7', 'odd', '+1', money(0)]);
    expect((await cells(2)).slice(1, 6)).toEqual(['Lemons', 'Main store', 'Opening stock', '+4 kg', money(12.4)]);
    await app.page.getByLabel('Item', { exact: true }).selectOption('11');
    await app.page.getByText('No moves.').waitFor();
    await app.close();
  });

  it('names the items the On hand search leaves, and says when the newest moves are all it lists', async () => {
    // In the order the core answers: newest first.
    const moves = [
      stockMove({ id: 1, inventory_id: 11, store_id: 1, note: 'Case of six' }),
      ...Array.from({ length: 1_500 }, (_, i) => stockMove({ id: 100 + i, inventory_id: 10, store_id: 1 }))
    ];
    const app = await stock({ tables: tables({ stock_moves: moves }) });
    await app.page.getByLabel('Search items').fill('Lem');
    await onHandTable(app).getByRole('row').filter({ hasText: 'House red' }).waitFor({ state: 'detached' });
    await app.page.getByRole('tab', { name: 'Moves' }).click();
    await app.page.getByText('Showing the newest 1,500 of 1,501 moves; pick an item to see the rest.').waitFor();
    const table = app.page.getByRole('table', { name: 'Moves' });
    // The search left Lemons only: House red reads by its number.
    await table.getByRole('row').filter({ hasText: 'Case of six' }).getByText('Item 11').waitFor();
    expect(await app.page.getByLabel('Item', { exact: true }).locator('option').allTextContents()).toEqual(['Every item', 'Lemons']);
    await app.page.getByRole('tab', { name: 'On hand' }).click();
    await app.page.getByLabel('Search items').fill('');
    await app.page.getByRole('tab', { name: 'Moves' }).click();
    await table.getByRole('row').filter({ hasText: 'Case of six' }).getByText('House red').waitFor();
    await app.page.getByLabel('Item', { exact: true }).selectOption('11');
    await app.page.getByText('Showing the newest').waitFor({ state: 'detached' });
    await app.close();
  });
});

describe('Long lists', () => {
  // More items than fit in any window, in the order the core answers: by name.
  const many = Array.from({ length: 1_200 }, (_, i) => stockItem({ id: 2000 + i, item_name: `Item ${String(i).padStart(4, '0')}`, reorder_level: null, avg_cost: 1.5, base_unit: 'piece' }));
  const held = many.map((it) => onHand(it.id as number, 1, 2));
  const moves = many.map((it, i) => stockMove({ id: 9000 + i, inventory_id: it.id, store_id: 1, note: `Move ${i}` }));
  it.each([
    ['On hand', 'Item 0000', 'Item 1199'],
    ['Moves', 'Move 0', 'Move 1199']
  ])('%s paints only the rows in view and scrolls to the last one', async (tab, first, last) => {
    const app = await stock({ tables: tables({ stock_inventory: many, stock_on_hand: held, stock_moves: moves }) });
    await app.page.getByRole('tab', { name: tab }).click();
    const body = app.page.getByRole('table', { name: tab }).getByRole('rowgroup');
    const rows = body.getByRole('row');
    await rows.filter({ hasText: first }).waitFor();
    expect(await rows.count()).toBeLessThan(60);
    await body.hover();
    await app.page.mouse.wheel(0, 100_000);
    await rows.filter({ hasText: last }).waitFor();
    expect(await rows.filter({ hasText: first }).count()).toBe(0);
    await app.close();
  });

  it('values every item of a long list and shows a waiting move on a row scrolled into view', async () => {
    const last = many.at(-1)!;
    const waiting = stockMove({ _rid: 'local:m2', _pending: 1, id: null, inventory_id: last.id, store_id: 1, kind: 'wastage', qty: -1, value: null });
    const app = await stock({ tables: tables({ stock_inventory: many, stock_on_hand: held, stock_moves: [waiting] }) });
    await row(app, many[0].id as number).waitFor();
    await app.page.locator('.stock .value', { hasText: money(many.length * 2 * 1.5) }).waitFor();
    await onHandTable(app).getByRole('rowgroup').hover();
    await app.page.mouse.wheel(0, 100_000);
    await row(app, last.id as number).getByText('-1 waiting').waitFor();
    expect(await heldCell(app, last.id as number).textContent()).toContain('2 piece');
    await app.close();
  });
});

describe('Window widths', () => {
  it.each([1280, 900])('at %i px nothing scrolls sideways and every button of a row is in reach', async (width) => {
    const app = await stock({}, { width });
    await row(app, 10).waitFor();
    // Each button lies whole inside its cell, which cuts off what overflows.
    const cut = await onHandTable(app).evaluate((table) =>
      [...table.querySelectorAll('[role=cell] button')].filter((button) => {
        const r = button.getBoundingClientRect();
        const cell = button.closest('[role=cell]')!.getBoundingClientRect();
        return r.left < cell.left || r.right > cell.right;
      }).length
    );
    expect(cut).toBe(0);
    await row(app, 10).getByRole('button', { name: 'Move' }).click();
    await app.page.getByRole('dialog', { name: 'Move between stores · Lemons' }).waitFor();
    const sideways = (el: Element) => el.scrollWidth - el.clientWidth;
    expect(await app.page.locator('.page[data-view="stock"]').evaluate(sideways)).toBeLessThanOrEqual(0);
    expect(await row(app, 10).evaluate(sideways)).toBeLessThanOrEqual(0);
    await app.close();
  });
});

describe('Counts', () => {
  const sheet = stockCount({ id: 40, store_id: 1, status: 'draft' });
  const lines = [countLine({ id: 41, count_id: 40, inventory_id: 11, expected: 30, counted: null }), countLine({ id: 42, count_id: 40, inventory_id: 10, expected: 4, counted: 3 })];

  it('saves the typed counts, refuses a negative one, and posts at once, once', async () => {
    const app = await stock({ tables: tables({ stock_counts: [sheet], stock_count_lines: lines }) });
    await app.page.getByRole('tab', { name: 'Counts' }).click();
    await app.page.locator('.counts .ac-item', { hasText: 'Main store' }).click();
    const detail = app.page.locator('.counts .ac-detail');
    await detail.locator('h2', { hasText: 'Count · Main store' }).waitFor();
    await detail.locator('tbody tr').nth(1).waitFor();
    expect(await detail.locator('tbody tr td:first-child').allTextContents()).toEqual(['House red', 'Lemons']);
    expect(await detail.getByLabel('Counted Lemons').inputValue()).toBe('3');
    expect(await detail.locator('tr[data-item="10"] .diff').textContent()).toBe('-1');
    // A line never counted reads 0, short by all that was expected.
    expect(await detail.getByLabel('Counted House red').inputValue()).toBe('0');
    expect(await detail.locator('tr[data-item="11"] .diff').textContent()).toBe('-30');

    await detail.getByRole('button', { name: 'Save counts' }).click();
    await app.page.getByRole('alert').getByText('Type at least one counted quantity.').waitFor();
    await detail.getByLabel('Counted House red').fill('-1');
    await detail.getByRole('button', { name: 'Save counts' }).click();
    await app.page.getByRole('alert').getByText('A counted quantity cannot be below zero.').waitFor();
    expect(await app.calls('perform')).toEqual([]);
    await detail.getByLabel('Counted House red').fill('28.5');
    expect(await detail.locator('tr[data-item="11"] .diff').textContent()).toBe('-1.5');
    await detail.getByRole('button', { name: 'Save counts' }).click();
    await app.page.getByText('Sent.', { exact: true }).waitFor();
    const [save] = await app.calls('perform');
    expect(save.args).toMatchObject({ action: 'stock.count_save', body: { count_id: 40, counted: { '11': 28.5 } }, label: 'Count Main store: 1 item(s)' });

    // Posting asks nothing; the answer is held so a second click finds the button disabled.
    await app.hold('perform');
    const post = detail.getByRole('button', { name: 'Post variance' });
    await post.click();
    await app.page.waitForFunction(() => (document.querySelector('.counts .ac-detail .btn.primary') as HTMLButtonElement | null)?.disabled === true);
    await post.click({ force: true });
    expect(await app.page.getByRole('dialog').count()).toBe(0);
    await app.release('perform');
    await app.page.waitForFunction(() => (document.querySelector('.counts .ac-detail .btn.primary') as HTMLButtonElement | null)?.disabled === false);
    const posts = (await app.calls('perform')).filter((c) => c.args.action === 'stock.count_post');
    expect(posts.length).toBe(1);
    expect(posts[0].args).toMatchObject({ body: { count_id: 40 }, label: 'Post count Main store', patches: [{ key: 'stock_counts', row_id: '40', values: { status: 'posted' } }] });
    await app.close();
  });

  it('keeps the chosen sheet and its typed counts across a visit to On hand and Moves', async () => {
    const app = await stock({ tables: tables({ stock_counts: [sheet], stock_count_lines: lines }) });
    await app.page.getByRole('tab', { name: 'Counts' }).click();
    await app.page.locator('.counts .ac-item', { hasText: 'Main store' }).click();
    const detail = app.page.locator('.counts .ac-detail');
    await detail.getByLabel('Counted House red').fill('27');
    await detail.getByLabel('Counted Lemons').fill('3.5');
    for (const tab of ['On hand', 'Moves']) {
      await app.page.getByRole('tab', { name: tab }).click();
      await detail.waitFor({ state: 'detached' });
      await app.page.getByRole('tab', { name: 'Counts' }).click();
      expect(await detail.getByLabel('Counted House red').inputValue()).toBe('27');
      expect(await detail.getByLabel('Counted Lemons').inputValue()).toBe('3.5');
      expect(await detail.locator('tr[data-item="11"] .diff').textContent()).toBe('-3');
    }
    await detail.getByRole('button', { name: 'Save counts' }).click();
    await app.page.getByText('Sent.', { exact: true }).waitFor();
    const [save] = await app.calls('perform');
    expect(save.args.body).toEqual({ count_id: 40, counted: { '11': 27, '10': 3.5 } });
    await app.close();
  });

  it('a count started here waits for the server sheet; posting needs a connection', async () => {
    const posted = stockCount({ id: 50, store_id: 2, status: 'posted', created_at: '2030-12-01 22:00:00' });
    const app = await stock({ status: { state: 'offline', message: 'no route' }, tables: tables({ stock_counts: [sheet, posted], stock_count_lines: lines }) });
    await app.page.getByRole('tab', { name: 'Counts' }).click();
    expect(await app.page.getByLabel('Store to count').locator('option').allTextContents()).toEqual(['Bar store', 'Main store']);
    await app.page.getByLabel('Store to count').selectOption('2');
    await app.page.getByRole('button', { name: 'Start count' }).click();
    const [start] = await app.calls('perform');
    expect(start.args).toMatchObject({ action: 'stock.count_start', body: { store_id: 2 }, label: 'Start count: Bar store' });
    expect(start.args.body.ref).toMatch(/^local:/);
    expect(start.args.patches[0]).toMatchObject({ key: 'stock_counts', row_id: start.args.body.ref, values: { store_id: 2, status: 'draft' } });
    // The fake core keeps no rows; the chosen count is the one just started, not shown yet.
    await app.page.getByText('Choose a count sheet, or start one for a store.').waitFor();
    expect(await app.page.locator('.counts .ac-item .pill').allTextContents()).toEqual(['Draft', 'Posted']);

    await app.page.locator('.counts .ac-item', { hasText: 'Main store' }).click();
    const button = app.page.locator('.counts .ac-detail').getByRole('button', { name: 'Post variance' });
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute('title')).toBe('Posting needs a connection');
    await app.close();

    const local = stockCount({ _rid: 'local:c9', _pending: 1, id: null, store_id: 2 });
    const waiting = await stock({ status: { state: 'offline', message: 'no route' }, tables: tables({ stock_counts: [local] }) });
    await waiting.page.getByRole('tab', { name: 'Counts' }).click();
    await waiting.page.locator('.counts .ac-item .pill', { hasText: 'Waiting' }).click();
    const d = waiting.page.locator('.counts .ac-detail');
    await d.getByText('The server fills the sheet with every tracked item in this store when the connection returns.').waitFor();
    expect(await d.getByRole('button').count()).toBe(0);
    // The note on saving belongs under a sheet, and there is none yet.
    expect(await d.getByText('Counts save on this PC and sync').count()).toBe(0);
    await waiting.close();
  });

  it.each([1280, 900])('at %i px the sheet and its buttons fit the detail, and the store to count is a whole field', async (width) => {
    const long = stockItem({ id: 14, item_name: 'Olive oil (extra virgin), 5 l cans', base_unit: 'can' });
    const sheetLines = [...lines, countLine({ id: 43, count_id: 40, inventory_id: 14, expected: 12_345.5, counted: 12_000.25 })];
    const app = await stock({ tables: tables({ stock_inventory: [WINE, LEMONS, long], stock_counts: [sheet], stock_count_lines: sheetLines }) }, { width });
    await app.page.getByRole('tab', { name: 'Counts' }).click();
    const field = app.page.getByLabel('Store to count');
    const start = app.page.getByRole('button', { name: 'Start count' });
    expect((await field.boundingBox())!.height).toBeGreaterThanOrEqual((await start.boundingBox())!.height - 2);
    await app.page.locator('.counts .ac-item', { hasText: 'Main store' }).click();
    const detail = app.page.locator('.counts .ac-detail');
    await detail.locator('tr[data-item="14"] .diff', { hasText: '-345.25' }).waitFor();
    expect(await sidewaysOverflow(detail, 'th, td, input, button')).toEqual({ outside: 0, scroll: 0 });
    expect(await detail.getByLabel('Counted Olive oil (extra virgin), 5 l cans').inputValue()).toBe('12000.25');
    await detail.getByText('Counts save on this PC and sync; posting books the variance at average cost, against stock on hand at that moment.').waitFor();
    await app.close();
  });
});
