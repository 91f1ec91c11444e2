// The Accounting screen's Purchases tab against the demo server: a new bill
// with a stock-item line is recorded as paid and reaches the server paid,
// the line's price and tax taken from the stock item; a part payment keyed
// with "It has been paid" stays part paid; paying more than is owed is
// refused by the server, shown on Changes, and the paid amount goes back;
// discarding a draft removes it from the list and from the server; a bill
// keyed and recorded as paid offline reaches the server paid when the
// connection returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, openBooksScreen, serverRows } from '../books_flow.mjs';

async function openPurchases(opts = {}) {
  const opened = await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.accounting .ac-tabs', ...opts });
  await opened.page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Purchases' }).click();
  await opened.page.locator('.purchases .ac-item').first().waitFor({ timeout: 30000 });
  return opened;
}

async function newBill(page, number) {
  await page.locator('.purchases').getByRole('button', { name: 'New bill' }).click();
  const dialog = page.getByRole('dialog', { name: 'New supplier bill' });
  await dialog.getByLabel('Supplier').fill('Rossi');
  await dialog.getByRole('option', { name: /Alimentari Rossi/ }).click();
  await dialog.getByLabel('Bill number (on their paper)').fill(number);
  await dialog.getByLabel('Can the tax be claimed back?').selectOption({ label: 'Can be claimed' });
  await dialog.getByRole('button', { name: 'Create draft' }).dblclick();
  await dialog.waitFor({ state: 'detached', timeout: 15000 });
}

test('a new bill with a stock-item line, recorded as paid, reaches the server paid', async () => {
  const { desk, page, stop } = await openPurchases();
  try {
    const detail = page.locator('.purchases .ac-detail');
    await newBill(page, 'AR-2026/0450');
    await waitFor(async () => (await serverRows(desk, 'acct_bills')).some((b) => b.vendor_ref === 'AR-2026/0450'), { timeout: 20000, what: 'the draft on the server' });
    const made = (await serverRows(desk, 'acct_bills')).filter((b) => b.vendor_ref === 'AR-2026/0450');
    assert.equal(made.length, 1, 'a double click makes one draft');
    await detail.locator('h2', { hasText: 'Bill AR-2026/0450' }).waitFor({ timeout: 20000 });

    const form = page.getByRole('form', { name: 'Add a line' });
    await form.getByLabel('Stock item (optional)').selectOption({ label: 'Arborio rice 5 kg' });
    assert.equal(await form.getByLabel('Description', { exact: true }).inputValue(), 'Arborio rice 5 kg');
    assert.equal(await form.getByLabel('Price before tax').inputValue(), '18.4');
    assert.equal(await form.getByLabel('Tax %').inputValue(), '5');
    assert.equal(await form.getByLabel('Account', { exact: true }).inputValue(), '5000', 'the default expense account');
    await form.getByLabel('Qty', { exact: true }).fill('3');
    await form.getByRole('button', { name: 'Add line' }).click();
    await page.locator('.lines tbody tr', { hasText: 'Arborio rice 5 kg' }).getByText('3 bag').waitFor();
    await waitFor(async () => {
      const [bill] = await mirrorRows(page, 'acct_bills', { where: [['id', '=', made[0].id]] });
      return bill && bill.total === 57.96 && bill._pending === 0;
    }, { timeout: 20000, what: 'the server total in the mirror' });

    await detail.getByRole('button', { name: 'Record in books' }).click();
    const record = page.getByRole('dialog', { name: 'Record AR-2026/0450 in the books' });
    await record.getByText('It is recorded as owed to the supplier.').waitFor();
    await record.getByLabel('It has been paid').check();
    assert.equal(await record.getByLabel('Amount').inputValue(), '57.96', 'the amount starts at the total');
    assert.equal(await record.getByLabel('Paid by').inputValue(), 'bank');
    await record.getByLabel('Reference').fill('SEPA 55-1001');
    await record.getByRole('button', { name: 'Record' }).dblclick();
    await record.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('.ac-head .pill', { hasText: 'Paid' }).waitFor({ timeout: 20000 });

    await waitFor(async () => (await serverRows(desk, 'acct_bills')).find((b) => b.id === made[0].id).status === 'paid', { timeout: 20000, what: 'the bill paid on the server' });
    const onServer = (await serverRows(desk, 'acct_bills')).find((b) => b.id === made[0].id);
    assert.deepEqual([onServer.total, onServer.paid_total], [57.96, 57.96]);
    const payments = (await serverRows(desk, 'acct_bill_payments')).filter((p) => p.bill_id === made[0].id);
    assert.deepEqual(payments.map((p) => [p.amount, p.method, p.reference]), [[57.96, 'bank', 'SEPA 55-1001']], 'a double click pays once');
    const entries = (await serverRows(desk, 'acct_journal_entries')).filter((e) => e.source_id === made[0].id);
    assert.deepEqual(entries.map((e) => e.voucher_kind).sort(), ['payment', 'purchase'], 'booked and paid in the ledger');
    await detail.locator('.payments tbody tr', { hasText: 'SEPA 55-1001' }).waitFor({ timeout: 20000 });
    assert.equal(await detail.getByRole('button', { name: 'Pay', exact: true }).count(), 0, 'nothing is owed');
  } finally {
    await stop();
  }
});

test('a part payment stays part paid; an overpayment is refused on Changes; discarding a draft removes it from the list and the server', async () => {
  const { desk, page, stop } = await openPurchases();
  try {
    const detail = page.locator('.purchases .ac-detail');
    // The draft keyed this morning has two lines: recorded with less than its total paid.
    await page.locator('.ac-item[data-rid="2401"]').click();
    await detail.locator('h2', { hasText: 'Bill AR-2026/0412' }).waitFor();
    await detail.getByRole('button', { name: 'Record in books' }).click();
    const record = page.getByRole('dialog', { name: 'Record AR-2026/0412 in the books' });
    await record.getByLabel('It has been paid').check();
    await record.getByLabel('Amount').fill('100');
    await record.getByRole('button', { name: 'Record' }).click();
    await record.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('.ac-head .pill', { hasText: 'Part paid' }).waitFor({ timeout: 20000 });
    await waitFor(async () => (await serverRows(desk, 'acct_bills')).find((b) => b.id === 2401).status === 'part_paid', { timeout: 20000, what: 'part paid on the server' });
    await detail.getByRole('button', { name: 'Pay', exact: true }).waitFor({ timeout: 20000 });

    // More than the laundry bill still owes after its debit note: the server refuses, Changes says why.
    await page.locator('.ac-item[data-rid="2403"]').click();
    await detail.locator('h2', { hasText: 'Bill BL-7731' }).waitFor();
    await detail.getByRole('button', { name: 'Pay', exact: true }).click();
    const pay = page.getByRole('dialog', { name: 'Pay Blanchisserie du Lac' });
    assert.equal(await pay.getByLabel('Amount').inputValue(), '430.80', 'the amount starts at what is still owed');
    await pay.getByLabel('Amount').fill('500');
    await pay.getByRole('button', { name: 'Pay', exact: true }).click();
    await pay.waitFor({ state: 'detached', timeout: 15000 });
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes .item.refused', { hasText: 'BL-7731: paid' })
      .getByText('€500.00 is more than the €430.80 still owed on BL-7731.').waitFor({ timeout: 20000 });
    await waitFor(async () => {
      const [bill] = await mirrorRows(page, 'acct_bills', { where: [['id', '=', 2403]] });
      const payments = await mirrorRows(page, 'acct_bill_payments', { where: [['bill_id', '=', 2403]] });
      return bill && bill.paid_total === 300 && bill._pending === 0 && payments.length === 1;
    }, { timeout: 20000, what: 'the paid total and payments back as they were' });
    assert.equal((await serverRows(desk, 'acct_bill_payments')).filter((p) => p.bill_id === 2403).length, 1);
    await page.locator('aside.side button.nav[data-view=accounting]').click();
    await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Purchases' }).click();
    await page.locator('.purchases .ac-item').first().waitFor({ timeout: 30000 });

    // A new draft, discarded.
    await newBill(page, 'AR-2026/0451');
    await detail.locator('h2', { hasText: 'Bill AR-2026/0451' }).waitFor({ timeout: 20000 });
    await waitFor(async () => (await serverRows(desk, 'acct_bills')).some((b) => b.vendor_ref === 'AR-2026/0451'), { timeout: 20000, what: 'the draft on the server' });
    await detail.getByRole('button', { name: 'Discard draft' }).click();
    const discard = page.getByRole('dialog', { name: 'Discard this draft?' });
    await discard.getByText('It was never in the books, so nothing is reversed.').waitFor();
    await discard.getByRole('button', { name: 'Discard' }).click();
    await discard.waitFor({ state: 'detached', timeout: 15000 });
    await detail.getByText('Choose a bill, or key a new one from the supplier\'s paper.').waitFor();
    await page.locator('.purchases .ac-item', { hasText: 'AR-2026/0451' }).waitFor({ state: 'detached', timeout: 15000 });
    await waitFor(async () => !(await serverRows(desk, 'acct_bills')).some((b) => b.vendor_ref === 'AR-2026/0451'), { timeout: 20000, what: 'the draft gone from the server' });
  } finally {
    await stop();
  }
});

test('a bill keyed offline is recorded as paid offline and reaches the server paid on reconnection', async () => {
  const { desk, relay, page, stop } = await openPurchases({ relay: true });
  try {
    const detail = page.locator('.purchases .ac-detail');
    await relay.pause();
    await page.getByText('Not connected — new entries are kept on this PC').waitFor({ timeout: 30000 });
    await newBill(page, 'AR-2026/0460');
    await detail.locator('.ac-head .pill', { hasText: 'Waiting to send' }).waitFor({ timeout: 15000 });
    const form = page.getByRole('form', { name: 'Add a line' });
    await form.getByLabel('Stock item (optional)').selectOption({ label: 'Espresso beans 1 kg' });
    await form.getByLabel('Qty', { exact: true }).fill('2');
    await form.getByRole('button', { name: 'Add line' }).click();
    await page.locator('.lines tbody tr.pending', { hasText: 'Espresso beans 1 kg' }).waitFor();
    await detail.getByText("Lines waiting to reach the server show your own figures; the server's tax split and total replace them.").waitFor();

    await detail.getByRole('button', { name: 'Record in books' }).click();
    const record = page.getByRole('dialog', { name: 'Record AR-2026/0460 in the books' });
    await record.getByLabel('It has been paid').check();
    assert.equal(await record.getByLabel('Amount').inputValue(), '48.72', 'the lines total while the bill has none yet');
    await record.getByRole('button', { name: 'Record' }).click();
    await record.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('.ac-head .pill', { hasText: 'Waiting to send' }).waitFor();
    assert.equal(await detail.getByRole('button', { name: 'Pay', exact: true }).count(), 0);
    assert.equal(await detail.getByRole('button', { name: 'Void' }).count(), 0, 'no Void before the server has the bill');
    assert.ok(!(await serverRows(desk, 'acct_bills')).some((b) => b.vendor_ref === 'AR-2026/0460'), 'the server has heard nothing yet');

    await relay.resume();
    await waitFor(async () => {
      const b = (await serverRows(desk, 'acct_bills')).find((x) => x.vendor_ref === 'AR-2026/0460');
      return b && b.status === 'paid' && b.paid_total === 48.72;
    }, { timeout: 60000, what: 'the bill paid on the server' });
    // The same bill stays open, now the server's row.
    await detail.locator('.ac-head .pill', { hasText: 'Paid' }).waitFor({ timeout: 30000 });
    await detail.locator('h2', { hasText: 'Bill AR-2026/0460' }).waitFor();
    await detail.getByRole('button', { name: 'Void' }).waitFor({ timeout: 30000 });
  } finally {
    await stop();
  }
});
