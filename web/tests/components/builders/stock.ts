// Rows of the stock tables for the component tests, each with the columns
// the Stock screen reads and values a test overrides.
type Over = Record<string, unknown>;

let next = 500;
const nextId = () => next++;

export function store(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, name: 'Main store', is_default: 0, is_active: 1, ...over };
}

export function stockItem(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, item_name: 'Lemons', category: 'food', track_stock: 1, reorder_level: 2, avg_cost: 3.1, base_unit: 'kg', uom: 'kg', is_active: 1, ...over };
}

export function onHand(inventoryId: number, storeId: number, qty: number, over: Over = {}) {
  const id = inventoryId * 10000 + storeId;
  return { _rid: String(id), _pending: 0, id, inventory_id: inventoryId, store_id: storeId, on_hand: qty, ...over };
}

export function stockMove(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, inventory_id: 1, store_id: 1, kind: 'opening', qty: 1, unit_cost: 1, value: 1, ref_type: 'manual', note: null, business_date: '2031-01-10', created_at: '2031-01-10 09:00:00', ...over };
}

export function stockCount(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, store_id: 1, count_date: '2031-01-10', status: 'draft', created_at: '2031-01-10 22:00:00', posted_at: null, ...over };
}

export function countLine(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, count_id: 1, inventory_id: 1, expected: 0, counted: null, ...over };
}
