// Opening a restaurant order: the waiter and in-house guest lists, the
// form's checks, and the `order.open` operation with the new order's row,
// made on this PC under a local id so dishes can be added before the server
// has numbered it.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { serverNow } from '$lib/format';
import { localDate } from '$lib/hotel_vocab.svelte';
import { labelOf, restaurantVocab } from '$lib/restaurant/restaurant_kit';

export const GUEST_CHOICES = [1, 2, 3, 4, 5, 6, 8, 10] as const;
export const OFFLINE_NOTE = 'Not connected: the order number is given when the connection returns.';

export const waitersSpec = (): QuerySpec => ({
  search: { text: 'waiter', cols: ['restaurant_role'] },
  order: [['display_name', 'asc']],
  limit: 300
});

/** In-house stays, or (without the table) a query that finds nothing. */
export function staysQuery(hasStays: boolean): { key: string; spec: QuerySpec } {
  if (!hasStays) return { key: 'restaurant_outlets', spec: { where: [['id', '=', -1]], limit: 1 } };
  return { key: 'hotel_stays', spec: { where: [['status', '=', 'in_house']], order: [['room_number', 'asc']], limit: 2_000 } };
}

export interface NewOrderForm {
  covers: number | string | null;
  waiter_user_id: string;
  customer_name: string;
  customer_phone: string;
  delivery_address: string;
  stay_id: string;
  notes: string;
}

export function emptyForm(): NewOrderForm {
  return { covers: 2, waiter_user_id: '', customer_name: '', customer_phone: '', delivery_address: '', stay_id: '', notes: '' };
}

/** The signed-in user's id when the user is among the waiters, else ''. */
export function preselectedWaiter(waiters: readonly Row[], userId: unknown): string {
  if (userId == null) return '';
  return waiters.some((w) => String(w.id) === String(userId)) ? String(userId) : '';
}

/** Whether the form asks for the number of guests. */
export const asksGuests = (orderType: string, table: Row | null): boolean => !!table || orderType === 'dine_in';

export function newOrderError(orderType: string, form: NewOrderForm): string {
  if (orderType === 'room_service' && !form.stay_id) return 'Choose the guest\'s room.';
  if (orderType === 'delivery' && !form.delivery_address.trim()) return 'Where is it going?';
  return '';
}

export interface OpenInput {
  ref: string;
  outlet: Row;
  orderType: string;
  table: Row | null;
  form: NewOrderForm;
  stays: readonly Row[];
  userId: unknown;
}

export interface OpenOp {
  body: { ref: string; fields: Record<string, unknown> };
  label: string;
  patches: Patch[];
}

const text = (v: string): string | null => (v.trim() === '' ? null : v.trim());

export function openOrderOp({ ref, outlet, orderType, table, form, stays, userId }: OpenInput): OpenOp {
  const stay = form.stay_id ? (stays.find((s) => String(s.id) === form.stay_id) ?? null) : null;
  const guests = Math.trunc(Number(form.covers));
  const fields: Record<string, unknown> = {
    outlet_id: outlet.id,
    order_type: orderType,
    covers: table ? (Number.isFinite(guests) && guests > 0 ? guests : 1) : 1,
    waiter_user_id: form.waiter_user_id ? Number(form.waiter_user_id) : 0,
    notes: text(form.notes)
  };
  if (table) fields.table_id = table.id;
  if (orderType !== 'dine_in') {
    fields.customer_name = text(form.customer_name) ?? stay?.guest_name ?? null;
    fields.customer_phone = text(form.customer_phone) ?? stay?.guest_phone ?? null;
  }
  if (orderType === 'delivery') fields.delivery_address = form.delivery_address;
  if (stay) fields.stay_id = stay.id;

  const typeLabel = labelOf(restaurantVocab.orderTypes, orderType);
  const label = table
    ? `Table ${table.label}: new order`
    : typeLabel + (fields.customer_name ? ` — ${fields.customer_name}` : '');

  const values: Record<string, unknown> = {
    ...fields,
    table_id: table ? table.id : null,
    open_table_id: table ? table.id : null,
    status: 'open',
    order_no: null,
    business_date: localDate(),
    opened_at: serverNow(),
    opened_by: userId ?? null,
    discount_pct: 0,
    service_charge_pct: Number(outlet.service_charge_pct) || 0,
    customer_name: (fields.customer_name as string | null | undefined) ?? (orderType === 'dine_in' ? null : 'Walk-in')
  };
  return { body: { ref, fields }, label, patches: [{ key: 'restaurant_orders', row_id: ref, values }] };
}
