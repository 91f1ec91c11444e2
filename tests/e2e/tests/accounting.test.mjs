// The Accounting screen's Invoices tab against the demo server: a draft with
// an item line and a typed line is issued and gets its number, tax and totals
// from the server; a part payment shows "Part paid"; an overpayment is refused
// by the server, shown on Changes, and the paid amount goes back. Offline: a
// new invoice waits as "Pending", a double click queues it once, its
// selection stays on it when the server numbers it, and Void waits for a
// connection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, openBooksScreen, outbox, serverRows } from '../books_flow.mjs';
import { addLines, newDraft } from '../invoice_flow.mjs';
import { assertNameFits, longName, narrowWindow, renameRows, wholeText } from '../name_fit.mjs';

const openInvoices = (opts = {}) => openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.invoices .ac-item', ...opts });

test('a draft is issued with the server number and tax, paid in part, and an overpayment refused', async () => {
  const { desk, page, stop } = await openInvoices();
  try {
    const detail = page.locator('.accounting .ac-detail');
    const before = (await serverRows(desk, 'acct_documents')).length;
    await newDraft(page, 'Nordlicht', /Nordlicht Reisen GmbH/, { click: 'dblclick' });

    // One draft reaches the server however many clicks.
    await waitFor(async () => (await serverRows(desk, 'acct_documents')).length > before, { timeout: 20000, what: 'the draft on the server' });
    const made = (await serverRows(desk, 'acct_documents')).filter((d) => d.id >= 5000);
    assert.equal(made.length, 1, 'a double click makes one draft');
    assert.equal(made[0].status, 'draft');
    await detail.locator('h2', { hasText: `Invoice Draft #${made[0].id}` }).waitFor({ timeout: 20000 });

    await addLines(page);
    // The server prices both lines: no tax is left to work out.
    await waitFor(async () => {
      const lines = await mirrorRows(page, 'acct_document_lines', { where: [['document_id', '=', made[0].id]] });
      return lines.length === 2 && lines.every((l) => l._pending === 0 && l.tax_amount !== null);
    }, { timeout: 20000, what: 'both lines priced by the server' });
    await detail.getByText('before tax is waiting to reach the server', { exact: false }).waitFor({ state: 'detached' });

    await detail.getByRole('button', { name: 'Issue', exact: true }).click();
    const issue = page.getByRole('dialog', { name: 'Issue to Nordlicht Reisen GmbH' });
    await issue.getByRole('button', { name: 'Issue', exact: true }).click();
    await issue.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('h2', { hasText: 'Invoice INV-1042' }).waitFor({ timeout: 20000 });
    const issued = (await serverRows(desk, 'acct_documents')).find((d) => d.id === made[0].id);
    assert.deepEqual([issued.number, issued.status, issued.subtotal, issued.tax_total, issued.total], ['INV-1042', 'issued', 62, 6.35, 68.35]);

    // A part payment.
    await detail.getByRole('button', { name: 'Record payment' }).click();
    let pay = page.getByRole('dialog', { name: 'Record payment' });
    assert.equal(await pay.getByLabel('Amount').inputValue(), '68.35', 'the form starts at what is owed');
    await pay.getByLabel('Amount').fill('30');
    await pay.getByLabel('Method', { exact: true }).selectOption({ label: 'Card' });
    await pay.getByRole('button', { name: 'Record' }).click();
    await pay.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('.ac-head .pill', { hasText: 'Part paid' }).waitFor({ timeout: 20000 });
    await page.locator(`.ac-item[data-rid="${made[0].id}"] .pill`, { hasText: 'Part paid' }).waitFor();

    // More than is owed: the server refuses, Changes says why, the paid amount goes back.
    await detail.getByRole('button', { name: 'Record payment' }).click();
    pay = page.getByRole('dialog', { name: 'Record payment' });
    await pay.getByLabel('Amount').fill('100');
    await pay.getByRole('button', { name: 'Record' }).click();
    await pay.waitFor({ state: 'detached', timeout: 15000 });
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.getByText('is more than the €38.35 still owed on INV-1042.', { exact: false }).waitFor({ timeout: 20000 });
    await waitFor(async () => {
      const [row] = await mirrorRows(page, 'acct_documents', { where: [['id', '=', made[0].id]] });
      return row && row.paid_total === 30 && row._pending === 0;
    }, { timeout: 20000, what: 'paid_total back to 30 in the mirror' });
    assert.equal((await serverRows(desk, 'acct_payments')).filter((p) => p.document_id === made[0].id).length, 1);
  } finally {
    await stop();
  }
});

test('an invoice made offline waits as Pending, is queued once and keeps its selection when numbered', async () => {
  const { desk, relay, page, stop } = await openInvoices({ relay: true });
  try {
    const detail = page.locator('.accounting .ac-detail');
    await relay.pause();
    await page.getByText('Not connected — new entries are kept on this PC').waitFor({ timeout: 30000 });

    // Void needs the server.
    await page.locator('.ac-item[data-rid="2102"]').click();
    const voidButton = detail.getByRole('button', { name: 'Void' });
    await voidButton.waitFor();
    assert.equal(await voidButton.isDisabled(), true);
    assert.equal(await voidButton.getAttribute('title'), 'Voiding needs a connection');

    await newDraft(page, 'Amelia', /Amelia Hart/, { click: 'dblclick' });
    const queued = (await outbox(page)).filter((o) => o.action === 'invoice.create');
    assert.equal(queued.length, 1, 'a double click queues one invoice');
    await detail.locator('h2', { hasText: 'Invoice Pending' }).waitFor();
    await detail.locator('.ac-head .pill', { hasText: 'Waiting to send' }).waitFor();
    await page.locator('.ac-item.on .pill', { hasText: 'Pending' }).waitFor();
    await detail.getByText('Saved on this PC. It reaches the server when the connection returns.').waitFor();

    const form = page.getByRole('form', { name: 'Add a line' });
    await form.getByLabel('Description', { exact: true }).fill('Airport transfer to Málaga');
    await form.getByLabel('Price', { exact: true }).fill('42');
    await form.getByRole('button', { name: 'Add' }).click();
    await detail.getByText('before tax is waiting to reach the server', { exact: false }).waitFor();
    await detail.getByRole('button', { name: 'Issue', exact: true }).click();
    const issue = page.getByRole('dialog', { name: 'Issue to Amelia Hart' });
    await issue.getByText('Not connected: the invoice number is given when this reaches the server.').waitFor();
    await issue.getByRole('button', { name: 'Issue', exact: true }).click();
    await issue.waitFor({ state: 'detached', timeout: 15000 });
    assert.equal((await serverRows(desk, 'acct_documents')).filter((d) => d.id >= 5000).length, 0, 'the server has heard nothing yet');

    await relay.resume();
    // The same document stays open and shows the number the server gave.
    await detail.locator('h2', { hasText: 'Invoice INV-1042' }).waitFor({ timeout: 60000 });
    await detail.getByText('Amelia Hart').first().waitFor();
    const onServer = (await serverRows(desk, 'acct_documents')).filter((d) => d.id >= 5000);
    assert.equal(onServer.length, 1);
    assert.deepEqual([onServer[0].number, onServer[0].status, onServer[0].total], ['INV-1042', 'issued', 42]);
  } finally {
    await stop();
  }
});

test('at 900 × 600 long customer, supplier and account names end in an ellipsis beside their whole amounts', async () => {
  const customer = longName('Nordlicht Reisen');
  const supplier = longName('Alimentari Rossi');
  const account = longName('Bank');
  const prepare = async (desk) => {
    await renameRows(desk, 'acct_documents', (d) => d.party_id === 2002, (d) => ({ ...d, party_name: customer }));
    await renameRows(desk, 'acct_bills', (b) => b.party_id === 2301, (b) => ({ ...b, party_name: supplier }));
    await renameRows(desk, 'acct_balances', (b) => b.id === '1010', (b) => ({ ...b, name: account }));
  };
  const { page, stop } = await openInvoices({ prepare });
  try {
    await narrowWindow(page);
    const tabs = page.locator('.accounting .ac-tabs');
    const invoice = page.locator('.invoices .ac-item', { hasText: 'INV-1037' });
    await invoice.waitFor();
    assert.match(await invoice.locator('.t').textContent(), /Tagungsservice$/, 'the whole name is in the row');
    await assertNameFits(page, { row: invoice, name: '.t', amount: '.r', what: 'an invoice' });

    await tabs.getByRole('tab', { name: 'Purchases' }).click();
    const bill = page.locator('.purchases .ac-item[data-rid="2404"]');
    await bill.waitFor({ timeout: 30000 });
    await assertNameFits(page, { row: bill, name: '.t', amount: '.r', what: 'a bill' });
    // With no bill chosen the list keeps its width beside the empty detail:
    // a name of usual length shows whole.
    assert.ok(await wholeText(page.locator('.purchases .ac-item', { hasText: 'Stadtwerke Nordhafen' }).first().locator('.t')), 'a usual supplier name whole');
    // A chosen bill takes the room; the long name still ends in an ellipsis beside its amount.
    await bill.click();
    await page.locator('.purchases .ac-detail h2').first().waitFor();
    await assertNameFits(page, { row: bill, name: '.t', amount: '.r', what: 'a chosen bill' });

    await tabs.getByRole('tab', { name: 'Accounts' }).click();
    const bank = page.locator('.accounts .ac-item[data-code="1010"]');
    await bank.waitFor({ timeout: 30000 });
    await assertNameFits(page, { row: bank, name: '.t', amount: '.r', what: 'an account' });
    assert.ok(await wholeText(page.locator('.accounts .ac-item[data-code="1100"] .t')), 'a usual account name whole');
  } finally {
    await stop();
  }
});
