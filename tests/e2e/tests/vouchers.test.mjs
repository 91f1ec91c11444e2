// The Accounting screen's Vouchers tab against the demo server: a receipt
// against an invoice raises what the invoice shows as paid; a balanced
// journal keyed offline waits in the panel and posts when the connection
// returns; a refusal the server sends shows in the panel with its message
// and is retried from Changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, openBooksScreen, outbox, serverRows } from '../books_flow.mjs';

async function openVouchers(opts = {}) {
  const opened = await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.accounting .ac-tabs', ...opts });
  await opened.page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Vouchers' }).click();
  await opened.page.getByRole('form', { name: 'Voucher' }).waitFor({ timeout: 30000 });
  return opened;
}

async function receipt(form, { who, pick, amount, narration }) {
  await form.getByRole('button', { name: 'Receipt', exact: true }).click();
  await form.getByLabel('Received from').fill(who);
  await form.getByRole('option', { name: pick }).click();
  await form.getByLabel('Amount').fill(amount);
  await form.getByLabel('Narration').fill(narration);
}

test('a receipt against an invoice raises its paid total; a refusal shows in the panel and is retried from Changes', async () => {
  const { desk, page, stop } = await openVouchers();
  try {
    const form = page.getByRole('form', { name: 'Voucher' });
    // The ledger also names the day book's sale, purchase and stock entries; the form offers only what it posts.
    assert.deepEqual(await form.locator('.ac-seg button').allTextContents(), ['Receipt', 'Payment', 'Contra', 'Journal']);
    await receipt(form, { who: 'Sakura', pick: /Sakura Tours/, amount: '50', narration: 'INV-1040, second instalment' });
    await form.getByLabel('How the money moved').selectOption({ label: 'Bank transfer' });
    await form.getByLabel('What it was for').selectOption({ label: 'Against an invoice' });
    const invoice = form.getByLabel('Invoice');
    await invoice.locator('option', { hasText: /^INV-1040 · / }).waitFor({ state: 'attached' });
    await invoice.selectOption('2103');
    await form.getByRole('button', { name: 'Post voucher' }).dblclick();
    await form.getByText('Sent to the books.').waitFor({ timeout: 15000 });
    await waitFor(async () => (await serverRows(desk, 'acct_documents')).find((d) => d.id === 2103).paid_total === 250, { timeout: 20000, what: 'the invoice paid total on the server' });
    await waitFor(async () => {
      const [doc] = await mirrorRows(page, 'acct_documents', { where: [['id', '=', 2103]] });
      return doc && doc.paid_total === 250;
    }, { timeout: 20000, what: 'the invoice paid total in the mirror' });
    assert.equal((await serverRows(desk, 'acct_payments')).filter((p) => p.document_id === 2103 && p.amount === 50).length, 1, 'a double click posts once');
    // The next voucher keeps the kind and the channel, and starts empty.
    assert.equal(await form.getByLabel('How the money moved').inputValue(), 'bank');
    assert.equal(await form.getByLabel('Narration').inputValue(), '');

    // The server refuses the next one: the panel shows the refusal and the message.
    await desk.control('verdict', { action: 'voucher.record', status: 'rejected', error: 'period_closed', message: 'The books for that day are closed.', times: 1 });
    await receipt(form, { who: 'Jonas', pick: /Jonas Weber/, amount: '32.50', narration: 'Lunch on the terrace' });
    await form.getByLabel('Income account').selectOption({ label: '4100 Food and beverage revenue' });
    await form.getByRole('button', { name: 'Post voucher' }).click();
    const panel = page.getByRole('region', { name: 'Waiting or refused' });
    const item = panel.locator('li', { hasText: 'Jonas Weber' });
    await item.getByText('The books for that day are closed.').waitFor({ timeout: 20000 });
    assert.match(await item.locator('.pill').textContent(), /\S/);
    assert.ok(await item.locator('.pill.danger').count(), 'a refused voucher is shown in danger');
    await panel.getByText('Refused vouchers stay under Changes, where they can be retried or discarded.').waitFor();

    await page.locator('aside.side button.nav[data-view=changes]').click();
    const refused = page.locator('.changes .item.refused', { hasText: 'The books for that day are closed.' });
    await refused.getByRole('button', { name: 'Try again' }).click();
    await waitFor(async () => (await serverRows(desk, 'acct_journal_entries')).some((e) => e.narration.startsWith('Lunch on the terrace')), { timeout: 20000, what: 'the retried voucher booked' });
    await waitFor(async () => !(await outbox(page)).some((o) => o.action === 'voucher.record'), { timeout: 20000, what: 'the outbox emptied' });
  } finally {
    await stop();
  }
});

test('a balanced journal keyed offline waits in the panel and posts when the connection returns', async () => {
  const { desk, relay, page, stop } = await openVouchers({ relay: true });
  try {
    const form = page.getByRole('form', { name: 'Voucher' });
    await form.getByRole('button', { name: 'Journal', exact: true }).click();
    await form.getByLabel('Account of line 1').selectOption({ label: '5200 Laundry and cleaning' });
    await form.getByLabel('Debit of line 1').fill('100');
    await form.getByLabel('Account of line 2').selectOption({ label: '5900 Office and sundry' });
    await form.getByLabel('Credit of line 2').fill('99.99');
    const status = form.getByTestId('balance');
    await status.getByText(/^Off by /).waitFor();
    await form.getByLabel('Narration').fill('Laundry booked to sundry by mistake');
    await form.getByRole('button', { name: 'Post voucher' }).click();
    await form.getByRole('alert').getByText(/^Debits .*100\.00 and credits .*99\.99 must be equal\.$/).waitFor();
    await form.getByLabel('Credit of line 2').fill('100');
    await status.getByText('Balanced').waitFor();

    await relay.pause();
    await page.getByText('Not connected — new entries are kept on this PC').waitFor({ timeout: 30000 });
    const before = (await serverRows(desk, 'acct_journal_entries')).length;
    await form.getByRole('button', { name: 'Post voucher' }).click();
    await form.getByText('Saved on this PC. It is posted when the connection returns.').waitFor({ timeout: 15000 });
    const panel = page.getByRole('region', { name: 'Waiting or refused' });
    const item = panel.locator('li', { hasText: 'Laundry booked to sundry by mistake' });
    await item.getByText('Waiting').waitFor({ timeout: 15000 });
    assert.match(await item.textContent(), /^Journal .*100\.00 — Laundry booked to sundry by mistake/);
    // The form is empty again, still on the journal.
    assert.equal(await form.getByLabel('Debit of line 1').inputValue(), '');
    assert.equal((await serverRows(desk, 'acct_journal_entries')).length, before, 'the server has heard nothing yet');

    await relay.resume();
    await waitFor(async () => (await serverRows(desk, 'acct_journal_entries')).some((e) => e.narration === 'Laundry booked to sundry by mistake'), { timeout: 60000, what: 'the journal on the server' });
    await item.waitFor({ state: 'detached', timeout: 30000 });
    const entry = (await serverRows(desk, 'acct_journal_entries')).find((e) => e.narration === 'Laundry booked to sundry by mistake');
    const lines = (await serverRows(desk, 'acct_journal_lines')).filter((l) => l.entry_id === entry.id);
    assert.deepEqual(lines.map((l) => [l.debit, l.credit]), [[100, 0], [0, 100]]);
  } finally {
    await stop();
  }
});
