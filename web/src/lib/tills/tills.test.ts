import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import { formatMoney } from '$lib/money';
import {
  cashInOpenTills,
  closeOp,
  closedNote,
  countForm,
  differenceCell,
  freeStaff,
  handoverOp,
  openOp,
  openTills,
  tillsVocab,
  varianceLine,
  varianceOf,
  type Op,
  type OpenTill
} from './tills';

afterEach(() => {
  appStore.boot = null;
});

const asOp = (o: Op | string): Op => {
  if (typeof o === 'string') throw new Error(o);
  return o;
};
const staff = [
  { _rid: '11', id: 11, name: 'Maria Costa', open_till: 1300 },
  { _rid: '12', id: 12, name: 'Ravi Menon', open_till: null },
  { _rid: '13', id: 13, name: 'Lena Schüler', open_till: null }
];
const till = (over: Partial<OpenTill> = {}): OpenTill => ({
  row: { _rid: '1300', id: 1300 },
  id: 1300,
  userId: 11,
  name: 'Front desk drawer',
  openedAt: '2026-03-10 07:00:00',
  float: 150,
  expected: 412.4,
  takings: { cash: 262.4, card: 418.9 },
  payments: 7,
  pending: false,
  ...over
});

describe('open tills', () => {
  it('lists the server open tills not closed here, then tills started here', () => {
    const open = [
      { id: 1300, user_id: 11, name: 'Front desk drawer', opening_float: 150, expected_cash: '412.40', takings_json: '{"cash":262.4}', payments: 7 },
      { id: 1301, user_id: 12, name: 'Bar', opening_float: 100, expected_cash: null, takings_json: 'not json' },
      { id: 1302, user_id: 14, name: 'Closed here', opening_float: 100, expected_cash: 100 }
    ];
    const shifts = [
      { _rid: '1300', id: 1300, status: 'open', _pending: 0 },
      { _rid: '1302', id: 1302, status: 'closed', _pending: 1 },
      { _rid: 'local:n', id: null, user_id: 13, status: 'open', _pending: 1, opening_float: 80 },
      { _rid: '1290', id: 1290, status: 'open', _pending: 0 }
    ];
    const list = openTills(open, shifts, staff);
    expect(list.map((t) => [t.id, t.name, t.expected, t.pending])).toEqual([
      [1300, 'Front desk drawer', 412.4, false],
      [1301, 'Bar', null, false],
      [null, 'Lena Schüler', null, true]
    ]);
    expect(list[0].row).toBe(shifts[0]);
    expect(list[1].row).toBe(open[1]);
    expect(list[0].takings).toEqual({ cash: 262.4 });
    expect(list[1].takings).toEqual({});
    expect(list[1].payments).toBe(0);
    expect(cashInOpenTills(list)).toBe(592.4);
  });

  it('name an unknown holder by number', () => {
    expect(openTills([], [{ _rid: 'local:a', user_id: 99, status: 'open', _pending: 1 }], staff)[0].name).toBe('User #99');
  });

  it('offers for a till only staff holding none, without the holder', () => {
    expect(freeStaff(staff, [till()], 12).map((s) => s.id)).toEqual([13]);
  });
});

describe('counting a till', () => {
  it.each([
    [1500, '1500.00', 'Balanced.', 'Till closed and balanced.'],
    [1500, '1490', `Cash is ${formatMoney(10)} short.`, `Till closed. Cash is ${formatMoney(10)} short.`],
    [1500, '1512.50', `Cash is ${formatMoney(12.5)} over.`, `Till closed. Cash is ${formatMoney(12.5)} over.`],
    [412.4, '400', `Cash is ${formatMoney(12.4)} short.`, `Till closed. Cash is ${formatMoney(12.4)} short.`],
    [0.3, '0.1', `Cash is ${formatMoney(0.2)} short.`, `Till closed. Cash is ${formatMoney(0.2)} short.`]
  ])('expected %s, counted %s: %s', (expected, counted, line, note) => {
    const v = varianceOf(till({ expected }), counted);
    expect(varianceLine(v)).toBe(line);
    expect(closedNote(v)).toBe(note);
  });

  it('shows "Cash is €12.40 short." in euros for 400 counted against 412.40', () => {
    appStore.boot = { locale: { currency: 'EUR' } };
    const line = varianceLine(varianceOf(till(), '400'));
    expect(line.replace(/\s/g, ' ')).toMatch(/^Cash is (€12\.40|12[.,]40 €) short\.$/);
  });

  it('has no variance without an expected amount or a count', () => {
    expect(varianceOf(till({ expected: null }), '100')).toBeNull();
    expect(varianceOf(till(), '')).toBeNull();
    expect(closedNote(null)).toBe('Till closed.');
  });

  it('fills in the non-cash takings and leaves the cash to count', () => {
    const methods = [
      { key: 'cash', label: 'Cash' },
      { key: 'card', label: 'Card' },
      { key: 'upi', label: 'UPI' }
    ];
    expect(countForm(till(), methods).counted).toEqual({ cash: '', card: '418.9', upi: '' });
  });

  it.each([
    ['', 'Count the cash in the drawer first.'],
    ['  ', 'Count the cash in the drawer first.']
  ])('refuses to close with cash %j', (cash, text) => {
    expect(closeOp(till(), { counted: { cash }, notes: '', toUser: '', theirFloat: '' }, [{ key: 'cash', label: 'Cash' }])).toBe(text);
  });

  it('closes with the counted amounts and the variance', () => {
    const methods = [
      { key: 'cash', label: 'Cash' },
      { key: 'card', label: 'Card' }
    ];
    const op = asOp(closeOp(till(), { counted: { cash: '400', card: '' }, notes: 'n', toUser: '', theirFloat: '' }, methods));
    expect(op.body).toEqual({ shift_id: 1300, counted: { cash: 400, card: 0 }, notes: 'n' });
    expect(op.patches[0]).toMatchObject({ key: 'tills_shifts', row_id: '1300', values: { status: 'closed', open_for_user: null, variance: -12.4, counted_json: '{"cash":400,"card":0}' } });
  });

  it('stores no variance for a till the server has not worked out', () => {
    const pending = till({ row: { _rid: 'local:p', id: null }, id: null, expected: null, pending: true });
    const op = asOp(closeOp(pending, { counted: { cash: '90' }, notes: '', toUser: '', theirFloat: '' }, [{ key: 'cash', label: 'Cash' }]));
    expect(op.body.shift_id).toBe('@ref:local:p');
    expect(op.patches[0].values!.variance).toBeNull();
  });

  it('hands over to someone, their float the counted cash when left blank', () => {
    const form = { counted: { cash: '300' }, notes: '', toUser: '', theirFloat: '' };
    const cash = [{ key: 'cash', label: 'Cash' }];
    expect(handoverOp(till(), form, cash, 11, staff, '2026-03-10')).toBe('Who is taking over the till?');
    const op = asOp(handoverOp(till(), { ...form, toUser: '12' }, cash, 11, staff, '2026-03-10'));
    expect(op.body).toMatchObject({ shift_id: 1300, to_user: 12, opening_float: null });
    expect(op.label).toBe('Hand over till: Front desk drawer → Ravi Menon');
    expect(op.patches[1].values).toMatchObject({ user_id: 12, open_for_user: 12, status: 'open', opening_float: 300, opened_by: 11, handed_from: 1300, business_date: '2026-03-10' });
    expect(String(op.patches[1].row_id)).toMatch(/^local:/);
  });
});

describe('starting a till', () => {
  const drawer = [{ _rid: '1291', id: 1291, name: 'Lena Schüler', counted_cash: 240 }];

  it('takes over a drawer with its counted cash when the float is blank', () => {
    const op = asOp(openOp({ float: '', from: '1291', forUser: '' }, 11, drawer, staff, '2026-03-10'));
    expect(op.body).toMatchObject({ user_id: 11, opening_float: null, rollover_from: 1291 });
    expect(op.patches[0].values).toMatchObject({ opening_float: 240, handed_from: 1291, status: 'open', business_date: '2026-03-10', opened_by: 11 });
    expect(op.label).toBe('Start till: Maria Costa');
  });

  it('starts a new drawer for someone else with the typed float', () => {
    const op = asOp(openOp({ float: '75.5', from: '', forUser: '13' }, 11, drawer, staff, '2026-03-10'));
    expect(op.body).toMatchObject({ user_id: 13, opening_float: 75.5, rollover_from: 0 });
    expect(op.patches[0].values).toMatchObject({ user_id: 13, open_for_user: 13, opening_float: 75.5, handed_from: null, opened_by: 11 });
  });
});

describe('the till vocabulary and the recent tills', () => {
  it('defaults to cash only, no managing, and the business day', () => {
    appStore.boot = { vocab: { ledger: { business_date: '2026-02-01' } } };
    expect(tillsVocab.methods).toEqual([{ key: 'cash', label: 'Cash' }]);
    expect(tillsVocab.mayManage).toBe(false);
    expect(tillsVocab.today).toBe('2026-02-01');
    appStore.boot = { vocab: { tills: { today: '2026-02-03', may_manage: true } } };
    expect(tillsVocab.today).toBe('2026-02-03');
    expect(tillsVocab.mayManage).toBe(true);
  });

  it.each([
    [null, '…', ''],
    [0.004, 'Balanced', 'ok'],
    ['-12.40', `Short ${formatMoney(12.4)}`, 'danger'],
    [3.75, `Over ${formatMoney(3.75)}`, 'warn']
  ])('a difference of %j reads %s', (variance, text, tone) => {
    expect(differenceCell(variance)).toEqual({ text, tone });
  });
});
