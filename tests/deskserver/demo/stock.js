// The demo's stock: two stores, items the server tracks and one it does not,
// items at and below their reorder level, what each store holds, the moves
// that brought it there, a posted count and a draft one. The actions follow
// the server's rules: an opening sets the average cost, wastage needs a
// reason, a transfer needs two different stores, a count starts with every
// tracked item's expected quantity, and posting a count books the variance
// against what is on hand at that moment, once. Every move with a value is
// booked in the ledger, so the day book and the trial balance show it.
'use strict';

const { at, day, rejected, live } = require('./common');
const { postEntry } = require('./ledger');

const COLUMNS = {
  stock_stores: ['id', 'name', 'is_default', 'is_active'],
  stock_inventory: ['id', 'item_name', 'category', 'track_stock', 'reorder_level', 'avg_cost', 'base_unit', 'uom', 'is_active'],
  // One row per item and store.
  stock_on_hand: ['id', 'inventory_id', 'store_id', 'on_hand'],
  stock_moves: ['id', 'inventory_id', 'store_id', 'kind', 'qty', 'unit_cost', 'value', 'ref_type', 'ref_id', 'note', 'business_date', 'created_at'],
  stock_counts: ['id', 'store_id', 'count_date', 'status', 'created_at', 'posted_at'],
  stock_count_lines: ['id', 'count_id', 'inventory_id', 'expected', 'counted'],
};

const vocab = {
  kinds: [
    { key: 'opening', label: 'Opening stock' },
    { key: 'purchase', label: 'Purchase' },
    { key: 'sale', label: 'Used in sales' },
    { key: 'wastage', label: 'Wastage' },
    { key: 'transfer_in', label: 'Moved in' },
    { key: 'transfer_out', label: 'Moved out' },
    { key: 'count_variance', label: 'Count difference' },
  ],
  categories: [
    { key: 'food', label: 'Food' },
    { key: 'beverage', label: 'Beverages' },
    { key: 'housekeeping', label: 'Housekeeping' },
    { key: 'amenities', label: 'Guest amenities' },
  ],
};

const MAIN = 7001;
const BAR = 7002;

// [id, name, category, tracked, reorder level, average cost, base unit, uom, {store: on hand today}]
// What each store holds today; the history of moves below leads there.
const ITEMS = [
  [7101, 'Arabica coffee beans', 'beverage', 1, 5, 18.4, 'kg', 'kg', { [MAIN]: 12, [BAR]: 3 }],
  [7102, 'Basmati rice', 'food', 1, 20, 2.15, 'kg', 'kg', { [MAIN]: 20 }],
  [7103, 'Olive oil (extra virgin)', 'food', 1, 10, 9.75, 'l', 'l', { [MAIN]: 4 }],
  [7104, 'House red wine', 'beverage', 1, 12, 6.9, 'bottle', 'bottle', { [MAIN]: 30, [BAR]: 18 }],
  [7105, 'Sparkling water', 'beverage', 1, 24, 0.55, null, 'bottle', { [MAIN]: 96, [BAR]: 40 }],
  [7106, 'Bath towels', 'housekeeping', 1, null, 7.2, 'piece', 'piece', { [MAIN]: 140 }],
  [7107, 'Shampoo sachets', 'amenities', 1, 200, 0.18, 'sachet', 'sachet', { [MAIN]: 850 }],
  [7108, 'Lemons', 'food', 1, 2, 3.1, 'kg', 'kg', { [BAR]: -1.5 }],
  [7109, 'Paper napkins', 'housekeeping', 0, null, 0.02, null, null, {}],
  [7110, 'Crème fraîche', 'food', 1, 3, 4.6, 'kg', 'kg', { [MAIN]: 6 }],
];

// The moves since the openings, [item, store, kind, qty, days ago, note]:
// six bottles taken to the bar, a tub gone off, last month's bar count.
const HISTORY = [
  [7104, MAIN, 'transfer_out', -6, 9, null],
  [7104, BAR, 'transfer_in', 6, 9, null],
  [7110, MAIN, 'wastage', -1, 3, 'Past its date'],
  [7101, BAR, 'count_variance', -0.5, 30, null],
];

const cents = (x) => Math.round(Number(x || 0) * 100);
const round2 = (x) => cents(x) / 100;
const round4 = (x) => Math.round(Number(x || 0) * 10000) / 10000;
const onHandId = (inventoryId, storeId) => Number(inventoryId) * 10000 + Number(storeId);

let loadIds = { move: 0, line: 0 };

function load(d, opts) {
  const scale = opts.scale;
  loadIds = { move: 700000, line: 760000 };
  d.add('stock_stores', { id: MAIN, name: 'Main store', is_default: 1, is_active: 1 });
  d.add('stock_stores', { id: BAR, name: 'Bar store', is_default: 0, is_active: 1 });
  d.add('stock_stores', { id: 7003, name: 'Old cellar', is_default: 0, is_active: 0 });
  const items = ITEMS.slice();
  // --demo-scale: a longer list of tracked items in the main store.
  for (let i = 0; i < (scale - 1) * 120; i++) {
    items.push([72000 + i, `Item ${String(i + 1).padStart(4, '0')}`, vocab.categories[i % 4].key, 1, 10, 1 + (i % 40) / 4, 'piece', 'piece', { [MAIN]: 10 + (i % 50) }]);
  }
  const later = (id, store) => HISTORY.filter(([i, s]) => i === id && s === Number(store)).reduce((t, m) => t + m[3], 0);
  for (const [id, name, category, tracked, reorder, cost, baseUnit, uom, held] of items) {
    d.add('stock_inventory', { id, item_name: name, category, track_stock: tracked, reorder_level: reorder, avg_cost: cost, base_unit: baseUnit, uom, is_active: 1 });
    for (const [store, qty] of Object.entries(held)) {
      // What brought it there: an opening some weeks ago, then the moves of the history.
      const opening = round4(qty - later(id, store));
      if (opening > 0) move(d, { inventory_id: id, store_id: Number(store), kind: 'opening', qty: opening, unit_cost: cost, business_date: day(-50), created_at: at(-50, '08:00') });
      else move(d, { inventory_id: id, store_id: Number(store), kind: 'sale', qty: opening, ref_type: 'order', business_date: day(-2), created_at: at(-2, '21:00') });
    }
  }
  d.add('stock_inventory', { id: 7199, item_name: 'Minibar peanuts (no longer stocked)', category: 'food', track_stock: 1, reorder_level: 5, avg_cost: 1.2, base_unit: 'bag', uom: 'bag', is_active: 0 });
  for (const [id, store, kind, qty, daysAgo, note] of HISTORY) {
    const item = d.find('stock_inventory', id);
    move(d, { inventory_id: id, store_id: store, kind, qty, unit_cost: kind === 'wastage' || kind === 'count_variance' ? item.avg_cost : undefined, ref_type: kind === 'count_variance' ? 'count' : 'manual', ref_id: kind === 'count_variance' ? 7501 : null, note: note || (kind === 'count_variance' ? `Count of ${day(-daysAgo)}` : null), business_date: day(-daysAgo), created_at: at(-daysAgo, '17:00') });
  }
  // On hand is what the moves add up to, in each store.
  for (const [key, qty] of heldByMoves(d)) {
    const [inventoryId, storeId] = key.split(':').map(Number);
    d.add('stock_on_hand', { id: onHandId(inventoryId, storeId), inventory_id: inventoryId, store_id: storeId, on_hand: qty });
  }

  // Last month's count of the bar, posted; this week's count of the main store, a draft.
  d.add('stock_counts', { id: 7501, store_id: BAR, count_date: day(-30), status: 'posted', created_at: at(-30, '23:00'), posted_at: at(-30, '23:40') });
  d.add('stock_count_lines', { id: 7601, count_id: 7501, inventory_id: 7101, expected: 3.5, counted: 3 });
  d.add('stock_count_lines', { id: 7602, count_id: 7501, inventory_id: 7104, expected: 12, counted: 12 });
  d.add('stock_counts', { id: 7502, store_id: MAIN, count_date: day(-1), status: 'draft', created_at: at(-1, '22:30'), posted_at: null });
  let lineId = 7610;
  for (const o of d.all('stock_on_hand').filter((r) => r.store_id === MAIN && r.inventory_id < 7200)) {
    d.add('stock_count_lines', { id: lineId++, count_id: 7502, inventory_id: o.inventory_id, expected: o.on_hand, counted: null });
  }
}

// Writes one move row (and, with a value, its ledger entry); returns the row.
// A move without a cost of its own is valued at the item's average cost, as
// the server values every move: the screen shows "…" only while it waits.
function move(d, m) {
  const item = d.find('stock_inventory', m.inventory_id);
  const unitCost = m.unit_cost ?? (item ? Number(item.avg_cost || 0) : null);
  const value = unitCost == null ? null : round2(m.qty * unitCost);
  const row = {
    id: live(d) ? d.serial() : loadIds.move++, inventory_id: m.inventory_id, store_id: m.store_id, kind: m.kind, qty: m.qty,
    unit_cost: unitCost, value, ref_type: m.ref_type || 'manual', ref_id: m.ref_id ?? null, note: m.note || null,
    business_date: m.business_date || (live(d) ? d.now().slice(0, 10) : day(0)), created_at: m.created_at || d.now(),
  };
  if (live(d)) d.put('stock_moves', row); else d.add('stock_moves', row);
  const against = { opening: '3000', wastage: '5400', count_variance: '5500' }[m.kind];
  if (against && value) {
    const amount = Math.abs(value);
    const stockUp = value > 0;
    postEntry(d, {
      business_date: row.business_date, voucher_kind: 'stock', source_type: 'stock_move', source_id: row.id,
      narration: `${vocab.kinds.find((k) => k.key === m.kind).label}: ${Math.abs(m.qty)} × item ${m.inventory_id}${m.note ? ` — ${m.note}` : ''}`,
      lines: stockUp ? [{ account: '1200', debit: amount }, { account: against, credit: amount }] : [{ account: against, debit: amount }, { account: '1200', credit: amount }],
    });
  }
  return row;
}

// The quantity of each item in each store ("item:store") that the moves add up to.
function heldByMoves(d) {
  const held = new Map();
  for (const m of d.all('stock_moves')) {
    const key = `${m.inventory_id}:${m.store_id}`;
    held.set(key, round4((held.get(key) || 0) + Number(m.qty)));
  }
  return held;
}

function onHand(d, inventoryId, storeId) {
  const row = d.find('stock_on_hand', onHandId(inventoryId, storeId));
  return row ? Number(row.on_hand) : 0;
}

function addOnHand(d, inventoryId, storeId, qty) {
  const next = round4(onHand(d, inventoryId, storeId) + qty);
  d.put('stock_on_hand', { id: onHandId(inventoryId, storeId), inventory_id: inventoryId, store_id: storeId, on_hand: next });
}

function storeOf(d, id) {
  const s = d.find('stock_stores', d.idOf(id));
  return s && s.is_active ? s : null;
}

// The tracked, active item the body names, or a refusal.
function itemOf(d, id) {
  const item = d.find('stock_inventory', d.idOf(id));
  if (!item || !item.is_active) return { refusal: rejected('That item is no longer stocked.', 'not_found') };
  if (!item.track_stock) return { refusal: rejected(`${item.item_name} is not tracked; switch tracking on for it on the web.`, 'conflict') };
  return { item };
}

function quantityOf(value) {
  const q = Number(value);
  return Number.isFinite(q) && q > 0 ? q : null;
}

function countOf(d, id) {
  const count = d.find('stock_counts', d.idOf(id));
  if (!count) return { refusal: rejected('That count sheet no longer exists.', 'not_found') };
  if (count.status !== 'draft') return { refusal: rejected('This count is already posted.', 'conflict') };
  return { count };
}

const handlers = {
  'stock.opening'(d, b) {
    const { item, refusal } = itemOf(d, b.inventory_id);
    if (refusal) return refusal;
    const store = storeOf(d, b.store_id);
    if (!store) return rejected('That store is closed or gone.', 'not_found');
    const qty = quantityOf(b.qty);
    if (qty == null) return rejected('Enter a quantity above zero.');
    const cost = Number(b.unit_cost);
    if (!Number.isFinite(cost) || cost < 0) return rejected('Opening stock needs a cost of zero or more.');
    // The average cost over everything held, the opening included.
    const held = d.all('stock_on_hand').filter((r) => r.inventory_id === item.id).reduce((s, r) => s + Math.max(0, Number(r.on_hand)), 0);
    const avg = held + qty > 0 ? round4((held * Number(item.avg_cost || 0) + qty * cost) / (held + qty)) : cost;
    move(d, { inventory_id: item.id, store_id: store.id, kind: 'opening', qty, unit_cost: cost });
    addOnHand(d, item.id, store.id, qty);
    d.put('stock_inventory', { ...item, avg_cost: avg });
  },
  'stock.wastage'(d, b) {
    const { item, refusal } = itemOf(d, b.inventory_id);
    if (refusal) return refusal;
    const store = storeOf(d, b.store_id);
    if (!store) return rejected('That store is closed or gone.', 'not_found');
    const qty = quantityOf(b.qty);
    if (qty == null) return rejected('Enter a quantity above zero.');
    const reason = String(b.reason ?? '').trim();
    if (!reason) return rejected('Wastage needs a reason.');
    move(d, { inventory_id: item.id, store_id: store.id, kind: 'wastage', qty: -qty, unit_cost: Number(item.avg_cost || 0), note: reason });
    addOnHand(d, item.id, store.id, -qty);
  },
  'stock.transfer'(d, b) {
    const { item, refusal } = itemOf(d, b.inventory_id);
    if (refusal) return refusal;
    const from = storeOf(d, b.from_store);
    const to = storeOf(d, b.to_store);
    if (!from || !to) return rejected('That store is closed or gone.', 'not_found');
    if (from.id === to.id) return rejected('Pick two different stores.');
    const qty = quantityOf(b.qty);
    if (qty == null) return rejected('Enter a quantity above zero.');
    move(d, { inventory_id: item.id, store_id: from.id, kind: 'transfer_out', qty: -qty });
    move(d, { inventory_id: item.id, store_id: to.id, kind: 'transfer_in', qty });
    addOnHand(d, item.id, from.id, -qty);
    addOnHand(d, item.id, to.id, qty);
  },
  'stock.count_start'(d, b, ids) {
    const store = storeOf(d, b.store_id);
    if (!store) return rejected('That store is closed or gone.', 'not_found');
    const id = d.nextId(ids, b.ref);
    const today = d.now().slice(0, 10);
    d.put('stock_counts', { id, store_id: store.id, count_date: today, status: 'draft', created_at: d.now(), posted_at: null });
    for (const item of d.all('stock_inventory').filter((i) => i.is_active && i.track_stock)) {
      d.put('stock_count_lines', { id: d.serial(), count_id: id, inventory_id: item.id, expected: onHand(d, item.id, store.id), counted: null });
    }
  },
  'stock.count_save'(d, b) {
    const { count, refusal } = countOf(d, b.count_id);
    if (refusal) return refusal;
    const counted = b.counted && typeof b.counted === 'object' && !Array.isArray(b.counted) ? b.counted : {};
    const lines = d.all('stock_count_lines').filter((l) => l.count_id === count.id);
    const updates = [];
    for (const [inventoryId, value] of Object.entries(counted)) {
      const q = Number(value);
      if (value === null || value === '' || !Number.isFinite(q)) return rejected('A counted quantity must be a number.');
      if (q < 0) return rejected('A counted quantity cannot be below zero.');
      const line = lines.find((l) => String(l.inventory_id) === inventoryId);
      if (!line) return rejected(`Item ${inventoryId} is not on this count sheet.`, 'not_found');
      updates.push({ ...line, counted: q });
    }
    if (updates.length === 0) return rejected('Type at least one counted quantity.');
    for (const u of updates) d.put('stock_count_lines', u);
  },
  'stock.count_post'(d, b) {
    const { count, refusal } = countOf(d, b.count_id);
    if (refusal) return refusal;
    const lines = d.all('stock_count_lines').filter((l) => l.count_id === count.id && l.counted != null);
    if (lines.length === 0) return rejected('Nothing on this sheet was counted yet.');
    for (const line of lines) {
      const item = d.find('stock_inventory', line.inventory_id);
      const variance = round4(Number(line.counted) - onHand(d, line.inventory_id, count.store_id));
      if (!item || variance === 0) continue;
      move(d, { inventory_id: item.id, store_id: count.store_id, kind: 'count_variance', qty: variance, unit_cost: Number(item.avg_cost || 0), ref_type: 'count', ref_id: count.id, note: `Count of ${count.count_date}` });
      addOnHand(d, item.id, count.store_id, variance);
    }
    d.put('stock_counts', { ...count, status: 'posted', posted_at: d.now() });
  },
};

// Posting books money against what is on hand now: only while connected.
const actions = { 'stock.opening': true, 'stock.wastage': true, 'stock.transfer': true, 'stock.count_start': true, 'stock.count_save': true, 'stock.count_post': false };

function bootstrap() { return { vocab: { stock: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, onHandId };
