import { afterEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import { parseAmount } from '$lib/money';
import {
  accountingVocab,
  businessDay,
  cents,
  formatDay,
  isPending,
  ledgerVocab,
  num,
  partyTable,
  purchasesVocab,
  round2,
  statusTone,
  sumMoney,
  vocabLabel
} from './acct_vocab';

afterEach(() => {
  appStore.boot = null;
  vi.useRealTimers();
});

describe('rounding money', () => {
  // x × 100 to the nearest integer, halves up, in double precision: the rule
  // the server rounds by.
  it.each([
    [1.005, 1, 100],
    [-0.125, -0.12, -12],
    [0.125, 0.13, 13],
    [-0.005, 0, 0],
    [-0.015, -0.01, -1],
    [2.675, 2.68, 268],
    [1.004, 1, 100],
    [0.1 + 0.2, 0.3, 30],
    [-0.004, 0, 0],
    [412.4, 412.4, 41240],
    ['12.345', 12.35, 1235],
    [null, 0, 0],
    ['abc', 0, 0],
    [1234567.895, 1234567.9, 123456790],
    // Float residues, in exponent form, are nothing.
    [0.3 - 0.1 - 0.2, 0, 0],
    [2.7755575615628914e-17, 0, 0],
    [-2.7755575615628914e-17, 0, 0],
    ['2.7755575615628914e-17', 0, 0],
    [0.0049999, 0, 0],
    [1.5e-3, 0, 0],
    [5e-3, 0.01, 1],
    [1.25e2, 125, 12500],
    // Large values, written with an exponent or not.
    [1e13, 1e13, 1e15],
    [123456789012.345, 123456789012.35, 12345678901235],
    [1e21, 1e21, 1e23],
    [-1e21, -1e21, -1e23],
    ['1e21', 1e21, 1e23],
    [1.5e22, 1.5e22, 1.5e24]
  ])('round2(%s) is %s, %s hundredths', (x, want, hundredths) => {
    expect(round2(x)).toBe(want);
    expect(cents(x)).toBe(hundredths);
    // One value wherever it appears: the hundredths are round2 × 100.
    expect(cents(x)).toBe(Math.round(round2(x) * 100));
  });

  it('never gives a negative zero', () => {
    for (const x of [-0.001, -0.005, -2.7755575615628914e-17, -0]) {
      expect(Object.is(round2(x), 0)).toBe(true);
      expect(Object.is(cents(x), 0)).toBe(true);
    }
  });

  it('adds in whole hundredths', () => {
    expect(sumMoney(Array(10).fill(0.1))).toBe(1);
    expect(sumMoney([1.005, 1.005])).toBe(2);
    expect(sumMoney([0.3, -0.1, -0.2])).toBe(0);
    expect(cents(-19.995)).toBe(-1999);
  });
});

describe('num', () => {
  it.each([
    ['abc', 0],
    [null, 0],
    [undefined, 0],
    ['', 0],
    ['  ', 0],
    ['12.50', 12.5],
    [7, 7],
    [Number.NaN, 0],
    [{}, 0]
  ])('num(%s) is %s', (v, want) => {
    expect(num(v)).toBe(want);
  });
});

describe('parseAmount', () => {
  it.each([
    ['12.40', 12.4],
    ['12,40', 12.4],
    [' 400 ', 400],
    ['.5', 0.5],
    ['-3', -3],
    ['', null],
    ['12.4.1', null],
    ['1e3', null],
    ['abc', null]
  ])('parseAmount(%j) is %s', (text, want) => {
    expect(parseAmount(text)).toBe(want);
  });
});

describe('days', () => {
  it.each([
    ['', '—'],
    ['2024-05', '—'],
    [null, '—'],
    ['not a date', 'not a date'],
    ['2024-02-30', '2024-02-30']
  ])('formatDay(%j) is %j', (v, want) => {
    expect(formatDay(v)).toBe(want);
  });

  it('shows the date part of a date-and-time as a local date', () => {
    const want = new Date(2024, 4, 7).toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
    expect(formatDay('2024-05-07 18:30:00')).toBe(want);
    expect(formatDay('2024-05-07')).toBe(want);
  });

  // Today's date in UTC, whatever the PC's time zone and the server's offset.
  it.each([
    ['east of UTC, between its midnight and UTC midnight', 'Asia/Kolkata', 5.5 * 3600, '2026-03-09T19:00:00Z', '2026-03-09'],
    ['east of UTC, after UTC midnight', 'Asia/Kolkata', 5.5 * 3600, '2026-03-10T00:30:00Z', '2026-03-10'],
    ['west of UTC, after UTC midnight', 'America/New_York', -5 * 3600, '2026-03-10T02:00:00Z', '2026-03-10'],
    ['west of UTC, before UTC midnight', 'America/New_York', -5 * 3600, '2026-03-09T23:59:59Z', '2026-03-09'],
    ['at UTC', 'UTC', 0, '2026-03-09T23:59:59Z', '2026-03-09']
  ])('businessDay %s', (_what, zone, offset, instant, want) => {
    const zoneBefore = process.env.TZ;
    process.env.TZ = zone;
    try {
      vi.useFakeTimers();
      vi.setSystemTime(new Date(instant));
      appStore.boot = { db_utc_offset: offset };
      expect(businessDay()).toBe(want);
    } finally {
      if (zoneBefore === undefined) delete process.env.TZ;
      else process.env.TZ = zoneBefore;
    }
  });

  it('takes the ledger date when the server gives one', () => {
    appStore.boot = { vocab: { ledger: { business_date: '2026-01-31' } } };
    expect(businessDay()).toBe('2026-01-31');
  });
});

describe('vocabularies', () => {
  it('default when the bootstrap has none', () => {
    expect(accountingVocab.methods).toEqual([{ key: 'cash', label: 'Cash' }]);
    expect(accountingVocab.statuses).toEqual([]);
    expect(ledgerVocab.notYet).toBe('not_yet');
    expect(purchasesVocab.defaultExpense).toBe('');
  });

  it('keep an empty list the server sends and default a null one', () => {
    appStore.boot = { vocab: { accounting: { methods: [], statuses: null } } };
    expect(accountingVocab.methods).toEqual([]);
    expect(accountingVocab.statuses).toEqual([]);
  });

  it('read the current bootstrap at each use', () => {
    appStore.boot = { vocab: { ledger: { purposes: { receipt: [{ key: 'advance', label: 'Advance' }] } } } };
    expect(ledgerVocab.purposes('receipt')).toEqual([{ key: 'advance', label: 'Advance' }]);
    expect(ledgerVocab.purposes('payment')).toEqual([]);
    appStore.boot = null;
    expect(ledgerVocab.purposes('receipt')).toEqual([]);
  });

  it.each([
    ['paid', 'Paid'],
    ['unknown_key', 'unknown_key'],
    [null, ''],
    [3, 'Three']
  ])('vocabLabel of %j is %j', (value, want) => {
    const list = [
      { key: 'paid', label: 'Paid' },
      { key: '3', label: 'Three' }
    ];
    expect(vocabLabel(list, value)).toBe(want);
  });

  it.each([
    ['paid', 'ok'],
    ['issued', 'accent'],
    ['recorded', 'accent'],
    ['part_paid', 'warn'],
    ['credited', 'warn'],
    ['void', 'danger'],
    ['draft', ''],
    ['constructor', ''],
    [null, '']
  ])('statusTone(%j) is %j', (status, want) => {
    expect(statusTone(status)).toBe(want);
  });

  it('pending is the mirror flag equal to 1', () => {
    expect(isPending({ _pending: 1 })).toBe(true);
    expect(isPending({ _pending: '1' })).toBe(true);
    expect(isPending({ _pending: 0 })).toBe(false);
    expect(isPending(null)).toBe(false);
  });

  it.each([
    [{ acct_bill_parties: true, acct_ledger_parties: true }, 'acct_bill_parties'],
    [{ acct_parties: true, acct_bill_parties: true }, 'acct_parties'],
    [{ acct_ledger_parties: true }, 'acct_ledger_parties'],
    [{}, 'acct_parties']
  ])('partyTable with %j is %s', (tables, want) => {
    appStore.boot = { tables };
    expect(partyTable()).toBe(want);
  });
});
