// A workspace for Home's component tests: a bootstrap naming the tables and
// actions a case wants, and rows for every card, dated on the PC's today.

type RowOver = Record<string, unknown>;
let next = 1;

const pad = (n: number) => String(n).padStart(2, '0');
export function localDay(days = 0): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
export const TODAY = localDay(0);

export const PRESENCE = [
  { state: 'available', label: 'Available', colour: '#2e9d5b' },
  { state: 'busy', label: 'Busy', colour: '#d9534f' },
  { state: 'away', label: 'Away', colour: '#f0ad4e' }
];

export function homeBoot(tables: string[], actions: string[] = [], over: RowOver = {}): RowOver {
  return {
    user: { id: 11, display_name: 'Maria Costa', email: 'maria@example.test', extension: '204' },
    business: { name: 'Hotel Aurora', domain: 'aurora' },
    locale: { currency: 'EUR' },
    db_utc_offset: -new Date().getTimezoneOffset() * 60,
    presence_states: PRESENCE,
    tables: Object.fromEntries(tables.map((t) => [t, true])),
    actions: Object.fromEntries(actions.map((a) => [a, true])),
    vocab: {
      room_statuses: [
        { key: 'ready', label: 'Ready', tone: 'success' },
        { key: 'occupied', label: 'Occupied', tone: 'primary' },
        { key: 'dirty', label: 'Dirty', tone: 'warning' }
      ],
      restaurant: {
        order_types: [
          { key: 'dine_in', label: 'Dine in' },
          { key: 'takeaway', label: 'Takeaway' }
        ],
        table_order_types: ['dine_in']
      }
    },
    ...over
  };
}

const id = (over: RowOver, base: number) => (over.id as number) ?? base + next++;
const row = (base: number, over: RowOver, fields: RowOver): RowOver => {
  const n = id(over, base);
  return { _rid: String(n), _pending: 0, id: n, ...fields, ...over };
};

export const room = (over: RowOver = {}) => row(100, over, { room_number: String(100 + next), status: 'ready', is_active: 1 });
export const stay = (over: RowOver = {}) =>
  row(500, over, { status: 'in_house', adults: 2, children: 0, expected_checkout: localDay(3) });
export const order = (over: RowOver = {}) =>
  row(700, over, { status: 'open', order_type: 'dine_in', table_id: null, covers: 2, business_date: TODAY, opened_at: `${TODAY} 09:10:00` });
export const call = (over: RowOver = {}) =>
  row(900, over, { start_time: `${TODAY} 09:30:00`, status_code: 200, duration: 120 });
export const colleague = (over: RowOver = {}) =>
  row(20, over, { display_name: 'Colleague', admin_status: 'active', presence_status: 'available', status_message: '' });
export const payment = (over: RowOver = {}) =>
  row(3000, over, { amount: 50, method: 'cash', business_date: TODAY, received_at: `${TODAY} 09:00:00` });

/** A day with a little of everything, and the tables that hold it. */
export function busyDay(): Record<string, RowOver[]> {
  const rooms = [room({ status: 'occupied' }), room({ status: 'occupied' }), room({ status: 'dirty' }), room()];
  return {
    hotel_rooms: rooms,
    hotel_stays: [stay({ room_id: rooms[0].id, adults: 2, children: 1 }), stay({ room_id: rooms[1].id, adults: 1, expected_checkout: TODAY })],
    hotel_reservations: [row(400, {}, { status: 'confirmed', checkin_date: TODAY, rooms: 2 })],
    restaurant_orders: [order({ table_id: 3 }), order({ order_type: 'takeaway' })],
    restaurant_order_lines: [row(800, {}, { status: 'ready' }), row(800, {}, { status: 'sent' })],
    restaurant_tables: [row(60, {}, { is_active: 1 }), row(60, {}, { is_active: 1 })],
    calls: [call(), call({ status_code: 486, duration: 0, start_time: `${TODAY} 10:05:00` })],
    directory: [colleague({ id: 11, presence_status: 'available', status_message: 'At the desk' }), colleague({ presence_status: 'busy' })],
    acct_payments: [payment(), payment({ method: 'card', amount: 80.5 })]
  };
}
