import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initials, parseServerTime, plural, serverNow, shownNote, timeAgo } from './format';
import { formatMoney } from './money';
import { appStore } from './stores/app.svelte';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const nowS = NOW / 1000;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  appStore.boot = null;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  appStore.boot = null;
});

describe('timeAgo', () => {
  it.each([
    [0, 'never'],
    [null, 'never'],
    [undefined, 'never'],
    [nowS, 'just now'],
    [nowS - 9, 'just now'],
    [nowS - 10, '10s ago'],
    [nowS - 59, '59s ago'],
    [nowS - 60, '1 min ago'],
    [nowS - 119, '1 min ago'],
    [nowS - 3599, '59 min ago'],
    [nowS + 500, 'just now']
  ])('of %s is %s', (value, text) => {
    expect(timeAgo(value as number)).toBe(text);
  });

  it('rounds the age down when now is between seconds', () => {
    vi.setSystemTime(NOW + 999);
    expect(timeAgo(nowS - 9)).toBe('just now');
  });

  it('from an hour on, gives the date and time in the user locale', () => {
    const value = nowS - 3600;
    const expected = new Date(value * 1000).toLocaleString(undefined, { hour: '2-digit', minute: '2-digit', day: 'numeric', month: 'short' });
    expect(timeAgo(value)).toBe(expected);
    expect(timeAgo(value)).not.toMatch(/ago|never/);
  });
});

describe('initials', () => {
  it.each([
    ['Ann Marie Weber', 'AM'],
    ['  ann  ', 'A'],
    ['ann\tlee', 'AL'],
    ['Émile zola', 'ÉZ'],
    ['', '?'],
    ['   ', '?'],
    [null, '?'],
    [undefined, '?']
  ])('of %j is %s', (name, text) => {
    expect(initials(name)).toBe(text);
  });
});

describe('parseServerTime', () => {
  it.each([
    ['2024-03-01', 19800, '2024-02-29T18:30:00.000Z'],
    ['2024-03-01 10:00:00', 0, '2024-03-01T10:00:00.000Z'],
    ['2024-03-01 10:00:00', 3600, '2024-03-01T09:00:00.000Z'],
    ['2024-03-01 10:00:00', -18000, '2024-03-01T15:00:00.000Z'],
    ['2024-03-01 10:00:00.123456', 0, '2024-03-01T10:00:00.000Z'],
    ['2024-03-01T10:00:00', 0, '2024-03-01T10:00:00.000Z']
  ])('%s with offset %i is %s', (text, offset, iso) => {
    appStore.boot = { db_utc_offset: offset };
    expect(parseServerTime(text).toISOString()).toBe(iso);
  });

  it.each(['2024-03', '', null, undefined, 'not a date at all'])('%j is an invalid date', (text) => {
    const d = parseServerTime(text as string);
    expect(Number.isNaN(d.getTime())).toBe(true);
    expect(d < new Date() || d > new Date()).toBe(false);
  });

  it('takes no offset while no bootstrap is known or it is not a number', () => {
    expect(parseServerTime('2024-03-01 10:00:00').toISOString()).toBe('2024-03-01T10:00:00.000Z');
    appStore.boot = { db_utc_offset: 'abc' as never };
    expect(parseServerTime('2024-03-01 10:00:00').toISOString()).toBe('2024-03-01T10:00:00.000Z');
  });
});

describe('serverNow', () => {
  it.each([
    [3600, '2026-03-01 13:00:00'],
    [0, '2026-03-01 12:00:00'],
    [-43200, '2026-03-01 00:00:00'],
    [43200, '2026-03-02 00:00:00']
  ])('with offset %i is %s', (offset, text) => {
    appStore.boot = { db_utc_offset: offset };
    expect(serverNow()).toBe(text);
  });

  it('round-trips through parseServerTime', () => {
    appStore.boot = { db_utc_offset: 19800 };
    expect(parseServerTime(serverNow()).getTime()).toBe(NOW);
  });
});

describe('formatMoney', () => {
  it('formats the numeric text 12.5 in euros with two decimals', () => {
    const text = formatMoney('12.5', 'EUR');
    expect(text).toContain('12.50');
    expect(text).toContain('€');
  });

  it.each([
    ['no bootstrap', null],
    ['a bootstrap without a currency', { locale: {} }],
    ['an empty currency', { locale: { currency: '' } }]
  ])('with %s formats in Indian rupees', (_n, boot) => {
    appStore.boot = boot;
    expect(formatMoney(10)).toContain('₹');
  });

  it("uses the bootstrap's currency when none is given, the given one otherwise", () => {
    appStore.boot = { locale: { currency: 'EUR', currency_symbol: '€' } };
    expect(formatMoney(3)).toContain('€');
    expect(formatMoney(3, 'USD')).toContain('$');
  });

  it.each([
    ['a missing amount', undefined, '0.00'],
    ['null', null, '0.00'],
    ['many decimals', 1.239, '1.24']
  ])('with %s', (_n, amount, digits) => {
    expect(formatMoney(amount as number, 'EUR')).toContain(digits);
  });

  it('shows no decimals for a currency without minor units', () => {
    expect(formatMoney(1234.6, 'JPY')).toMatch(/1,?235(?![.,]\d)/);
  });

  it('shows at most two decimals for a currency with three', () => {
    const text = formatMoney(12.5, 'BHD');
    expect(text).toContain('12.50');
    expect(text).not.toContain('12.500');
  });

  it.each([
    ['a four-letter code', 'RUPE', 'Rs', 'Rs12.50'],
    ['a code with a digit', 'EU1', '€', '€12.50'],
    ['a four-letter code and no symbol', 'RUPE', undefined, '12.50']
  ])('falls back to the symbol form for %s', (_n, code, symbol, text) => {
    appStore.boot = { locale: { currency_symbol: symbol } };
    expect(formatMoney(12.5, code)).toBe(text);
  });

  it('falls back with no grouping for large amounts', () => {
    appStore.boot = { locale: { currency_symbol: 'Rs' } };
    expect(formatMoney(1234567.891, 'XXXX')).toBe('Rs1234567.89');
  });

  it('falls back on any formatter exception, not only a bad code', () => {
    appStore.boot = { locale: { currency_symbol: '₹' } };
    vi.spyOn(Intl, 'NumberFormat').mockImplementation(() => {
      throw new TypeError('formatter unavailable');
    });
    expect(formatMoney(7, 'INR')).toBe('₹7.00');
  });
});

describe('shownNote', () => {
  it('says when a list was cut at the query limit', () => {
    expect(shownNote(10_000, 12_500)).toBe('Showing 10,000 of 12,500; narrow the search to see the rest.');
    expect(shownNote(3, 3)).toBe('');
    expect(shownNote(0, 0)).toBe('');
  });
});

describe('plural', () => {
  it.each([
    [1, 'night', undefined, '1 night'],
    [4, 'night', undefined, '4 nights'],
    [0, 'cover', undefined, '0 covers'],
    [12, 'cover', undefined, '12 covers'],
    [2, 'entry', 'entries', '2 entries'],
    [1, 'entry', 'entries', '1 entry']
  ])('%d %s', (n, word, many, text) => {
    expect(plural(n, word, many)).toBe(text);
  });
});
