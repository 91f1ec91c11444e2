// The Stock screen against the demo server: a wastage recorded offline
// shows beside on hand as waiting and, once the connection returns, lowers
// what is on hand; a move between stores takes from one and gives to the
// other, and one within the same store is refused; a wastage the server
// refuses is shown on Changes and leaves on hand as it was; waiting moves
// that cancel out show no float residue; a count started here is filled by
// the server, saved, posted at once, and its variance shows under Moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { openBooksScreen, serverRows } from '../books_flow.mjs';
import { assertNameFits, longName, narrowWindow, renameRows } from '../name_fit.mjs';

const openStock = (opts = {}) => openBooksScreen({ view: 'stock', label: 'Stock', ready: '.stock [role=table][aria-label="On hand"] [role=row][data-id]', ...opts });
const held = async (desk, inventoryId, storeId) => (await serverRows(desk, 'stock_on_hand')).find((r) => r.inventory_id === inventoryId && r.store_id === storeId)?.on_hand;
const COFFEE = 7101;

// The coffee's On hand row, once it shows the server's 15 kg, with the connection then cut.
async function coffeeOffline(page, relay) {
  const coffee = page.getByRole('table', { name: 'On hand' }).locator(`[role=row][data-id="${COFFEE}"]`);
  const heldCell = coffee.getByRole('cell').nth(2);
  await heldCell.getByText('15 kg').waitFor();
  await relay.pause();
  await page.getByText('Not connected — moves are kept on this PC').waitFor({ timeout: 30000 });
  return { coffee, heldCell };
}
const WINE = 7104;

test('a wastage made offline waits beside on hand, then lowers it; a move goes between two stores only; a refusal shows on Changes', async () => {
  const { desk, relay, page, stop } = await openStock({ relay: true });
  try {
    const { coffee, heldCell } = await coffeeOffline(page, relay);
    await coffee.getByRole('button', { name: 'Wastage' }).click();
    const waste = page.getByRole('dialog', { name: 'Wastage · Arabica coffee beans' });
    await waste.getByLabel('Quantity (kg)').fill('2');
    await waste.getByLabel('Reason').fill('Spilled');
    await waste.getByRole('button', { name: 'Record' }).click();
    await waste.waitFor({ state: 'detached', timeout: 15000 });
    await page.getByText('Saved on this PC. It reaches the server when the connection returns.').waitFor();
    await heldCell.getByText('-2 waiting').waitFor();
    assert.match(await heldCell.textContent(), /15 kg/, 'on hand stays the server\'s figure');
    assert.equal(await held(desk, COFFEE, 7001), 12, 'the server has heard nothing yet');

    await relay.resume();
    await heldCell.getByText('13 kg').waitFor({ timeout: 60000 });
    await heldCell.locator('.waiting').waitFor({ state: 'detached', timeout: 20000 });
    assert.equal(await held(desk, COFFEE, 7001), 10);

    // Within one store is refused; Main to Bar moves the quantity.
    await coffee.getByRole('button', { name: 'Move' }).click();
    const move = page.getByRole('dialog', { name: 'Move between stores · Arabica coffee beans' });
    await move.getByLabel('Quantity (kg)').fill('4');
    await move.getByLabel('To', { exact: true }).selectOption({ label: 'Main store' });
    await move.getByRole('button', { name: 'Record' }).click();
    await move.getByRole('alert').getByText('Pick two different stores.').waitFor();
    await move.getByLabel('To', { exact: true }).selectOption({ label: 'Bar store' });
    await move.getByRole('button', { name: 'Record' }).click();
    await move.waitFor({ state: 'detached', timeout: 15000 });
    await waitFor(async () => (await held(desk, COFFEE, 7001)) === 6 && (await held(desk, COFFEE, 7002)) === 7, { timeout: 20000, what: 'the move on the server' });
    const store = page.getByLabel('Store', { exact: true });
    await store.selectOption({ label: 'Bar store' });
    await heldCell.getByText('7 kg').waitFor({ timeout: 30000 });
    await store.selectOption({ label: 'Main store' });
    await heldCell.getByText('6 kg').waitFor();
    await heldCell.locator('.waiting').waitFor({ state: 'detached' });

    // A wastage the server refuses: Changes says why, and on hand stays as it was.
    await desk.control('verdict', { action: 'stock.wastage', status: 'rejected', error: 'period_closed', message: 'Stock for this date is already closed — record it on the web.', times: 1 });
    await coffee.getByRole('button', { name: 'Wastage' }).click();
    await waste.getByLabel('Quantity (kg)').fill('1');
    await waste.getByLabel('Reason').fill('Dropped');
    await waste.getByRole('button', { name: 'Record' }).click();
    await waste.waitFor({ state: 'detached', timeout: 15000 });
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.getByText('Stock for this date is already closed — record it on the web.').waitFor({ timeout: 20000 });
    await page.locator('aside.side button.nav[data-view=stock]').click();
    // Back on the screen the filter starts again on all stores: 6 in Main, 7 in Bar.
    await heldCell.getByText('13 kg').waitFor({ timeout: 20000 });
    await heldCell.locator('.waiting').waitFor({ state: 'detached', timeout: 20000 });
    assert.equal(await held(desk, COFFEE, 7001), 6);
  } finally {
    await stop();
  }
});

test('waiting moves that add up to nothing show nothing waiting, not a float residue', async () => {
  const { relay, page, stop } = await openStock({ relay: true });
  try {
    const { coffee, heldCell } = await coffeeOffline(page, relay);
    const record = async (button, title, qty, reason) => {
      await coffee.getByRole('button', { name: button }).click();
      const dialog = page.getByRole('dialog', { name: `${title} · Arabica coffee beans` });
      await dialog.getByLabel('Quantity (kg)').fill(qty);
      if (reason) await dialog.getByLabel('Reason').fill(reason);
      await dialog.getByRole('button', { name: 'Record' }).click();
      await dialog.waitFor({ state: 'detached', timeout: 15000 });
    };
    // 0.3 − 0.1 − 0.2 is 2.7755575615628914e-17 in double precision.
    await record('Opening', 'Opening stock', '0.3', '');
    await heldCell.getByText('+0.3 waiting').waitFor();
    await record('Wastage', 'Wastage', '0.1', 'Spilled');
    await heldCell.getByText('+0.2 waiting').waitFor();
    await record('Wastage', 'Wastage', '0.2', 'Spilled');
    await heldCell.locator('.waiting').waitFor({ state: 'detached' });
    assert.match(await heldCell.textContent(), /^\s*15 kg\s*$/);
    await relay.resume();
    await page.getByText('Not connected — moves are kept on this PC').waitFor({ state: 'detached', timeout: 60000 });
  } finally {
    await stop();
  }
});

test('a count started here is filled by the server, saved, posted at once and once only, and its variance is a move', async () => {
  const { desk, page, stop } = await openStock();
  try {
    await page.locator('.stock .ac-tabs').getByRole('tab', { name: 'Counts' }).click();
    await page.getByLabel('Store to count').selectOption({ label: 'Bar store' });
    await page.getByRole('button', { name: 'Start count' }).click();
    const detail = page.locator('.counts .ac-detail');
    await detail.locator('h2', { hasText: 'Count · Bar store' }).waitFor();
    // The sheet arrives from the server with the store's expected quantities.
    const wine = detail.locator(`tr[data-item="${WINE}"]`);
    await wine.waitFor({ timeout: 30000 });
    assert.match(await wine.locator('td').nth(1).textContent(), /^18 bottle$/);
    const count = (await serverRows(desk, 'stock_counts')).find((c) => c.store_id === 7002 && c.status === 'draft');
    assert.ok(count, 'the count is on the server');

    await detail.getByLabel('Counted House red wine').fill('-3');
    await detail.getByRole('button', { name: 'Save counts' }).click();
    await page.getByRole('alert').getByText('A counted quantity cannot be below zero.').waitFor();
    await detail.getByLabel('Counted House red wine').fill('16');
    await wine.locator('.diff', { hasText: '-2' }).waitFor();
    await detail.getByRole('button', { name: 'Save counts' }).click();
    await waitFor(async () => (await serverRows(desk, 'stock_count_lines')).find((l) => l.count_id === count.id && l.inventory_id === WINE)?.counted === 16, { timeout: 20000, what: 'the counted quantity on the server' });

    // Posting asks nothing; a double click posts once.
    await detail.getByRole('button', { name: 'Post variance' }).dblclick();
    await page.locator(`.counts .ac-item[data-rid="${count.id}"] .pill.ok`, { hasText: 'Posted' }).waitFor({ timeout: 30000 });
    const variances = (await serverRows(desk, 'stock_moves')).filter((m) => m.kind === 'count_variance' && m.ref_id === count.id);
    assert.deepEqual(variances.map((m) => [m.inventory_id, m.qty]), [[WINE, -2]], 'posted once, for the one line that differs');
    assert.equal(await held(desk, WINE, 7002), 16);

    await page.locator('.stock .ac-tabs').getByRole('tab', { name: 'Moves' }).click();
    await page.getByLabel('Item', { exact: true }).selectOption({ label: 'House red wine' });
    const row = page.getByRole('table', { name: 'Moves' }).getByRole('row').filter({ hasText: 'Count difference' });
    await row.waitFor({ timeout: 20000 });
    assert.deepEqual((await row.getByRole('cell').allTextContents()).slice(1, 5), ['House red wine', 'Bar store', 'Count difference', '-2 bottle']);
  } finally {
    await stop();
  }
});

test('at 900 × 600 a long item name ends in an ellipsis beside its whole on-hand figure and value', async () => {
  const name = longName('Arabica coffee beans');
  const prepare = (desk) => renameRows(desk, 'stock_inventory', (i) => i.id === COFFEE, (i) => ({ ...i, item_name: name }));
  const { page, stop } = await openStock({ prepare });
  try {
    await narrowWindow(page);
    const coffee = page.getByRole('table', { name: 'On hand' }).locator(`[role=row][data-id="${COFFEE}"]`);
    await coffee.locator('.held').getByText('15 kg').waitFor();
    assert.equal(await coffee.locator('.item b').textContent(), name, 'the whole name is in the row');
    // The figures after the name (the kind, hidden when narrow, sits between).
    for (const [column, what] of [[3, 'on hand'], [4, 'average cost'], [5, 'value']]) {
      await assertNameFits(page, { row: coffee, name: '.item b', amount: `[role=cell]:nth-child(${column})`, what: `the coffee's ${what}` });
    }
  } finally {
    await stop();
  }
});
