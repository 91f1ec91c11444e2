import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Row } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';
import {
  TABLE_STATES,
  labelOf,
  minutesSince,
  modifierNames,
  orderTotals,
  restaurantVocab,
  splitNumbers,
  tableState
} from './restaurant_kit';

const line = (over: Row = {}): Row => ({ status: 'sent', qty: 1, unit_price: 10, is_comp: 0, split_no: 1, ...over });
const order = (over: Row = {}): Row => ({ status: 'open', discount_pct: 0, service_charge_pct: 0, ...over });

afterEach(() => {
  appStore.boot = null;
  vi.useRealTimers();
});

describe('tableState', () => {
  it.each([
    ['no order', null, [], 'free'],
    ['a printed bill wins over ready food', order({ status: 'billed' }), [line({ status: 'ready' })], 'billed'],
    ['ready wins over unsent', order(), [line({ status: 'ready' }), line({ status: 'new' })], 'ready'],
    ['unsent wins over cooking', order(), [line({ status: 'sent' }), line({ status: 'new' })], 'unsent'],
    ['sent is cooking', order(), [line({ status: 'sent' }), line({ status: 'served' })], 'cooking'],
    ['preparing is cooking', order(), [line({ status: 'preparing' })], 'cooking'],
    ['only served or void lines', order(), [line({ status: 'served' }), line({ status: 'void' })], 'seated'],
    ['no lines yet', order(), [], 'seated']
  ] as const)('%s: %s', (_name, o, lines, state) => {
    expect(tableState(o, lines as readonly Row[])).toBe(state);
  });

  it('lists the floor states in chip order', () => {
    expect(TABLE_STATES.map((s) => s.key)).toEqual(['free', 'seated', 'unsent', 'cooking', 'ready', 'billed']);
    expect(TABLE_STATES.find((s) => s.key === 'unsent')?.color).toBe('#6F8FC0');
  });
});

describe('orderTotals', () => {
  const worked = [line({ qty: 2, unit_price: 120.5 }), line({ qty: 1, unit_price: 99.99, is_comp: 1 })];

  it('gives the worked example exactly', () => {
    expect(orderTotals(order({ discount_pct: 10, service_charge_pct: 5 }), worked)).toEqual({
      gross: 340.99,
      comp: 99.99,
      discount: 24.1,
      service: 10.85,
      net: 227.75
    });
  });

  it.each([
    ['3 × 0.35 is 105 hundredths', [line({ qty: 3, unit_price: 0.35 })], order(), 1.05],
    ['numeric texts count as numbers', [line({ qty: '2', unit_price: '4.10' })], order({ discount_pct: '0' }), 8.2],
    ['missing percentages count as 0', [line({ qty: 1, unit_price: 5 })], { status: 'open' }, 5],
    ['no order counts as no discount', [line({ qty: 1, unit_price: 5 })], null, 5],
    ['void lines never count', [line({ unit_price: 5 }), line({ unit_price: 7, status: 'void' })], order(), 5],
    // 0.1 × 3 = 0.30000000000000004 and 1.005 × 100 = 100.49999999999999: both must round to cents
    ['float noise does not leak into cents', [line({ qty: 3, unit_price: 0.1 }), line({ qty: 1, unit_price: 1.005 })], order(), 1.3]
  ])('%s', (_name, lines, o, gross) => {
    const t = orderTotals(o as Row | null, lines as Row[]);
    expect(t.gross).toBe(gross);
    expect(t.net).toBe(gross);
  });

  it('rounds halves up: 1,084.5 hundredths of service is 10.85', () => {
    const t = orderTotals(order({ discount_pct: 10, service_charge_pct: 5 }), worked);
    expect(Math.round(t.service * 100)).toBe(1085);
  });

  it.each([
    [0, 20 + 30 + 50 + 4 + 6 + 8],
    [1, 20 + 4 + 6 + 8],
    [2, 30 + 50],
    [3, 0]
  ])('split %i counts only its own bill, a line without a bill number on bill 1', (split, gross) => {
    const lines = [
      line({ unit_price: 20, split_no: 1 }),
      line({ unit_price: 4, split_no: null }),
      line({ unit_price: 6, split_no: undefined }),
      line({ unit_price: 8, split_no: 0 }),
      line({ unit_price: 30, split_no: 2 }),
      line({ unit_price: 50, split_no: '2' }),
      line({ unit_price: 70, split_no: 2, status: 'void' })
    ];
    expect(orderTotals(order(), lines, split).gross).toBe(gross);
  });

  it('takes the discount after comps and the service after the discount', () => {
    const t = orderTotals(order({ discount_pct: 50, service_charge_pct: 10 }), [
      line({ unit_price: 100 }),
      line({ unit_price: 100, is_comp: 1 })
    ]);
    expect(t).toEqual({ gross: 200, comp: 100, discount: 50, service: 5, net: 55 });
  });
});

describe('splitNumbers', () => {
  it.each([
    ['numeric order, not text order', [10, 2, 1, 2], [1, 2, 10]],
    ['missing or zero count as 1', [null, 0, 3], [1, 3]],
    ['no lines', [], []]
  ])('%s', (_name, splits, expected) => {
    expect(splitNumbers((splits as unknown[]).map((s) => line({ split_no: s })))).toEqual(expected);
  });

  it('leaves out void lines', () => {
    expect(splitNumbers([line({ split_no: 1 }), line({ split_no: 4, status: 'void' })])).toEqual([1]);
  });
});

describe('modifierNames', () => {
  it.each([
    ['two named modifiers', '[{"id":1,"name":"Extra cheese","price":1},{"id":2,"name":"No onion","price":0}]', 'Extra cheese, No onion'],
    ['plain texts', '["Rare","No salt"]', 'Rare, No salt'],
    ['an empty list', '[]', ''],
    ['not JSON', 'cheese', ''],
    ['not a list', '{"name":"Rare"}', ''],
    ['empty', '', ''],
    ['missing', null, '']
  ])('%s', (_name, json, text) => {
    expect(modifierNames(json)).toBe(text);
  });
});

describe('minutesSince', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T12:00:00Z') });
  });

  it.each([
    ['the server clock is UTC', 0, '2026-03-01 11:45:00', 15],
    ['the server clock is ahead of UTC', 19_800, '2026-03-01 17:15:00', 15],
    ['half a minute rounds up', 0, '2026-03-01 11:59:30', 1],
    ['a time in the future is 0', 0, '2026-03-01 12:10:00', 0],
    ['no time is 0', 0, null, 0]
  ])('%s', (_name, offset, text, minutes) => {
    appStore.boot = { db_utc_offset: offset };
    expect(minutesSince(text)).toBe(minutes);
  });
});

describe('restaurantVocab', () => {
  it.each([
    ['no bootstrap', null],
    ['no restaurant vocabulary', { vocab: { wakeup: {} } }],
    ['a restaurant vocabulary that is not an object', { vocab: { restaurant: ['x'] } }]
  ])('with %s gives the defaults', (_name, boot) => {
    appStore.boot = boot;
    expect(restaurantVocab.tenders).toEqual([{ key: 'cash', label: 'Cash' }]);
    expect(restaurantVocab.discountLimit).toBe(10);
    expect(restaurantVocab.tableType('dine_in')).toBe(true);
    expect(restaurantVocab.tableType('takeaway')).toBe(false);
    expect(restaurantVocab.manager).toBe(false);
    expect(restaurantVocab.orderTypes).toEqual([]);
    expect(restaurantVocab.settlements).toEqual([]);
  });

  it('reads the current bootstrap at each call', () => {
    appStore.boot = {
      vocab: {
        restaurant: {
          is_manager: true,
          discount_limit: '15',
          table_order_types: ['dine_in', 'room_service'],
          tenders: [{ key: 'card', label: 'Card' }]
        }
      }
    };
    expect(restaurantVocab.manager).toBe(true);
    expect(restaurantVocab.discountLimit).toBe(15);
    expect(restaurantVocab.tableType('room_service')).toBe(true);
    expect(restaurantVocab.tenders).toEqual([{ key: 'card', label: 'Card' }]);
    appStore.boot = { vocab: { restaurant: { is_manager: 'yes' } } };
    expect(restaurantVocab.manager).toBe(false);
    expect(restaurantVocab.tenders).toEqual([{ key: 'cash', label: 'Cash' }]);
  });
});

describe('labelOf', () => {
  const list = [
    { key: 'pay', label: 'Pay now' },
    { key: 'pay', label: 'Second' },
    { key: 'room', label: 'Charge to room' }
  ];
  it.each([
    [list, 'pay', 'Pay now'],
    [list, 'room', 'Charge to room'],
    [list, 'house', 'house'],
    [[], 'house', 'house'],
    [null, 'x', 'x']
  ])('finds %j %s as %s', (l, key, label) => {
    expect(labelOf(l, key)).toBe(label);
  });
});
