// The Day book and Accounts tabs against the demo server at --demo-scale 10:
// the last seven days hold more than 1,200 journal entries, all of them are
// listed, and the entry count and the debit and credit totals on screen are
// the ones the server's own rows give. The trial balance reads "Balanced"
// and an account's statement opens in the viewer. An invoice issued on the
// Invoices tab reaches the Day book first of its day and moves the trial
// balance's customers and sales accounts by its amounts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { openBooksScreen, serverRows } from '../books_flow.mjs';
import { addLines, newDraft } from '../invoice_flow.mjs';

const openAccounting = () => openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.accounting .ac-tabs', deskArgs: ['--demo-scale', '10'] });

function ymd(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

const cents = (x) => Math.round(Number(x) * 100);

test('a busy week: every entry listed, the totals are the server\'s; the trial balance reads Balanced and a statement opens', async () => {
  const { desk, page, stop } = await openAccounting();
  try {
    const [from, to] = [ymd(-6), ymd(0)];
    const entries = (await serverRows(desk, 'acct_journal_entries')).filter((e) => e.business_date >= from && e.business_date <= to);
    assert.ok(entries.length > 1200, `${entries.length} entries in the week`);
    const ids = new Set(entries.map((e) => e.id));
    const allLines = await serverRows(desk, 'acct_journal_lines');
    const lines = allLines.filter((l) => ids.has(l.entry_id));
    const debit = lines.reduce((s, l) => s + cents(l.debit), 0) / 100;
    const credit = lines.reduce((s, l) => s + cents(l.credit), 0) / 100;
    assert.equal(debit, credit);

    // The mirror holds the whole journal before the figures can be compared.
    await waitFor(async () => (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'acct_journal_lines', spec: { limit: 1 } }))).total === allLines.length, { timeout: 60000, what: 'the journal lines in the mirror' });

    await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Day book' }).click();
    const book = page.locator('.daybook');
    const money = (n) => page.evaluate((v) => new Intl.NumberFormat(undefined, { style: 'currency', currency: 'EUR' }).format(v), n);
    const count = await page.evaluate((n) => n.toLocaleString(), entries.length);
    await book.getByText(`${count} entries`, { exact: true }).waitFor({ timeout: 30000 });
    await book.getByText(`Dr ${await money(debit)} · Cr ${await money(credit)}`, { exact: true }).waitFor({ timeout: 30000 });
    // Cards are built as the user scrolls down to them: scrolling to the end reaches every one.
    const cards = book.locator('article.entry');
    assert.ok((await cards.count()) < entries.length, 'the week is not built all at once');
    await waitFor(
      async () => {
        await book.evaluate((el) => el.scrollTo(0, el.scrollHeight));
        return (await cards.count()) === entries.length;
      },
      { timeout: 30000, what: 'a card for every entry' },
    );
    assert.equal(await book.locator('.cut').count(), 0, 'nothing was left out');
    // The newest entry comes first, and one card's lines are the server's.
    const newest = entries.reduce((a, b) => (b.business_date > a.business_date || (b.business_date === a.business_date && b.id > a.id) ? b : a));
    assert.equal(await book.locator('article.entry').first().getAttribute('data-id'), String(newest.id));
    const card = book.locator(`article.entry[data-id="${newest.id}"]`);
    assert.equal(await card.locator('tr').count(), lines.filter((l) => l.entry_id === newest.id).length);

    // A range ending before it starts matches nothing.
    await book.getByLabel('From').fill(ymd(1));
    await book.getByText('Nothing was posted in these dates.').waitFor({ timeout: 20000 });

    await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Accounts' }).click();
    const list = page.locator('.accounts .ac-list');
    await list.locator('.pill.ok', { hasText: 'Balanced' }).waitFor({ timeout: 20000 });
    const balances = await serverRows(desk, 'acct_balances');
    const total = balances.reduce((s, b) => s + cents(b.debit), 0) / 100;
    await list.getByText(`${await money(total)} / ${await money(total)}`, { exact: true }).waitFor();
    assert.deepEqual(await list.locator('.grp').allTextContents(), ['Assets', 'Liabilities', 'Equity', 'Income', 'Expenses']);

    await list.locator('.ac-item[data-code="1010"]').click();
    const detail = page.locator('.accounts .ac-detail');
    await detail.locator('h2', { hasText: '1010 Bank — current account' }).waitFor();
    const bank = (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'acct_journal_lines', spec: { where: [['account_id', '=', 9002]], limit: 1 } }))).total;
    assert.ok(bank > 1000, `${bank} lines on the bank account`);
    // The newest 1,000 are listed, and the detail says so.
    await detail.getByText(`Showing the newest 1,000 of ${await page.evaluate((n) => n.toLocaleString(), bank)} entries on this PC.`).waitFor();
    assert.equal(await detail.locator('tbody tr').count(), 1000);
    await detail.getByRole('button', { name: 'Print', exact: true }).click();
    const viewer = page.getByRole('dialog', { name: 'Account 1010 Bank — current account — this financial year' });
    await viewer.locator('iframe').waitFor({ timeout: 20000 });
    await viewer.press('Escape');
    await viewer.waitFor({ state: 'detached' });
  } finally {
    await stop();
  }
});

test('an invoice issued on the Invoices tab is in the Day book and moves the customers and sales balances by its amounts', async () => {
  const { desk, page, stop } = await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.invoices .ac-item' });
  try {
    const money = (n) => page.evaluate((v) => new Intl.NumberFormat(undefined, { style: 'currency', currency: 'EUR' }).format(v), n);
    const before = new Map((await serverRows(desk, 'acct_balances')).map((b) => [b.id, b]));

    // A draft with two lines, issued.
    await newDraft(page, 'Nordlicht', /Nordlicht Reisen GmbH/);
    const detail = page.locator('.accounting .ac-detail');
    await detail.locator('h2', { hasText: /Invoice Draft #\d+/ }).waitFor({ timeout: 20000 });
    await addLines(page);
    await detail.getByText('before tax is waiting to reach the server', { exact: false }).waitFor({ state: 'detached', timeout: 20000 });
    await detail.getByRole('button', { name: 'Issue', exact: true }).click();
    const issue = page.getByRole('dialog', { name: 'Issue to Nordlicht Reisen GmbH' });
    await issue.getByRole('button', { name: 'Issue', exact: true }).click();
    await issue.waitFor({ state: 'detached', timeout: 15000 });
    await detail.locator('h2', { hasText: /Invoice INV-\d+/ }).waitFor({ timeout: 20000 });
    const issued = (await serverRows(desk, 'acct_documents')).find((d) => d.status === 'issued' && d.party_name === 'Nordlicht Reisen GmbH' && d.id >= 5000);
    assert.ok(issued, 'the invoice is issued on the server');
    const entry = (await serverRows(desk, 'acct_journal_entries')).find((e) => e.source_type === 'invoice' && e.source_id === issued.id);
    assert.ok(entry, 'the server posted the invoice');
    const lines = (await serverRows(desk, 'acct_journal_lines')).filter((l) => l.entry_id === entry.id);
    const codes = new Map((await serverRows(desk, 'acct_accounts')).map((a) => [a.id, a.code]));
    const moved = new Map();
    for (const l of lines) moved.set(codes.get(l.account_id), cents(l.debit) - cents(l.credit));
    assert.equal(moved.get('1100'), cents(issued.total), 'the customers account takes the total');
    const sales = [...moved].filter(([code]) => code.startsWith('4'));
    assert.equal(-sales.reduce((s, [, c]) => s + c, 0), cents(issued.subtotal), 'the sales accounts take the amount before tax');

    // The Day book lists it first of today, with the server's lines.
    await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Day book' }).click();
    const book = page.locator('.daybook');
    const card = book.locator(`article.entry[data-id="${entry.id}"]`);
    await card.waitFor({ timeout: 30000 });
    assert.equal(await book.locator('article.entry').first().getAttribute('data-id'), String(entry.id), 'the newest entry comes first');
    assert.match(await card.locator('.narration').textContent(), new RegExp(issued.number));
    assert.equal(await card.locator('tr').count(), lines.length);
    await card.locator('tr', { hasText: '1100' }).getByText(await money(issued.total), { exact: true }).waitFor();

    // The trial balance moves each account by the invoice's amounts.
    await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Accounts' }).click();
    const list = page.locator('.accounts .ac-list');
    await list.locator('.pill.ok', { hasText: 'Balanced' }).waitFor({ timeout: 20000 });
    for (const [code, c] of [['1100', moved.get('1100')], ...sales]) {
      const was = before.get(code);
      const side = cents(was.debit) - cents(was.credit) + c;
      const want = side > 0 ? `Dr ${await money(side / 100)}` : `Cr ${await money(Math.abs(side) / 100)}`;
      await list.locator(`.ac-item[data-code="${code}"] .r`, { hasText: want }).waitFor({ timeout: 20000 });
    }
  } finally {
    await stop();
  }
});
