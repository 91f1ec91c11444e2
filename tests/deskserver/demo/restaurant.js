// The demo's restaurant hub: outlets with their areas and tables, the day's
// orders with their lines and kitchen tickets, and the server's rules for
// opening an order, sending it to the kitchen and serving it.
'use strict';

const { day, at, now, rejected, GUESTS } = require('./common');
const { localTime } = require('../server');

const COLUMNS = {
  restaurant_outlets: ['id', 'name', 'kind', 'service_charge_pct', 'is_active', 'sort_order'],
  restaurant_areas: ['id', 'outlet_id', 'name', 'sort_order', 'is_active'],
  restaurant_tables: ['id', 'outlet_id', 'label', 'seats', 'area_id', 'sort_order', 'is_active'],
  restaurant_kots: ['id', 'order_id', 'kot_no', 'created_at'],
  restaurant_orders: ['id', 'outlet_id', 'order_no', 'order_type', 'table_id', 'open_table_id', 'covers', 'waiter_user_id', 'customer_name', 'customer_phone', 'delivery_address', 'stay_id', 'status', 'settlement', 'business_date', 'opened_at', 'opened_by', 'closed_at', 'discount_pct', 'service_charge_pct', 'notes'],
  restaurant_order_lines: ['id', 'order_id', 'item_id', 'name', 'unit_price', 'qty', 'status', 'split_no', 'course', 'is_comp', 'settled_as', 'added_at', 'added_by', 'sent_at', 'ready_at', 'served_at', 'modifiers_json'],
};

const vocab = {
  is_manager: true,
  order_types: [{ key: 'dine_in', label: 'Table' }, { key: 'takeaway', label: 'Takeaway' }, { key: 'room_service', label: 'Room service' }, { key: 'delivery', label: 'Delivery' }],
  settlements: [{ key: 'pay', label: 'Pay now' }, { key: 'room', label: 'Charge to room' }, { key: 'house', label: 'House' }],
  tenders: [{ key: 'cash', label: 'Cash' }, { key: 'card', label: 'Card' }],
  line_statuses: [{ key: 'new', label: 'New' }, { key: 'sent', label: 'Sent' }, { key: 'preparing', label: 'Preparing' }, { key: 'ready', label: 'Ready' }, { key: 'served', label: 'Served' }],
  void_reasons: [{ key: 'mistake', label: 'Entered by mistake' }, { key: 'guest', label: 'Guest changed mind' }],
  discount_limit: 10,
  table_order_types: ['dine_in'],
};

function load(d) {
  d.add('restaurant_outlets', { id: 41, name: 'Aurora Bistro', kind: 'restaurant', service_charge_pct: 10, is_active: 1, sort_order: 1 });
  d.add('restaurant_outlets', { id: 42, name: 'Lobby Bar', kind: 'bar', service_charge_pct: 0, is_active: 1, sort_order: 2 });
  d.add('restaurant_areas', { id: 45, outlet_id: 41, name: 'Dining room', sort_order: 1, is_active: 1 });
  d.add('restaurant_areas', { id: 46, outlet_id: 41, name: 'Terrace', sort_order: 2, is_active: 1 });
  d.add('restaurant_areas', { id: 47, outlet_id: 42, name: 'Bar', sort_order: 1, is_active: 1 });
  for (let i = 1; i <= 8; i++) d.add('restaurant_tables', { id: 50 + i, outlet_id: 41, label: `T${i}`, seats: i <= 4 ? 2 : 4, area_id: i <= 5 ? 45 : 46, sort_order: i, is_active: 1 });
  for (let i = 1; i <= 3; i++) d.add('restaurant_tables', { id: 60 + i, outlet_id: 42, label: `B${i}`, seats: 2, area_id: 47, sort_order: i, is_active: 1 });
  d.add('restaurant_kots', { id: 1250, order_id: 1100, kot_no: 'K-311', created_at: at(0, '12:44') });
  d.add('restaurant_kots', { id: 1251, order_id: 1101, kot_no: 'K-312', created_at: at(0, '13:07') });
  d.add('restaurant_orders', { id: 1100, outlet_id: 41, order_no: 'B-118', order_type: 'dine_in', table_id: 52, open_table_id: 52, covers: 2, waiter_user_id: 11, status: 'open', business_date: day(0), opened_at: at(0, '12:40'), opened_by: 11, discount_pct: 0, service_charge_pct: 10 });
  d.add('restaurant_orders', { id: 1101, outlet_id: 41, order_no: 'B-119', order_type: 'room_service', customer_name: GUESTS[3][0], stay_id: 503, status: 'open', covers: 1, business_date: day(0), opened_at: at(0, '13:05'), opened_by: 11, discount_pct: 0, service_charge_pct: 10 });
  const line = (id, order, item, name, price, status, qty = 1) => d.add('restaurant_order_lines', { id, order_id: order, item_id: item, name, unit_price: price, qty, status, split_no: 1, course: 1, is_comp: 0, added_at: at(0, '12:42'), added_by: 11, sent_at: status !== 'new' ? at(0, '12:44') : null, modifiers_json: '[]' });
  line(1200, 1100, 71, 'Tomato soup', 7.5, 'served');
  line(1201, 1100, 73, 'Grilled sea bass', 24, 'preparing');
  line(1202, 1100, 78, 'House red (glass)', 6.5, 'served', 2);
  line(1203, 1101, 75, 'Beef burger', 17, 'sent');
}

function lineStatus(d, lineIds, status) {
  const stamp = { ready: 'ready_at', served: 'served_at' }[status];
  for (const v of Array.isArray(lineIds) ? lineIds : []) {
    const l = d.find('restaurant_order_lines', d.idOf(v));
    if (!l) continue;
    d.put('restaurant_order_lines', { ...l, status, ...(stamp ? { [stamp]: now() } : {}) });
  }
}

const handlers = {
  'order.open'(d, b, ids) {
    const f = b.fields || {};
    const outlet = d.find('restaurant_outlets', d.idOf(f.outlet_id));
    if (!outlet) return rejected('That outlet no longer exists.', 'not_found');
    const number = d.count('order_no', 119);
    d.put('restaurant_orders', { id: d.nextId(ids, b.ref), outlet_id: outlet.id, order_no: `B-${number}`, order_type: f.order_type || 'dine_in', table_id: f.table_id ?? null, open_table_id: f.table_id ?? null, covers: Number(f.covers) || 1, waiter_user_id: f.waiter_user_id || 11, customer_name: f.customer_name ?? null, customer_phone: f.customer_phone ?? null, delivery_address: f.delivery_address ?? null, stay_id: f.stay_id ?? null, status: 'open', business_date: localTime(new Date()).slice(0, 10), opened_at: now(), opened_by: 11, discount_pct: 0, service_charge_pct: outlet.service_charge_pct, notes: f.notes ?? null });
  },
  'order.send'(d, b) {
    const orderId = d.idOf(b.order_id);
    for (const l of d.all('restaurant_order_lines')) {
      if (l.order_id === orderId && l.status === 'new') d.put('restaurant_order_lines', { ...l, status: 'sent', sent_at: now() });
    }
  },
  'kitchen.bump'(d, b) { return lineStatus(d, b.line_ids, b.to === 'ready' ? 'ready' : 'preparing'); },
  'order.serve'(d, b) { return lineStatus(d, b.line_ids, 'served'); },
};

const actions = { 'order.open': true, 'order.send': true, 'order.serve': true, 'kitchen.bump': true };

function bootstrap() { return { vocab: { restaurant: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions };
