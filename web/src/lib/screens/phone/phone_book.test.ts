import { describe, expect, it } from 'vitest';
import { buildNames, callSubLine, callTime, callsSpec, classifyCall, cutNote, nameIn, normalizeNumber, talkTime } from './phone_book';

describe('talkTime', () => {
  it.each([
    [59, '59s'],
    [61, '1m 01s'],
    [3600, '60m 00s'],
    [0, '0s'],
    [-5, '0s'],
    ['soon', '0s'],
    [null, '0s'],
    [125.9, '2m 05s']
  ])('%s gives %s', (seconds, text) => {
    expect(talkTime(seconds)).toBe(text);
  });
});

describe('normalizeNumber', () => {
  it.each([
    ['+91 98200 11223', '9820011223'],
    ['(030) 1234-56', '030123456'],
    [204, '204'],
    [null, ''],
    ['ext', '']
  ])('%s gives %s', (value, digits) => {
    expect(normalizeNumber(value)).toBe(digits);
  });
});

describe('phone book names', () => {
  const contacts = [
    { first_name: 'Priya', last_name: 'Nair', phone: '+91 98200 11223' },
    { company: 'Nordic Linen AB', mobile: '+46 8 123 456 78' },
    { first_name: '', last_name: '', company: '', phone: '555' },
    { first_name: 'Bar', last_name: 'Phone', phone: '212' },
    { last_name: 'Later', phone: '0091-9820011223' }
  ];
  const directory = [
    { extension: '212', display_name: 'Zoë Dubois' },
    { extension: 230, display_name: null },
    { extension: '', display_name: 'No line' }
  ];
  const names = buildNames(directory, contacts);

  it.each([
    ['919820011223', 'Later', 'twelve digits match the last ten; a later contact replaces an earlier one'],
    ['9820011223', 'Later', 'the ten digits alone'],
    ['212', 'Zoë Dubois', 'a colleague wins over a contact with the same number'],
    ['46812345678', 'Nordic Linen AB', 'a company-only contact by its mobile'],
    ['230', '', 'a colleague without a name is found with an empty name'],
    ['555', '', 'a contact without any name names nobody'],
    ['1223', '', 'the end of a longer number is no match'],
    ['11223', '', 'nor five of its digits'],
    ['', '', 'no number']
  ])('%s gives "%s" (%s)', (number, name) => {
    expect(nameIn(names, number)).toBe(name);
  });

  it('says when the address book was cut by the query limit', () => {
    expect(cutNote(12_000, 10_000)).toContain('10,000 of 12,000');
    expect(cutNote(8, 8)).toBe('');
  });
});

describe('classifyCall', () => {
  it.each([
    [{ from_uri: '204', to_uri: '211', status_code: 200 }, '204', { kind: 'out', other: '211', dialable: '211' }],
    [{ from_uri: '204', to_uri: '211', status_code: 487 }, '204', { kind: 'out', other: '211', dialable: '211' }],
    [{ from_uri: '555', to_uri: '204', status_code: '200' }, '204', { kind: 'in', other: '555', dialable: '555' }],
    [{ from_uri: '555', to_uri: '204', status_code: 486 }, '204', { kind: 'missed', other: '555', dialable: '555' }],
    [{ from_uri: '211', to_uri: '220', status_code: 200 }, '204', { kind: 'in', other: '211 → 220', dialable: '' }],
    [{ from_uri: '204', to_uri: '220', status_code: 200 }, '', { kind: 'in', other: '204 → 220', dialable: '' }],
    [{ from_uri: '204', to_uri: '220', status_code: 404 }, '', { kind: 'missed', other: '204 → 220', dialable: '' }]
  ])('%o from %s', (row, own, view) => {
    expect(classifyCall(row, own)).toMatchObject(view);
  });

  it.each([
    ['all', '204', undefined],
    ['in', '204', [['to_uri', '=', '204']]],
    ['out', '204', [['from_uri', '=', '204']]],
    ['in', '', undefined],
    ['missed', '', [['status_code', '!=', 200]]]
  ] as const)('the %s tab with extension "%s"', (tab, own, where) => {
    const spec = callsSpec(tab, own, 'x');
    expect(spec.where).toEqual(where);
    expect(spec.search).toEqual({ text: 'x', cols: ['from_uri', 'to_uri'] });
    expect(spec.order).toEqual([['start_time', 'desc']]);
  });
});

describe('callTime', () => {
  const now = new Date(2030, 5, 15, 18, 0, 0);
  const hm = (d: Date) => d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  it('writes today, yesterday, this year and other years apart', () => {
    const today = new Date(2030, 5, 15, 9, 5);
    const yesterday = new Date(2030, 5, 14, 23, 59);
    const march = new Date(2030, 2, 3, 7, 0);
    const old = new Date(2028, 11, 24, 7, 0);
    const secs = (d: Date) => Math.floor(d.getTime() / 1000);
    expect(callTime(secs(today), now)).toBe(hm(today));
    expect(callTime(secs(yesterday), now)).toBe(`Yesterday ${hm(yesterday)}`);
    expect(callTime(secs(march), now)).toBe(`${march.toLocaleDateString(undefined, { day: 'numeric', month: 'short' })} ${hm(march)}`);
    expect(callTime(secs(old), now)).toContain('2028');
  });
  it.each([
    [0, ''],
    ['', ''],
    [null, ''],
    ['12:30', '12:30'],
    ['not a time at all', 'not a time at all']
  ])('%s gives "%s"', (value, text) => {
    expect(callTime(value, now)).toBe(text);
  });
});

describe('a call’s second line', () => {
  const view = (answered: boolean) => ({ outgoing: false, answered, kind: answered ? 'in' : 'missed', other: '447700900202', dialable: '447700900202' }) as const;
  it.each<[string, boolean, boolean, unknown, string]>([
    ['named, not answered', false, true, 'Busy Here', '447700900202 · Busy Here'],
    ['no name found, not answered', false, false, 'Busy Here', ' · Busy Here'],
    ['named, answered', true, true, 'OK', '447700900202'],
    ['no name, answered', true, false, 'OK', ''],
    ['not answered, no reason', false, true, '', '447700900202'],
    ['no name, not answered, no reason', false, false, null, '']
  ])('%s', (_what, answered, named, reason, line) => {
    expect(callSubLine(view(answered), named, reason)).toBe(line);
  });
});
