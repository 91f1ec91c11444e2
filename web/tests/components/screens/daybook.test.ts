// The Day book and Accounts tabs of Accounting in the built page, with
// journal rows from the fake core: the default seven days, entry cards with
// accounts and parties the mirror lacks, ranges that match nothing, totals
// over more lines than one read returns, and the trial balance by class
// with one account's lines and statement.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sidewaysOverflow } from '../fit';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { account, balance, entry, journalLine } from '../builders/daybook';
import { party } from '../builders/accounting';

const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { acct_journal_entries: true, acct_journal_lines: true, acct_accounts: true, acct_balances: true, acct_parties: true },
  actions: {},
  docs: { statement: true },
  locale: { currency: 'EUR' },
  vocab: { ledger: { kinds: [{ key: 'sale', label: 'Sale' }, { key: 'journal', label: 'Journal' }] } },
  ...extra
});

// The PC's calendar date moved by whole days, as the page works it out.
function ymd(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

const ACCOUNTS = [account({ id: 1, code: '1000', name: 'Cash in hand' }), account({ id: 2, code: '4000', name: 'Room revenue', type: 'revenue' }), account({ id: 3, code: '1100', name: 'Customers' })];
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  acct_journal_entries: [],
  acct_journal_lines: [],
  acct_accounts: ACCOUNTS,
  acct_balances: [],
  acct_parties: [party({ id: 2001, name: 'Amelia Hart' })],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function tab(name: 'Day book' | 'Accounts', setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup });
  await app.page.locator('button[data-view="accounting"]').click();
  await app.page.locator('.accounting .ac-tabs').getByRole('tab', { name }).click();
  return app;
}

const money = (n: number) => new Intl.NumberFormat(undefined, { style: 'currency', currency: 'EUR' }).format(n);

describe('Day book', () => {
  it('lists the last seven days newest first, each entry with its lines, and totals them', async () => {
    // In the order the core answers: newest first.
    const entries = [
      entry({ id: 4, business_date: ymd(0), narration: 'No lines', voucher_kind: null }),
      entry({ id: 3, business_date: ymd(0), narration: 'Room 204, folio 77', source_type: 'folio', source_id: 77 }),
      entry({ id: 2, business_date: ymd(-6), narration: 'First day of the range', voucher_kind: 'journal', reverses_id: 1 }),
      entry({ id: 1, business_date: ymd(-7), narration: 'Eight days ago' })
    ];
    const lines = [
      journalLine({ id: 10, entry_id: 1, account_id: 1, debit: 999 }),
      journalLine({ id: 11, entry_id: 2, account_id: 1, debit: 10 }),
      journalLine({ id: 12, entry_id: 2, account_id: 9, credit: 10 }),
      journalLine({ id: 13, entry_id: 3, account_id: 3, party_id: 2001, debit: 145.5 }),
      journalLine({ id: 14, entry_id: 3, account_id: 2, party_id: 2999, credit: 145.5, memo: 'Deluxe' })
    ];
    const app = await tab('Day book', { tables: tables({ acct_journal_entries: entries, acct_journal_lines: lines }) });
    const book = app.page.locator('.daybook');
    await book.locator('.entry').first().waitFor();
    expect(await book.locator('.entry .narration').allTextContents()).toEqual(['No lines', 'Room 204, folio 77', 'First day of the range']);
    await book.getByText('3 entries', { exact: true }).waitFor();
    await book.getByText(`Dr ${money(155.5)} · Cr ${money(155.5)}`).waitFor();

    const today = book.locator('.entry[data-id="3"]');
    expect(await today.locator('.head .pill').allTextContents()).toEqual(['Sale']);
    await today.getByText('folio #77').waitFor();
    const rows = today.locator('tr');
    expect(await rows.nth(0).locator('td').allTextContents()).toEqual(['1100', 'Customers · Amelia Hart', money(145.5), '']);
    expect(await rows.nth(1).locator('td').allTextContents()).toEqual(['4000', 'Room revenue · #2999 — Deluxe', '', money(145.5)]);
    expect(await rows.nth(1).getAttribute('class')).toContain('cr');

    const reversal = book.locator('.entry[data-id="2"]');
    expect(await reversal.locator('.head .pill').allTextContents()).toEqual(['Journal', 'Reverses #1']);
    expect(await reversal.locator('tr').nth(1).locator('td').allTextContents()).toEqual(['?', 'Account 9', '', money(10)]);
    expect(await book.locator('.entry[data-id="4"] tr').count()).toBe(0);
    expect(await book.locator('.cut').count()).toBe(0);

    // The search narrows the list and its totals.
    await book.getByPlaceholder('Narration').fill('folio');
    await book.getByText('1 entry', { exact: true }).waitFor();
    await book.getByText(`Dr ${money(145.5)} · Cr ${money(145.5)}`).waitFor();
    await app.close();
  });

  it('lists an entry posted a moment ago first of its day, and says when the search matches nothing', async () => {
    // In the order the core answers: newest first, the one just posted first.
    const entries = [
      entry({ id: 1_000_321, business_date: ymd(0), narration: 'Posted a moment ago', voucher_kind: 'receipt' }),
      entry({ id: 100_007, business_date: ymd(0), narration: 'Earlier today' }),
      entry({ id: 100_006, business_date: ymd(-1), narration: 'Yesterday' })
    ];
    const app = await tab('Day book', { tables: tables({ acct_journal_entries: entries }) });
    const book = app.page.locator('.daybook');
    await book.locator('.entry').nth(2).waitFor();
    expect(await book.locator('.entry .narration').allTextContents()).toEqual(['Posted a moment ago', 'Earlier today', 'Yesterday']);
    await book.getByPlaceholder('Narration').fill('no such words');
    await book.locator('.ac-empty', { hasText: 'Nothing in these dates matches the search.' }).waitFor();
    expect(await book.getByText('Nothing was posted in these dates.').count()).toBe(0);
    await app.close();
  });

  it.each([
    ['From after To', tables({ acct_journal_entries: [entry({ business_date: ymd(0) })] }), true, 'Nothing was posted in these dates.'],
    ['the journal not downloaded yet', { ...tables(), acct_journal_entries: undefined as unknown as [] }, false, 'Downloading the day book…']
  ])('with %s it says so', async (_what, t, swap, text) => {
    const app = await tab('Day book', { tables: t });
    if (swap) await app.page.getByLabel('From').fill(ymd(1));
    await app.page.locator('.daybook .ac-empty', { hasText: text }).waitFor();
    await app.page.getByText('This PC keeps about 400 days of entries. Reports for older periods are on the web.').waitFor();
    await app.close();
  });

  it('totals every line even beyond one read of the core, and says when entries were left out', async () => {
    const entries = [1, 2, 3].map((id) => entry({ id, business_date: ymd(-1) }));
    // 10,050 lines: more than the core answers at once.
    const lines = Array.from({ length: 10_050 }, (_, i) => journalLine({ id: 20_000 + i, entry_id: 1 + (i % 3), account_id: 1, debit: i % 2 ? 0 : 1.1, credit: i % 2 ? 1.1 : 0 }));
    const app = await tab('Day book', { tables: tables({ acct_journal_entries: entries, acct_journal_lines: lines }) });
    const book = app.page.locator('.daybook');
    await book.getByText(`Dr ${money(5527.5)} · Cr ${money(5527.5)}`).waitFor();
    expect(await book.locator('.cut').count()).toBe(0);
    await app.close();

    const many = Array.from({ length: 3_002 }, (_, i) => entry({ id: 50_000 + i, business_date: ymd(-(i % 7)) }));
    const cut = await tab('Day book', { tables: tables({ acct_journal_entries: many }) });
    await cut.page.getByText('3,002 entries', { exact: true }).waitFor();
    await cut.page.locator('.daybook .cut', { hasText: 'Showing the newest 3,000 of 3,002 entries; the totals cover only those.' }).waitFor();
    // Only the cards near the view are built; scrolled to the end, all
    // 3,000 shown arrive, no more.
    const cards = cut.page.locator('.daybook .entry');
    await cards.first().waitFor();
    const first = await cards.count();
    expect(first).toBeLessThan(3_000);
    // Frames go by without a scroll: nothing more is built.
    const frames = () => cut.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
    await frames();
    expect(await cards.count()).toBe(first);
    const scrollToEnd = () => cut.page.locator('.daybook').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await scrollToEnd();
    // (The poll's limit only ends a test that hangs.)
    const untilHung = { timeout: 60_000 };
    await expect.poll(async () => (await cards.count()) > first, untilHung).toBe(true);
    await expect
      .poll(async () => {
        await scrollToEnd();
        return cards.count();
      }, untilHung)
      .toBe(3_000);
    // A new search (matching the same entries) starts again from the top,
    // with the first batch only.
    await cut.page.locator('.daybook').getByPlaceholder('Narration').fill('Room');
    await expect.poll(() => cards.count(), untilHung).toBeLessThan(3_000);
    await cut.close();
  });
});

describe('Accounts', () => {
  const BALANCES = [
    balance({ id: '4000', name: 'Room revenue', type: 'revenue', credit: 0.3 }),
    balance({ id: '1000', name: 'Cash in hand', type: 'asset', debit: 0.1 }),
    balance({ id: '1010', name: 'Bank', type: 'asset', debit: 0.2 }),
    balance({ id: '2000', name: 'Suppliers', type: 'liability', debit: 0, credit: 0, contra: 0 }),
    balance({ id: '5000', name: 'Utilities', type: 'expense', credit: 0, debit: 0, contra: 1 }),
    balance({ id: '9000', name: 'Memo', type: 'memo', debit: 1 })
  ];

  it('groups the balances by class, totals all of them and reads Balanced once rounded', async () => {
    const app = await tab('Accounts', { tables: tables({ acct_balances: BALANCES }) });
    const list = app.page.locator('.accounts .ac-list');
    await list.locator('.ac-item').first().waitFor();
    expect(await list.locator('.grp').allTextContents()).toEqual(['Assets', 'Liabilities', 'Income', 'Expenses']);
    expect(await list.locator('.ac-item .t').allTextContents()).toEqual(['1000 Cash in hand', '1010 Bank', '2000 Suppliers', '4000 Room revenue', '5000 Utilities']);
    expect(await list.locator('.ac-item[data-code="2000"] .r').textContent()).toBe(`Cr ${money(0)}`);
    expect(await list.locator('.ac-item[data-code="1010"] .r').textContent()).toBe(`Dr ${money(0.2)}`);
    await list.locator('.ac-item[data-code="5000"] .warn', { hasText: 'On the unusual side' }).waitFor();
    // The memo row is not listed but counts in the totals: 1.30 against 0.30.
    await list.getByText(`${money(1.3)} / ${money(0.3)}`).waitFor();
    await list.locator('.pill.danger', { hasText: 'Does not balance' }).waitFor();
    await app.close();

    const even = await tab('Accounts', { tables: tables({ acct_balances: BALANCES.slice(0, 5) }) });
    const l2 = even.page.locator('.accounts .ac-list');
    await l2.locator('.pill.ok', { hasText: 'Balanced' }).waitFor();
    // Searching filters the list, not the trial balance.
    await l2.getByPlaceholder('Account code or name').fill('bank');
    await l2.locator('.ac-item').filter({ hasText: 'Cash' }).waitFor({ state: 'detached' });
    expect(await l2.locator('.ac-item .t').allTextContents()).toEqual(['1010 Bank']);
    await l2.getByText(`${money(0.3)} / ${money(0.3)}`).waitFor();
    await l2.locator('.pill.ok', { hasText: 'Balanced' }).waitFor();
    await even.close();
  });

  it('an account shows its balance, statement buttons and its lines newest first; one the mirror lacks has none', async () => {
    const entries = [entry({ id: 1, business_date: '2031-01-09', narration: 'Opening float' }), entry({ id: 2, business_date: '2031-01-10', narration: 'Bar takings' })];
    const lines = [
      // In the order the core answers: newest first.
      journalLine({ id: 12, entry_id: 2, account_id: 2, debit: 20 }),
      journalLine({ id: 11, entry_id: 2, account_id: 1, credit: 20, party_id: 2001, memo: 'change' }),
      journalLine({ id: 10, entry_id: 1, account_id: 1, debit: 100 })
    ];
    const app = await tab('Accounts', { tables: tables({ acct_balances: BALANCES, acct_journal_entries: entries, acct_journal_lines: lines }) });
    const detail = app.page.locator('.accounts .ac-detail');
    await detail.getByText('Choose an account to see its entries.').waitFor();
    await app.page.locator('.ac-item[data-code="1000"]').click();
    await detail.locator('h2', { hasText: '1000 Cash in hand' }).waitFor();
    await detail.getByText(`Balance Dr ${money(0.1)} (all time, from the server)`).waitFor();
    await detail.getByText('Entries on this PC (about 400 days).').waitFor();
    await detail.getByRole('button', { name: 'PDF' }).waitFor();
    await detail.locator('tbody tr').nth(1).waitFor();
    const cells = async (n: number) => detail.locator('tbody tr').nth(n).locator('td').allTextContents();
    expect(await cells(0)).toEqual([expect.stringMatching(/2031/), 'Bar takings · Amelia Hart — change', '', money(20)]);
    expect(await cells(1)).toEqual([expect.stringMatching(/2031/), 'Opening float', money(100), '']);

    await app.page.locator('.ac-item[data-code="2000"]').click();
    await detail.locator('h2', { hasText: '2000 Suppliers' }).waitFor();
    await detail.getByText(`Balance Cr ${money(0)} (all time, from the server)`).waitFor();
    await detail.getByText('No entries in the synced period.').waitFor();
    await app.close();
  });

  it.each([1280, 900])('at %i px an account\'s lines and buttons fit its detail, and a list cut at its limit says so', async (width) => {
    const entries = [entry({ id: 1, business_date: '2031-01-09', narration: 'Card takings settled to the bank, week 2' })];
    // One more than the detail lists, newest first as the core answers.
    const lines = Array.from({ length: 1_001 }, (_, i) => journalLine({ id: 5_000 - i, entry_id: 1, account_id: 1, debit: i % 2 ? 0 : 25_000, credit: i % 2 ? 12_345.67 : 0 }));
    const app = await h.open({ boot: boot(), tables: tables({ acct_balances: BALANCES, acct_journal_entries: entries, acct_journal_lines: lines }) }, { width });
    await app.page.locator('button[data-view="accounting"]').click();
    await app.page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Accounts' }).click();
    await app.page.locator('.ac-item[data-code="1000"]').click();
    const detail = app.page.locator('.accounts .ac-detail');
    await detail.getByText('Showing the newest 1,000 of 1,001 entries on this PC.').waitFor();
    await detail.locator('tbody tr').nth(999).waitFor();
    // Every cell and button lies whole inside the detail, which scrolls only down.
    expect(await sidewaysOverflow(detail, 'th, td, button')).toEqual({ outside: 0, scroll: 0 });
    // Each amount still reads whole.
    const cell = detail.locator('tbody tr').nth(1).locator('td').nth(3);
    expect(await cell.textContent()).toBe(money(12_345.67));
    expect(await cell.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    await app.close();
  });

  it.each([
    ['no balances', tables(), 'Nothing has been posted yet.'],
    ['the balances not downloaded yet', { ...tables(), acct_balances: undefined as unknown as [] }, 'Downloading balances…']
  ])('with %s it says so', async (_what, t, text) => {
    const app = await tab('Accounts', { tables: t });
    await app.page.locator('.accounts .ac-empty', { hasText: text }).waitFor();
    await app.close();
  });
});
