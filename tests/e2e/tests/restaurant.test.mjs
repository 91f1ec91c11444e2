// The Restaurant hub against the demo server: a new order for a table shows
// the table seated at once and, once the server has numbered it, the open
// order follows the server's id; a kitchen ticket moves from preparing to
// ready to served and leaves the board; the same kitchen steps and a new
// order made while the server is away reach it on its return; a refusal
// comes back on Changes; the day report saves as a PDF.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { waitFor } from '../harness.mjs';
import { openRestaurant } from '../restaurant_flow.mjs';
import { serverRows } from '../wakeups_flow.mjs';

const figure = (page, name) => page.locator('.restaurant .hub-kpi', { hasText: name }).locator('.v');
const tile = (page, label) => page.locator(`.restaurant .tile[data-table="${label}"]`);

async function openTableOrder(page, label, guests) {
  await tile(page, label).click();
  const dialog = page.getByRole('dialog', { name: `Table ${label}` });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: String(guests), exact: true }).click();
  return dialog;
}

test('a new table order, the kitchen steps and the day report', async () => {
  const { desk, page, downloads, stop } = await openRestaurant();
  try {
    // The ticket of table T2 was sent 34 minutes ago: late.
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Kitchen/ }).click();
    await page.locator('.ticket.late', { hasText: 'Table T2' }).getByText('KOT K-311').waitFor({ timeout: 10000 });
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Floor/ }).click();

    const dialog = await openTableOrder(page, 'T4', 4);
    assert.equal(await dialog.getByLabel('Waiter').inputValue(), '11', 'the signed-in waiter is preselected');
    await dialog.getByRole('button', { name: 'Open order' }).click();
    await dialog.waitFor({ state: 'detached' });

    // The order opens at once, and follows the server's row once numbered.
    const slot = page.locator('.order-slot');
    await slot.waitFor();
    await slot.locator('h1', { hasText: 'Table T4' }).waitFor();
    await slot.locator('.sub', { hasText: /Order #B-\d+/ }).waitFor({ timeout: 20000 });
    const made = await waitFor(async () => (await serverRows(desk, 'restaurant_orders')).find((o) => o.table_id === 54 && o.status === 'open'), { what: 'the order on the server' });
    assert.equal(made.covers, 4);
    assert.equal(made.waiter_user_id, 11);
    await waitFor(async () => (await slot.getAttribute('data-order')) === String(made.id), { what: 'the selection on the server id' });
    assert.match(await slot.locator('.sub').textContent(), new RegExp(`#${made.order_no}`));
    await slot.getByRole('button', { name: 'Close', exact: true }).click();
    await tile(page, 'T4').getByText('Seated').waitFor();
    assert.match(await tile(page, 'T4').textContent(), /4\/2/);

    // Room service's burger: Preparing, Ready, Served.
    const readyBefore = Number(await figure(page, 'Ready').textContent());
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Kitchen/ }).click();
    const card = page.locator('.ticket', { hasText: 'KOT K-312' });
    await card.getByText('Sans oignons', { exact: false }).waitFor();
    await card.getByRole('button', { name: 'Preparing' }).click();
    await card.locator('li.preparing').waitFor();
    await card.getByRole('button', { name: 'Ready' }).click();
    await card.locator('li.ready').waitFor();
    await waitFor(async () => Number(await figure(page, 'Ready').textContent()) === readyBefore + 1, { what: 'the Ready figure up' });
    await card.getByRole('button', { name: 'Served' }).click();
    await card.waitFor({ state: 'detached' });
    await waitFor(async () => Number(await figure(page, 'Ready').textContent()) === readyBefore, { what: 'the Ready figure back' });
    await waitFor(async () => {
      const line = (await serverRows(desk, 'restaurant_order_lines')).find((l) => l.id === 1203);
      return line.status === 'served' && line.ready_at && line.served_at;
    }, { what: 'the dish served on the server' });

    // Bills: every bill the mirror holds is counted, with no date window of
    // the screen's own (the order screen's draft of B-118 and the one of six
    // days ago among them); the day report saves.
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Bills/ }).click();
    await page.locator('.restaurant .hub-chips').getByRole('button', { name: 'Last 3 days 6' }).waitFor();
    await page.locator('.restaurant .hub-chips').getByRole('button', { name: 'Unpaid 1' }).waitFor();
    if (process.env.RESTAURANT_SHOTS) {
      for (const t of ['Bills', 'Floor', 'Kitchen', 'Orders']) {
        await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: new RegExp(`^${t}`) }).click();
        await page.screenshot({ path: path.join(process.env.RESTAURANT_SHOTS, `${t}.png`) });
      }
      await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Bills/ }).click();
    }
    await page.locator('.restaurant .hub-chips').getByRole('button', { name: 'PDF' }).click();
    await waitFor(() => readdirSync(downloads).some((f) => f.endsWith('.pdf')), { timeout: 20000, what: 'the day report saved' });
    const file = readdirSync(downloads).find((f) => f.endsWith('.pdf'));
    assert.equal(readFileSync(path.join(downloads, file)).subarray(0, 5).toString(), '%PDF-');
  } finally {
    await stop();
  }
});

test('kitchen steps and a new order made while the server is away reach it on its return', async () => {
  const { desk, relay, page, stop } = await openRestaurant({ relay: true });
  try {
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });

    const dialog = await openTableOrder(page, 'T8', 2);
    await dialog.getByText('Not connected: the order number is given when the connection returns.').waitFor();
    await dialog.getByRole('button', { name: 'Open order' }).click();
    const slot = page.locator('.order-slot');
    await slot.locator('h1', { hasText: 'Table T8' }).waitFor();
    await slot.locator('.sub', { hasText: 'Order number on sync' }).waitFor();
    assert.match(await slot.getAttribute('data-order'), /^local:/);
    await slot.getByRole('button', { name: 'Close', exact: true }).click();
    await tile(page, 'T8').getByText('Seated').waitFor();
    assert.equal(await tile(page, 'T8').evaluate((el) => el.classList.contains('pending')), true);

    // The takeaway's dessert: Ready, then Served, all on this PC.
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Kitchen/ }).click();
    const card = page.locator('.ticket', { hasText: 'KOT K-313' });
    await card.getByRole('button', { name: 'Ready' }).click();
    await card.locator('li.ready.pend').waitFor();
    await card.getByRole('button', { name: 'Served' }).click();
    await card.waitFor({ state: 'detached' });
    assert.equal((await serverRows(desk, 'restaurant_order_lines')).find((l) => l.id === 1210).status, 'preparing', 'the server has not heard yet');

    await relay.resume();
    await waitFor(async () => {
      const line = (await serverRows(desk, 'restaurant_order_lines')).find((l) => l.id === 1210);
      const order = (await serverRows(desk, 'restaurant_orders')).find((o) => o.table_id === 58 && o.status === 'open');
      return line.status === 'served' && order && /^B-\d+$/.test(order.order_no);
    }, { timeout: 60000, what: 'the changes on the server' });
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Floor/ }).click();
    await waitFor(async () => !(await tile(page, 'T8').evaluate((el) => el.classList.contains('pending'))), { timeout: 30000, what: 'the table confirmed' });
  } finally {
    await stop();
  }
});

test('a kitchen step the server refuses shows on Changes', async () => {
  const { desk, page, stop } = await openRestaurant();
  try {
    await desk.control('verdict', { action: 'kitchen.bump', status: 'rejected', error: 'closed', message: 'The kitchen has closed this ticket — ask the chef.', times: 1 });
    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Kitchen/ }).click();
    const card = page.locator('.ticket', { hasText: 'KOT K-310' }).or(page.locator('.ticket', { hasText: 'KOT K-311' })).first();
    await card.getByRole('button', { name: 'Ready' }).click();
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.getByText('The kitchen has closed this ticket — ask the chef.').waitFor({ timeout: 20000 });
    // The dish is back where the server has it.
    assert.equal((await serverRows(desk, 'restaurant_order_lines')).find((l) => l.id === 1201).status, 'preparing');
  } finally {
    await stop();
  }
});

// Whether the element's text runs on one line, and fits inside the element.
const oneLine = (locator) => locator.evaluate((el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
  return lines.size === 1 && el.scrollWidth <= el.clientWidth + 1;
});

test('at 900 × 600 the floor has room, order numbers stay whole and the send button fits its text', async () => {
  const { page, stop } = await openRestaurant();
  try {
    await page.setViewportSize({ width: 900, height: 600 });
    const firstTile = page.locator('.restaurant .tile[data-table]').first();
    await waitFor(async () => {
      const figures = await page.locator('.restaurant .hub-kpis').boundingBox();
      const tile = await firstTile.boundingBox();
      return figures && tile && figures.y + figures.height <= 600 * 0.4 && tile.y + tile.height <= 600;
    }, { timeout: 10000, what: 'the header and figures above a whole first row of tables' });

    await page.locator('.restaurant .hub-tabs').getByRole('tab', { name: /^Orders/ }).click();
    const badge = page.locator('.restaurant .hub-item .badge', { hasText: '#B-119' });
    await badge.waitFor();
    assert.ok(await oneLine(badge), 'the order number on one line');

    await page.locator('.restaurant .hub-item', { hasText: 'Table T5' }).click();
    const screen = page.locator('[data-screen=order]');
    await screen.locator('.dish', { hasText: 'Crème brûlée' }).click();
    const send = screen.getByRole('button', { name: 'Send 3 to kitchen' });
    await send.waitFor({ timeout: 10000 });
    for (const button of [send, screen.getByRole('button', { name: 'Print bill' }), screen.getByRole('button', { name: 'Pay', exact: true })]) {
      assert.ok(await oneLine(button), `${await button.innerText()} holds its text`);
    }
    assert.ok(await oneLine(screen.locator('.totals dt').first()), 'the total’s label on one line');
    assert.equal((await screen.locator('.totals dt').last().innerText()).replace(/\s+/g, ' '), 'Total before tax');
  } finally {
    await stop();
  }
});
