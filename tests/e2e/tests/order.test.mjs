// The order screen against the demo server: a dish tapped twice is one line
// of 2, a burger keeps its cooking through the server, dishes sent while the
// server is away print a kitchen ticket of exactly those dishes and reach the
// server when it returns, the printed bill carries the server's number, a
// cash payment above the bill settles the order with the change shown and
// frees its table, a payment before the bill is printed (or after a dish was
// added to a printed one) pays the server's bill with its tax in full, and a
// slip that finds the printer busy waits for it instead of being dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, xwindow } from '../harness.mjs';
import { mirrorRows, serverRows, signedIn } from '../screen_flow.mjs';

// The program signed in to the demo server (through a relay the test can
// pause, with `relay`), showing order `rid` on the order screen.
async function openOrder(rid, { relay = false } = {}) {
  const opened = await signedIn({
    relay,
    open: (page) => page.evaluate((r) => window.__dormeluxOpenOrder(r), rid),
    ready: '[data-screen=order] .dish',
  });
  return { ...opened, screen: opened.page.locator('[data-screen=order]') };
}

// The slip's lines of text while the print dialog is up (print styles hide
// it from the screen); closes the dialog.
async function printedSlip(page, program, title) {
  const slip = page.locator('#print-root .slip');
  await slip.getByText(title, { exact: false }).waitFor({ state: 'attached', timeout: 20000 });
  const text = (await slip.locator('div, td').allTextContents()).map((t) => t.trim()).join('\n');
  await waitFor(() => {
    try {
      xwindow(program.child.pid, 'close-print');
      return true;
    } catch {
      return false;
    }
  }, { timeout: 20000, what: 'the print dialog' });
  await slip.waitFor({ state: 'detached', timeout: 20000 });
  return text;
}

const orderLines = async (desk, orderId) => (await serverRows(desk, 'restaurant_order_lines')).filter((l) => l.order_id === orderId);

test('two soups are one line, the burger keeps its cooking, the bill carries the server number', async () => {
  const { desk, program, page, screen, stop } = await openOrder('1100');
  try {
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    await ticket.getByRole('heading', { name: 'Table T2' }).waitFor();

    const soup = screen.locator('.dish', { hasText: 'Tomato soup' });
    await soup.click();
    await soup.click();
    const unsentSoup = ticket.locator('.line:not(.sent)', { hasText: 'Tomato soup' });
    await unsentSoup.locator('.qty').getByText('2', { exact: true }).waitFor({ timeout: 10000 });
    assert.equal(await unsentSoup.count(), 1, 'one line, not two');
    await waitFor(async () => {
      const rows = await mirrorRows(page, 'restaurant_order_lines', { where: [['order_id', '=', 1100], ['status', '=', 'new']] });
      return rows.length === 1 && rows[0].qty === 2 && rows[0]._pending === 0;
    }, { timeout: 20000, what: 'the line of 2 confirmed' });
    const onServer = (await orderLines(desk, 1100)).filter((l) => l.status === 'new');
    assert.deepEqual(onServer.map((l) => [l.name, l.qty]), [['Tomato soup', 2]]);
    await unsentSoup.locator('.qty').getByText('2', { exact: true }).waitFor();

    // The burger's cooking is asked for, never enforced.
    await screen.locator('.dish', { hasText: 'Beef burger' }).click();
    const dialog = page.getByRole('dialog', { name: 'Beef burger' });
    const add = dialog.getByRole('button', { name: 'Add', exact: true });
    await dialog.getByText('Cooking · choose 1').waitFor();
    assert.equal(await add.isDisabled(), false);
    await dialog.getByRole('button', { name: 'Medium', exact: true }).click();
    await add.click();
    await dialog.waitFor({ state: 'detached' });
    await waitFor(async () => {
      const burger = (await orderLines(desk, 1100)).find((l) => l.name === 'Beef burger');
      return burger && JSON.parse(burger.modifiers_json).map((m) => m.name).join() === 'Medium';
    }, { timeout: 20000, what: 'the burger with its cooking on the server' });
    await waitFor(async () => {
      const rows = await mirrorRows(page, 'restaurant_order_lines', { where: [['order_id', '=', 1100], ['name', '=', 'Beef burger']] });
      return rows.length === 1 && rows[0]._pending === 0;
    }, { what: 'the burger confirmed in the mirror' });
    await ticket.locator('.line', { hasText: 'Beef burger' }).getByText('Medium').waitFor();

    // Sent while connected: nothing is printed.
    await ticket.getByRole('button', { name: 'Send 2 to kitchen' }).click();
    await ticket.getByRole('button', { name: 'Sent', exact: true }).waitFor();
    await waitFor(async () => (await orderLines(desk, 1100)).every((l) => l.status !== 'new'), { what: 'the dishes sent on the server' });
    assert.equal(await page.locator('#print-root').count(), 0, 'no kitchen ticket while connected');

    await ticket.getByRole('button', { name: 'Print bill' }).click();
    const slip = await printedSlip(page, program, 'TAX INVOICE');
    const order = (await serverRows(desk, 'restaurant_orders')).find((o) => o.id === 1100);
    assert.equal(order.status, 'billed');
    const bill = (await serverRows(desk, 'restaurant_bills')).find((b) => b.order_id === 1100 && b.split_no === 1);
    assert.match(bill.number, /^INV-\d+$/);
    assert.ok(slip.includes(`TAX INVOICE ${bill.number}`), `the slip names ${bill.number}: ${slip}`);
    await ticket.getByText(`Issued: ${bill.number}`).waitFor({ timeout: 10000 });
    await ticket.getByText('Bill printed').waitFor();
  } finally {
    await stop();
  }
});

test('500 in cash against a bill of 450 settles it, shows 50.00 change and frees the table', async () => {
  const { desk, page, screen, program, stop } = await openOrder('1100');
  try {
    // The table's dishes come to 44.50; one more served dish brings the bill,
    // with 10 % service and 5 % tax, to exactly 450.00.
    const { tables } = await desk.control('state');
    const cols = tables.restaurant_order_lines.columns;
    const line = { id: 1290, order_id: 1100, item_id: 73, name: 'Tasting menu for two', unit_price: 345.11, qty: 1, status: 'served', split_no: 1, course: 1, is_comp: 0, added_at: '2026-01-01 12:50:00', added_by: 11 };
    await desk.control('rows', { key: 'restaurant_order_lines', upsert: [cols.map((c) => line[c] ?? null)] });
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    await ticket.locator('.line', { hasText: 'Tasting menu for two' }).waitFor({ timeout: 20000 });

    await ticket.getByRole('button', { name: 'Print bill' }).click();
    await printedSlip(page, program, 'TAX INVOICE');
    const bill = (await serverRows(desk, 'restaurant_bills')).find((b) => b.order_id === 1100);
    assert.equal(bill.total, 450);

    await ticket.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settle Table T2' });
    await dialog.getByText(`Bill ${bill.number}`).waitFor({ timeout: 10000 });
    await dialog.getByText(/450\.00/).first().waitFor();
    await dialog.getByRole('checkbox', { name: 'Print receipt' }).uncheck();
    await dialog.getByLabel('Amount 1').fill('500');
    await dialog.getByText('Change to return').waitFor();
    assert.match(await dialog.locator('.change').innerText(), /50\.00/);
    await dialog.getByRole('button', { name: 'Take payment' }).click();

    // The order screen closes with the order; the server has the order settled and the table free.
    await screen.waitFor({ state: 'detached', timeout: 15000 });
    await waitFor(async () => (await serverRows(desk, 'restaurant_orders')).find((o) => o.id === 1100).status === 'settled', { timeout: 20000, what: 'the order settled on the server' });
    const order = (await serverRows(desk, 'restaurant_orders')).find((o) => o.id === 1100);
    assert.equal(order.open_table_id, null);
    const paid = (await serverRows(desk, 'restaurant_bills')).find((b) => b.id === bill.id);
    assert.deepEqual([paid.paid_total, paid.balance, paid.status], [450, 0, 'paid'], 'only what was owed is taken');
    assert.ok((await orderLines(desk, 1100)).filter((l) => l.status !== 'void').every((l) => l.settled_as === 'pay'));
  } finally {
    await stop();
  }
});

test('dishes sent while the server is away print a kitchen ticket and reach the server on its return', async () => {
  const { desk, relay, program, page, screen, stop } = await openOrder('1101', { relay: true });
  try {
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });

    await screen.locator('.dish', { hasText: 'Tomato soup' }).click();
    await screen.locator('.dish', { hasText: 'Crème brûlée' }).click();
    await ticket.locator('.line:not(.sent)', { hasText: 'Crème brûlée' }).waitFor();
    await ticket.getByRole('button', { name: 'Send 2 to kitchen' }).click();
    const slip = await printedSlip(page, program, 'KITCHEN TICKET');
    const dishes = slip.split('\n').filter((t) => / × /.test(t)).map((t) => t.trim());
    assert.deepEqual(dishes, ['1 × Tomato soup', '1 × Crème brûlée'], 'exactly the dishes just sent');
    assert.equal((await orderLines(desk, 1101)).length, 1, 'the server has not heard yet');

    await relay.resume();
    await waitFor(async () => {
      const lines = await orderLines(desk, 1101);
      return ['Tomato soup', 'Crème brûlée'].every((n) => lines.some((l) => l.name === n && l.status === 'sent'));
    }, { timeout: 60000, what: 'the dishes sent on the server' });
  } finally {
    await stop();
  }
});

// The settlement dialog of the order on screen, with the receipt left unprinted.
async function openSettlement(page, ticket, title) {
  await ticket.getByRole('button', { name: 'Pay', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: `Settle ${title}` });
  await dialog.waitFor();
  await dialog.getByRole('checkbox', { name: 'Print receipt' }).uncheck();
  return dialog;
}

const money = (text) => Number(text.replace(/[^\d.]/g, ''));

// Takes the payment once the dialog shows the issued bill; returns that bill's total as shown.
async function payIssuedBill(desk, dialog, orderId) {
  await dialog.locator('.due').getByText(/^Bill INV-\d+$/).waitFor({ timeout: 20000 });
  const bill = (await serverRows(desk, 'restaurant_bills')).find((b) => b.order_id === orderId && b.split_no === 1);
  assert.equal(bill.status, 'issued');
  assert.equal(money(await dialog.locator('.due b').innerText()), bill.balance, 'the amount due is the bill’s');
  return bill;
}

async function assertPaidAndClosed(desk, screen, orderId, billId) {
  await screen.waitFor({ state: 'detached', timeout: 20000 });
  await waitFor(async () => (await serverRows(desk, 'restaurant_orders')).find((o) => o.id === orderId).status === 'settled', { timeout: 30000, what: 'the order closed on the server' });
  const bill = (await serverRows(desk, 'restaurant_bills')).find((b) => b.id === billId);
  assert.deepEqual([bill.balance, bill.status], [0, 'paid'], 'the server’s bill is paid in full');
  assert.equal(bill.paid_total, bill.total);
}

test('cash for an order whose bill is not printed yet: the bill is issued first, its change shown and its total paid', async () => {
  const { desk, page, screen, stop } = await openOrder('1102');
  try {
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    await ticket.getByText('Total before tax').waitFor();
    const dialog = await openSettlement(page, ticket, 'Table T1');
    await dialog.locator('.due').getByText('Estimate before tax').waitFor();
    const estimate = money(await dialog.locator('.due b').innerText());
    await dialog.getByLabel('Amount 1').fill('50');
    await dialog.getByRole('button', { name: 'Take payment' }).click();

    // Connected: the server issues the bill with its tax before any money is taken.
    const bill = await payIssuedBill(desk, dialog, 1102);
    assert.ok(bill.total > estimate, `the bill (${bill.total}) adds tax to the estimate (${estimate})`);
    const change = Math.round((50 - bill.total) * 100) / 100;
    assert.equal(money(await dialog.locator('.change b').innerText()), change, 'the change is the issued bill’s');
    await dialog.getByRole('button', { name: 'Take payment' }).click();
    await assertPaidAndClosed(desk, screen, 1102, bill.id);
  } finally {
    await stop();
  }
});

test('a dish added after the bill was printed is paid for too', async () => {
  const { desk, program, page, screen, stop } = await openOrder('1102');
  try {
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    await ticket.getByRole('button', { name: 'Print bill' }).click();
    await printedSlip(page, program, 'TAX INVOICE');
    const printed = (await serverRows(desk, 'restaurant_bills')).find((b) => b.order_id === 1102);
    await ticket.getByText('Bill total').waitFor({ timeout: 20000 });

    await screen.locator('.dish', { hasText: 'Tomato soup' }).click();
    await ticket.getByRole('button', { name: 'Send 1 to kitchen' }).click();
    await ticket.getByRole('button', { name: 'Sent', exact: true }).waitFor();
    // The printed bill no longer stands for the order.
    await ticket.getByText('Total before tax').waitFor();

    const dialog = await openSettlement(page, ticket, 'Table T1');
    await dialog.locator('.due').getByText('Estimate before tax').waitFor();
    await dialog.getByRole('button', { name: 'Take payment' }).click();
    const bill = await payIssuedBill(desk, dialog, 1102);
    assert.equal(bill.id, printed.id);
    assert.ok(bill.total > printed.total, 'the bill now holds the soup');
    await dialog.getByRole('button', { name: 'Take payment' }).click();
    await assertPaidAndClosed(desk, screen, 1102, bill.id);
  } finally {
    await stop();
  }
});

test('a slip that finds the printer busy waits for it and prints, and the next slip prints after it', async () => {
  const { program, page, screen, stop } = await openOrder('1105');
  try {
    const ticket = screen.getByRole('region', { name: 'Ticket' });
    const closeDialog = (what) => waitFor(() => {
      try {
        xwindow(program.child.pid, 'close-print');
        return true;
      } catch {
        return false;
      }
    }, { timeout: 30000, what });
    const slip = page.locator('#print-root .slip');

    // Another print holds the printer; a second request is told so.
    await page.evaluate(() => {
      window.__other = window.__dormelux.invoke('print_page', {}).then(() => 'printed', (e) => String(e));
    });
    assert.equal(await page.evaluate(() => window.__dormelux.invoke('print_page', {}).then(() => 'printed', (e) => String(e))), 'A print is already under way.');

    // The bill's slip goes up and waits, instead of being dropped.
    await ticket.getByRole('button', { name: 'Print bill' }).click();
    await slip.getByText('TAX INVOICE R-0515').waitFor({ state: 'attached', timeout: 20000 });
    await closeDialog('the other print’s dialog');
    assert.equal(await page.evaluate(() => window.__other), 'Printing was cancelled.');
    assert.equal(await slip.count(), 1, 'the slip still waits for its turn');

    // The printer is free: the slip gets its dialog, and comes down when that ends.
    await closeDialog('the bill’s print dialog');
    await slip.waitFor({ state: 'detached', timeout: 20000 });

    // The next slip prints as well.
    await ticket.getByRole('button', { name: 'More' }).click();
    await ticket.getByRole('menuitem', { name: 'Reprint slip' }).click();
    await slip.getByText('TAX INVOICE R-0515').waitFor({ state: 'attached', timeout: 20000 });
    await closeDialog('the reprint’s dialog');
    await slip.waitFor({ state: 'detached', timeout: 20000 });
  } finally {
    await stop();
  }
});
