import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/stores/app.svelte';
import { countSaveOp, difference, isLow, listedItems, moveOp, openForm, qtyText, shownCount, stockValue, sumByItem, waitingText, type MoveForm, type Op } from './stock';

afterEach(() => {
  appStore.boot = null;
});

const stores = [
  { _rid: '1', id: 1, name: 'Main store' },
  { _rid: '2', id: 2, name: 'Bar store' }
];
const item = (over: Record<string, unknown> = {}) => ({ _rid: '10', id: 10, item_name: 'Lemons', track_stock: 1, reorder_level: 2, avg_cost: 3.1, base_unit: 'kg', uom: 'kg', ...over });

describe('on hand per store filter', () => {
  const rows = [
    { inventory_id: 10, store_id: 1, on_hand: 4 },
    { inventory_id: 10, store_id: 2, on_hand: '1.5' },
    { inventory_id: '11', store_id: 2, on_hand: -2 },
    { inventory_id: 11, store_id: '1', on_hand: 0.1 },
    { inventory_id: 11, store_id: 1, on_hand: 0.2 }
  ];
  it.each([
    ['', { '10': 5.5, '11': -1.7 }],
    ['1', { '10': 4, '11': 0.30000000000000004 }],
    ['2', { '10': 1.5, '11': -2 }],
    ['3', {}]
  ])('store %j', (store, want) => {
    expect(Object.fromEntries(sumByItem(rows, store, 'on_hand'))).toEqual(want);
  });

  it('values the listed items at average cost, rounded once; untracked only when asked', () => {
    const items = [item(), item({ _rid: '11', id: 11, item_name: 'Napkins', track_stock: 0, avg_cost: 0.015 })];
    const held = new Map([
      ['10', 5.5],
      ['11', 1000]
    ]);
    expect(listedItems(items, false).map((i) => i.id)).toEqual([10]);
    expect(stockValue(listedItems(items, false), held)).toBe(17.05);
    expect(stockValue(listedItems(items, true), held)).toBe(32.05);
  });

  it.each([
    [item(), 2, true],
    [item(), 1.9, true],
    [item(), 2.01, false],
    [item({ reorder_level: null }), -5, false],
    [item({ track_stock: 0 }), 0, false],
    [item({ track_stock: '1', reorder_level: '0' }), 0, true]
  ])('low: %o at %d is %s', (it_, held, low) => {
    expect(isLow(it_, held)).toBe(low);
  });

  it.each([
    [0, ''],
    [2, '+2 waiting'],
    [-1.255, '-1.25 waiting'],
    [-1.256, '-1.26 waiting'],
    // Moves that cancel out leave a float residue, which is nothing.
    [0.3 - 0.1 - 0.2, ''],
    [-0.1 - 0.2 + 0.3, ''],
    [2.7755575615628914e-17, ''],
    [0.004, ''],
    [0.005, '+0.01 waiting'],
    [1e21, '+1e+21 waiting']
  ])('waiting sum %s reads %j', (sum, want) => {
    expect(waitingText(sum)).toBe(want);
  });

  it('a waiting note sums the moves of the chosen store, float residue and all', () => {
    const moves = [
      { inventory_id: 10, store_id: 1, qty: 0.3 },
      { inventory_id: 10, store_id: 1, qty: -0.1 },
      { inventory_id: 10, store_id: 1, qty: -0.2 },
      { inventory_id: 10, store_id: 2, qty: -0.5 }
    ];
    expect(waitingText(sumByItem(moves, '1', 'qty').get('10')!)).toBe('');
    expect(waitingText(sumByItem(moves, '', 'qty').get('10')!)).toBe('-0.5 waiting');
  });

  it('move quantities carry a plus only when positive', () => {
    expect([qtyText(4, 'kg'), qtyText('-2', 'kg'), qtyText(0, ''), qtyText(2.7755575615628914e-17, 'kg')]).toEqual(['+4 kg', '-2 kg', '0', '0 kg']);
  });
});

describe('moves', () => {
  const form = (over: Partial<MoveForm> = {}): MoveForm => ({ ...openForm(item(), '', stores), ...over });

  it('the form starts on the filtered store (else the first) with the other store as the destination', () => {
    expect(openForm(item(), '', stores)).toEqual({ store: '1', to: '2', quantity: '', cost: '3.1', reason: '' });
    expect(openForm(item({ avg_cost: 0 }), '2', stores)).toEqual({ store: '2', to: '1', quantity: '', cost: '', reason: '' });
    expect(openForm(item(), '', [stores[0]]).to).toBe('');
  });

  it('a transfer takes from one store and gives to the other, never within one store', () => {
    const op = moveOp('transfer', item(), form({ quantity: '3' }), stores) as Op;
    expect(op.action).toBe('stock.transfer');
    expect(op.body).toEqual({ inventory_id: 10, from_store: 1, to_store: 2, qty: 3 });
    expect(op.label).toBe('Move 3 kg Lemons: Main store → Bar store');
    expect(op.patches.map((p) => [p.values!.store_id, p.values!.kind, p.values!.qty, p.values!.value])).toEqual([
      [1, 'transfer_out', -3, null],
      [2, 'transfer_in', 3, null]
    ]);
    expect(op.patches.every((p) => p.key === 'stock_moves' && p.row_id === undefined)).toBe(true);
    expect(moveOp('transfer', item(), form({ quantity: '3', to: '1' }), stores)).toBe('Pick two different stores.');
    expect(moveOp('transfer', item(), form({ quantity: '3', to: '' }), stores)).toBe('Pick two different stores.');
  });

  it('wastage lowers stock by the quantity, an opening raises it at its cost', () => {
    const waste = moveOp('wastage', item(), form({ quantity: '2', reason: ' Spoiled ' }), stores) as Op;
    expect(waste.body).toEqual({ inventory_id: 10, store_id: 1, qty: 2, reason: 'Spoiled' });
    expect(waste.patches[0].values).toMatchObject({ kind: 'wastage', qty: -2, unit_cost: null, value: null, note: 'Spoiled', ref_type: 'manual' });
    const opening = moveOp('opening', item(), form({ quantity: '1.5', cost: '2.335' }), stores) as Op;
    expect(opening.body).toEqual({ inventory_id: 10, store_id: 1, qty: 1.5, unit_cost: 2.335 });
    expect(opening.label).toBe('Opening 1.5 kg Lemons');
    expect(opening.patches[0].values).toMatchObject({ kind: 'opening', qty: 1.5, unit_cost: 2.335, value: 3.5, note: null });
    expect((moveOp('opening', item(), { ...form(), quantity: 2, cost: 0 }, stores) as Op).body).toMatchObject({ qty: 2, unit_cost: 0 });
  });

  it.each([
    ['wastage', { quantity: '' }, 'Enter a quantity.'],
    ['wastage', { quantity: '0' }, 'Enter a quantity.'],
    ['wastage', { quantity: '-2', reason: 'x' }, 'Enter a quantity.'],
    ['wastage', { quantity: 'abc', reason: 'x' }, 'Enter a quantity.'],
    ['wastage', { quantity: '1', reason: '   ' }, 'Wastage needs a reason.'],
    ['opening', { quantity: '1', cost: '' }, 'Opening stock needs a cost.'],
    ['opening', { quantity: '1', cost: '-1' }, 'Give the cost as a number of zero or more.'],
    // What a number input bound to the form gives: a number, or null once emptied.
    ['opening', { quantity: 1, cost: null }, 'Opening stock needs a cost.'],
    ['wastage', { quantity: null, reason: 'x' }, 'Enter a quantity.']
  ] as const)('%s with %o: %s', (mode, over, text) => {
    expect(moveOp(mode, item(), form(over), stores)).toBe(text);
  });
});

describe('count sheets', () => {
  const count = { _rid: '7502', id: 7502, status: 'draft' };
  const lines = [
    { _rid: '1', inventory_id: 10, expected: 4, counted: null },
    { _rid: '2', inventory_id: 11, expected: 2, counted: 1.5 }
  ];

  it('saves only the typed lines, as numbers', () => {
    const op = countSaveOp(count, lines, { '10': '3.5', '11': ' ' }, 'Main store') as Op;
    expect(op.body).toEqual({ count_id: 7502, counted: { '10': 3.5 } });
    expect(op.label).toBe('Count Main store: 1 item(s)');
    expect(op.patches).toEqual([{ key: 'stock_count_lines', row_id: '1', values: { counted: 3.5 } }]);
  });

  it.each([
    [{}, 'Type at least one counted quantity.'],
    [{ '10': '' }, 'Type at least one counted quantity.'],
    [{ '10': '-1' }, 'A counted quantity cannot be below zero.'],
    [{ '10': '2', '11': '-0.5' }, 'A counted quantity cannot be below zero.'],
    [{ '10': '2x' }, 'Give the counted quantity of each item as a number.']
  ])('typed %o: %s', (typed, text) => {
    expect(countSaveOp(count, lines, typed, 'Main store')).toBe(text);
  });

  it('a local count is named by reference; shown counts prefer what was typed', () => {
    const op = countSaveOp({ _rid: 'local:abc', id: null }, lines, { '10': '1' }, 'Bar') as Op;
    expect(op.body.count_id).toBe('@ref:local:abc');
    expect([shownCount(lines[1], {}), shownCount(lines[1], { '11': '7' }), shownCount(lines[1], { '11': '' })]).toEqual(['1.5', '7', '']);
  });

  // What the Counted and Difference columns show for a line.
  it.each([
    ['never counted: 0, short by all that was expected', { expected: 4, counted: null }, {}, '0', '-4'],
    ['never counted, nothing expected', { expected: 0, counted: null }, {}, '0', ''],
    ['counted as expected', { expected: 4, counted: 4 }, {}, '4', ''],
    ['counted short', { expected: 2, counted: 1.5 }, {}, '1.5', '-0.5'],
    ['typed over the stored count', { expected: 2, counted: 1.5 }, { '10': '3.25' }, '3.25', '1.25'],
    ['typed field emptied', { expected: 4, counted: 3 }, { '10': '' }, '', '-4'],
    ['a float residue is no difference', { expected: 0.3, counted: null }, { '10': String(0.1 + 0.2) }, String(0.1 + 0.2), ''],
    ['counted as a text', { expected: '2.5', counted: '2.75' }, {}, '2.75', '0.25']
  ])('%s', (_what, over, typed, shown, diff) => {
    const line = { _rid: '9', inventory_id: 10, ...over };
    expect(shownCount(line, typed)).toBe(shown);
    expect(difference(line, shownCount(line, typed))).toBe(diff);
  });
});
