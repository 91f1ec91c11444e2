// Rows of the restaurant tables for screen tests, with the fields the hub,
// the kitchen and the new-order form read. Ids are unique per run.
type R = Record<string, unknown>;

let next = 1000;
const id = () => next++;

/** "YYYY-MM-DD HH:MM:SS" in UTC (the tests' server clock), `minutes` before now. */
export function minutesAgo(minutes: number, from = Date.now()): string {
  return new Date(from - minutes * 60_000).toISOString().slice(0, 19).replace('T', ' ');
}

export function restaurantBoot(extra: R = {}, tables: R = {}): R {
  return {
    user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
    db_utc_offset: 0,
    tables: {
      restaurant_outlets: true,
      restaurant_areas: true,
      restaurant_tables: true,
      restaurant_orders: true,
      restaurant_order_lines: true,
      restaurant_kots: true,
      restaurant_bills: true,
      directory: true,
      ...tables
    },
    actions: { 'order.open': true, 'order.serve': true, 'kitchen.bump': true },
    docs: { restaurant_report: true, document: true },
    vocab: {
      restaurant: {
        order_types: [
          { key: 'dine_in', label: 'Table' },
          { key: 'takeaway', label: 'Takeaway' },
          { key: 'room_service', label: 'Room service' },
          { key: 'delivery', label: 'Delivery' }
        ],
        line_statuses: [
          { key: 'sent', label: 'Sent' },
          { key: 'preparing', label: 'Preparing' },
          { key: 'ready', label: 'Ready' }
        ]
      }
    },
    ...extra
  };
}

export const outlet = (over: R = {}): R => {
  const i = id();
  return { _rid: String(i), _pending: 0, id: i, name: 'Aurora Bistro', service_charge_pct: 10, is_active: 1, sort_order: 1, ...over };
};

export const area = (outletId: unknown, over: R = {}): R => {
  const i = id();
  return { _rid: String(i), id: i, outlet_id: outletId, name: 'Dining room', sort_order: 1, is_active: 1, ...over };
};

export const table = (outletId: unknown, label: string, over: R = {}): R => {
  const i = id();
  return { _rid: String(i), _pending: 0, id: i, outlet_id: outletId, label, seats: 4, area_id: null, sort_order: 1, is_active: 1, ...over };
};

export const order = (outletId: unknown, over: R = {}): R => {
  const i = id();
  return {
    _rid: String(i),
    _pending: 0,
    id: i,
    outlet_id: outletId,
    order_no: `B-${i}`,
    order_type: 'dine_in',
    table_id: null,
    covers: 2,
    customer_name: null,
    status: 'open',
    business_date: '2031-01-01',
    opened_at: minutesAgo(5),
    discount_pct: 0,
    service_charge_pct: 0,
    ...over
  };
};

export const line = (orderId: unknown, status: string, over: R = {}): R => {
  const i = id();
  return { _rid: String(i), _pending: 0, id: i, order_id: orderId, name: 'Tomato soup', qty: 1, unit_price: 7.5, status, kot_id: null, sent_at: minutesAgo(5), modifiers_json: '', ...over };
};

export const kot = (orderId: unknown, over: R = {}): R => {
  const i = id();
  return { _rid: String(i), id: i, order_id: orderId, kot_no: `K-${i}`, kind: 'order', created_at: minutesAgo(5), ...over };
};

export const person = (over: R = {}): R => {
  const i = id();
  return { _rid: String(i), id: i, display_name: 'Tomás Ortega', restaurant_role: 'waiter', ...over };
};
