import { describe, expect, it } from 'vitest';
import { accountCode, accountText, amountCell, balanceSide, balanced, byId, emptyDayBook, groupByClass, groupLines, isContra, lineEntriesSpec, linesSpec, newestEntriesFirst, newestLinesFirst, totals } from './daybook';

const bal = (id: string, type: string, debit: unknown, credit: unknown, contra = 0) => ({ _rid: id, id, name: `Account ${id}`, type, debit, credit, contra });

describe('trial balance', () => {
  it('groups balances by class in display order, leaving out empty classes and other types', () => {
    const rows = [bal('4000', 'revenue', 0, 10), bal('1000', 'asset', 5, 0), bal('9000', 'memo', 1, 0), bal('5000', 'expense', 5, 0), bal('1010', 'asset', 0, 0)];
    expect(groupByClass(rows).map((g) => [g.label, g.rows.map((r) => r.id)])).toEqual([
      ['Assets', ['1000', '1010']],
      ['Income', ['4000']],
      ['Expenses', ['5000']]
    ]);
  });

  it.each([
    ['equal sums', [bal('1', 'asset', 10.1, 0), bal('2', 'revenue', 0, 10.1)], 10.1, 10.1, true],
    // 0.1 + 0.2 is 0.30000000000000004 as a double: rounding the sum makes them agree.
    ['sums that differ only in binary noise', [bal('1', 'asset', 0.1, 0), bal('2', 'asset', 0.2, 0), bal('3', 'revenue', 0, 0.3)], 0.3, 0.3, true],
    ['a cent apart', [bal('1', 'asset', 100, 0), bal('2', 'revenue', 0, 99.99)], 100, 99.99, false],
    // Half a cent on each side rounds apart: 0.005 → 0.01 against 0.
    ['half a cent that rounds up on one side only', [bal('1', 'asset', 0.005, 0), bal('2', 'revenue', 0, 0.004)], 0.01, 0, false],
    ['amounts as text and missing ones', [bal('1', 'asset', '12.50', null), bal('2', 'liability', 'x', '12.5')], 12.5, 12.5, true]
  ])('%s', (_what, rows, debit, credit, even) => {
    const t = totals(rows);
    expect(t).toEqual({ debit, credit });
    expect(balanced(t)).toBe(even);
  });

  it('a balance with neither side shows as credit nought; contra is flagged by number', () => {
    expect(balanceSide(bal('1', 'asset', 0, 0))).toEqual({ side: 'Cr', amount: 0 });
    expect(balanceSide(bal('1', 'asset', '3.5', 0))).toEqual({ side: 'Dr', amount: 3.5 });
    expect([isContra(bal('1', 'asset', 1, 0, 1)), isContra(bal('1', 'asset', 1, 0, 0)), isContra({ contra: '1' })]).toEqual([true, false, true]);
  });
});

describe('day book lines', () => {
  const accounts = byId([{ id: 9001, code: '1000', name: 'Cash in hand' }]);
  const parties = byId([{ id: 2001, name: 'Amelia Hart' }]);

  it.each([
    [{ account_id: 9001 }, '1000', 'Cash in hand'],
    [{ account_id: 9001, party_id: 2001 }, '1000', 'Cash in hand · Amelia Hart'],
    [{ account_id: 9001, party_id: 2999, memo: 'Deposit' }, '1000', 'Cash in hand · #2999 — Deposit'],
    [{ account_id: 9777, memo: '' }, '?', 'Account 9777']
  ])('%o reads %s / %s', (line, code, text) => {
    expect(accountCode(line, accounts)).toBe(code);
    expect(accountText(line, accounts, parties)).toBe(text);
  });

  it('groups lines under their entry in the order read, keyed by the id as text', () => {
    const g = groupLines([
      { id: 1, entry_id: 7 },
      { id: 2, entry_id: '8' },
      { id: 3, entry_id: 7 }
    ]);
    expect([...g.entries()].map(([k, ls]) => [k, ls.map((l) => l.id)])).toEqual([
      ['7', [1, 3]],
      ['8', [2]]
    ]);
  });

  it('empty amount cells for nought; the id lists fall back to [-1] and carry every id', () => {
    expect([amountCell(0, String), amountCell('0.00', String), amountCell('4.5', String)]).toEqual(['', '', '4.5']);
    expect(linesSpec([]).where).toEqual([['entry_id', 'in', [-1]]]);
    const many = Array.from({ length: 1500 }, (_, i) => ({ id: i + 1 }));
    expect((linesSpec(many).where![0][2] as number[]).length).toBe(1500);
    expect(linesSpec(many).limit).toBeUndefined();
    expect(lineEntriesSpec([{ entry_id: 5 }, { entry_id: 5 }, { entry_id: 6 }]).where).toEqual([['id', 'in', [5, 6]]]);
  });
});

describe('order, newest first', () => {
  const entry = (rid: string, id: unknown, date: string) => ({ _rid: rid, id, business_date: date });
  it.each([
    ['by date, then id, both descending', [entry('1', 1, '2031-01-09'), entry('3', 3, '2031-01-10'), entry('2', 2, '2031-01-10')], ['3', '2', '1']],
    // Ids compare as numbers: 9 is older than 10 even when the mirror holds text.
    ['ids as numbers, not text', [entry('9', '9', '2031-01-10'), entry('10', '10', '2031-01-10')], ['10', '9']],
    ['an entry made here, not numbered yet, tops its day', [entry('5', 5, '2031-01-10'), entry('local:a', null, '2031-01-10'), entry('6', 6, '2031-01-11')], ['6', 'local:a', '5']],
    ['a local entry of an older day stays in its day', [entry('local:b', null, '2031-01-08'), entry('5', 5, '2031-01-10')], ['5', 'local:b']]
  ])('day book entries: %s', (_what, rows, want) => {
    expect(newestEntriesFirst(rows).map((r) => r._rid)).toEqual(want);
  });

  it('an account lines follow their entries, newest first', () => {
    const entries = byId([entry('100', 100, '2031-01-09'), entry('101', 101, '2031-01-10'), entry('99', 99, '2031-01-10')]);
    const line = (rid: string, id: unknown, entryId: number) => ({ _rid: rid, id, entry_id: entryId });
    // In the order the core answers: by line id, descending.
    const lines = [line('l9', 9, 100), line('l8', 8, 99), line('l7', 7, 101), line('l6', 6, 101)];
    expect(newestLinesFirst(lines, entries).map((l) => l._rid)).toEqual(['l7', 'l6', 'l8', 'l9']);
  });

  it.each([
    [false, '', 'Downloading the day book…'],
    [true, '', 'Nothing was posted in these dates.'],
    [true, '   ', 'Nothing was posted in these dates.'],
    [true, 'laundry', 'Nothing in these dates matches the search.']
  ])('with no entry (ready %s, search %j): %s', (ready, search, want) => {
    expect(emptyDayBook(ready, search)).toBe(want);
  });
});
