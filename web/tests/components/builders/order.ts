// Rows of an order for the order screen's component tests: an outlet with
// tables, a small menu with one dish that needs a choice, an order and lines.
type Row = Record<string, unknown>;

let next = 100;

export const outlet = (over: Row = {}): Row => ({ _rid: '41', _pending: 0, id: 41, name: 'Aurora Bistro', service_charge_pct: 10, ...over });

export const table = (label: string, over: Row = {}): Row => {
  const id = next++;
  return { _rid: String(id), _pending: 0, id, outlet_id: 41, label, is_active: 1, sort_order: id, ...over };
};

export const dish = (name: string, price: number, over: Row = {}): Row => {
  const id = next++;
  return { _rid: String(id), _pending: 0, id, item_id: id, outlet_id: 41, name, price, section: 'Mains', section_sort: 1, is_available: 1, is_veg: 0, is_hidden: 0, modifier_groups: '', ...over };
};

export const order = (over: Row = {}): Row => ({
  _rid: '1100',
  _pending: 0,
  id: 1100,
  outlet_id: 41,
  table_id: null,
  order_type: 'dine_in',
  order_no: 'B-118',
  covers: 2,
  status: 'open',
  discount_pct: 0,
  service_charge_pct: 0,
  ...over
});

export const line = (name: string, unitPrice: number, over: Row = {}): Row => {
  const id = next++;
  return { _rid: String(id), _pending: 0, id, order_id: 1100, item_id: 1, name, qty: 1, unit_price: unitPrice, status: 'served', split_no: 1, is_comp: 0, modifiers_json: null, added_at: '2026-01-01 12:00:00', ...over };
};

export const bill = (over: Row = {}): Row => {
  const id = next++;
  return { _rid: String(id), _pending: 0, id, order_id: 1100, split_no: 1, status: 'issued', number: 'INV-2041', subtotal: 0, tax_total: 0, total: 0, paid_total: 0, balance: 0, currency: null, ...over };
};

export const restaurantVocab = (over: Row = {}): Row => ({
  is_manager: true,
  order_types: [{ key: 'dine_in', label: 'Table' }, { key: 'takeaway', label: 'Takeaway' }],
  settlements: [{ key: 'pay', label: 'Pay now' }, { key: 'house', label: 'House' }],
  tenders: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }],
  line_statuses: [{ key: 'sent', label: 'Sent' }, { key: 'served', label: 'Served' }],
  discount_reasons: [{ key: 'regular', label: 'Regular guest' }],
  void_reasons: [{ key: 'mistake', label: 'Entered by mistake' }],
  comp_reasons: [{ key: 'wait', label: 'Long wait' }],
  discount_limit: 10,
  ...over
});
