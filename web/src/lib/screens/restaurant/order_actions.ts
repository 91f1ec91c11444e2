// Every change the order screen makes, as an operation: the action, the body
// the server reads, the label on the Changes screen and the patches that show
// it at once in the mirror. Bodies name rows with `refOf` (a row made offline
// is named by its local id) and patches address rows by `_rid`.
import type { Patch, Row } from '$lib/api';
import { idOf, refOf } from '$lib/live_query.svelte';
import { serverNow } from '$lib/format';
import { splitNumbers } from '$lib/restaurant/restaurant_kit';
import type { ChosenModifier } from './order_menu';

export interface OrderOp {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
}

const LINES = 'restaurant_order_lines';
const ORDERS = 'restaurant_orders';

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

function linePatch(line: Row, values: Record<string, unknown>): Patch {
  return { key: LINES, row_id: String(line._rid), values };
}

function orderPatch(order: Row, values: Record<string, unknown>): Patch {
  return { key: ORDERS, row_id: String(order._rid), values };
}

export function newLineRef(): string {
  return `local:${crypto.randomUUID()}`;
}

/** A new line of one dish, priced with its chosen modifiers. */
export function addLineOp(input: {
  title: string;
  order: Row;
  dish: Row;
  ref: string;
  modifierIds: unknown[];
  modifiers: ChosenModifier[];
  extraCents: number;
  userId: unknown;
}): OrderOp {
  const { order, dish, ref } = input;
  const unitPrice = (Math.round(num(dish.price) * 100) + input.extraCents) / 100;
  return {
    action: 'order.add_lines',
    body: { order_id: refOf(order), lines: [{ ref, item_id: dish.item_id, qty: 1, modifier_ids: input.modifierIds }] },
    label: `${input.title}: + ${dish.name}`,
    patches: [
      {
        key: LINES,
        row_id: ref,
        values: {
          order_id: idOf(order),
          item_id: dish.item_id,
          name: dish.name,
          unit_price: unitPrice,
          qty: 1,
          status: 'new',
          split_no: 1,
          course: 1,
          is_comp: 0,
          added_at: serverNow(),
          added_by: input.userId ?? null,
          modifiers_json: input.modifiers.length ? JSON.stringify(input.modifiers) : null
        }
      }
    ]
  };
}

/** + or − on an unsent line: a new quantity, or the line removed when it falls to 0. */
export function stepLineOp(title: string, line: Row, step: number): OrderOp {
  const qty = num(line.qty) + step;
  if (qty <= 0) {
    return {
      action: 'order.remove_line',
      body: { line_id: refOf(line) },
      label: `${title}: − ${line.name}`,
      patches: [{ key: LINES, row_id: String(line._rid), delete: true }]
    };
  }
  return {
    action: 'order.update_line',
    body: { line_id: refOf(line), qty },
    label: `${title}: ${line.name} × ${qty}`,
    patches: [linePatch(line, { qty })]
  };
}

export function sendOp(title: string, order: Row, unsent: readonly Row[]): OrderOp {
  const now = serverNow();
  return {
    action: 'order.send',
    body: { order_id: refOf(order) },
    label: `${title}: send ${unsent.length} to the kitchen`,
    patches: unsent.map((l) => linePatch(l, { status: 'sent', sent_at: now }))
  };
}

export function voidLinesOp(title: string, order: Row, lines: readonly Row[], reason: string): OrderOp {
  return {
    action: 'order.void_lines',
    body: { order_id: refOf(order), line_ids: lines.map(refOf), reason },
    label: `${title}: cancel ${lines.length} item(s)`,
    patches: lines.map((l) => linePatch(l, { status: 'void', void_reason: reason }))
  };
}

export function serveOp(title: string, lines: readonly Row[]): OrderOp {
  const now = serverNow();
  return {
    action: 'order.serve',
    body: { line_ids: lines.map(refOf) },
    label: `${title}: served`,
    patches: lines.map((l) => linePatch(l, { status: 'served', served_at: now }))
  };
}

export function compOp(title: string, line: Row, on: boolean, reason: string): OrderOp {
  return {
    action: 'order.comp',
    body: { line_id: refOf(line), reason, on },
    label: `${title}: ${on ? 'complimentary' : 'charge again'} ${line.name}`,
    patches: [linePatch(line, { is_comp: on ? 1 : 0, comp_reason: on ? reason : null })]
  };
}

/** The selected lines moved to a bill of their own, numbered after the highest in use. */
export function splitOp(title: string, order: Row, allLines: readonly Row[], selected: readonly Row[]): OrderOp {
  const next = Math.max(1, ...splitNumbers(allLines)) + 1;
  return {
    action: 'order.split',
    body: { order_id: refOf(order), line_ids: selected.map(refOf), split_no: next },
    label: `${title}: move to bill ${next}`,
    patches: selected.map((l) => linePatch(l, { split_no: next }))
  };
}

/** Why a discount cannot be applied; empty when it can. */
export function discountError(pct: number, reason: string, manager: boolean, limit: number): string {
  if (!Number.isFinite(pct) || pct < 0 || pct > 100) return 'A discount is between 0 and 100%.';
  if (pct > 0 && !reason) return 'Choose why the discount is given.';
  if (!manager && pct > limit) return `Above ${limit}% needs a manager.`;
  return '';
}

export function discountOp(title: string, order: Row, pct: number, reason: string): OrderOp {
  return {
    action: 'order.discount',
    body: { order_id: refOf(order), pct, reason },
    label: `${title}: discount ${pct}%`,
    patches: [orderPatch(order, { discount_pct: pct, discount_reason: pct === 0 ? null : reason })]
  };
}

export function serviceChargeOp(title: string, order: Row, outlet: Row | null | undefined, on: boolean): OrderOp {
  return {
    action: 'order.service_charge',
    body: { order_id: refOf(order), on },
    label: `${title}: service charge ${on ? 'on' : 'off'}`,
    patches: [orderPatch(order, { service_charge_pct: on ? num(outlet?.service_charge_pct) : 0 })]
  };
}

export function moveTableOp(title: string, order: Row, table: Row): OrderOp {
  return {
    action: 'order.move_table',
    body: { order_id: refOf(order), table_id: table.id },
    label: `${title} → table ${table.label}`,
    patches: [orderPatch(order, { table_id: table.id, open_table_id: table.id })]
  };
}

export function setRoomOp(title: string, order: Row, stay: Row): OrderOp {
  return {
    action: 'order.set_room',
    body: { order_id: refOf(order), stay_id: stay.id },
    label: `${title}: room ${stay.room_number}`,
    patches: [orderPatch(order, { stay_id: stay.id, customer_name: stay.guest_name })]
  };
}

export function voidOrderOp(title: string, order: Row, reason: string): OrderOp {
  return {
    action: 'order.void',
    body: { order_id: refOf(order), reason },
    label: `${title}: cancel the order`,
    patches: [orderPatch(order, { status: 'void', void_reason: reason, open_table_id: null })]
  };
}

export function printBillOp(title: string, order: Row): OrderOp {
  return {
    action: 'bill.print',
    body: { order_id: refOf(order) },
    label: `${title}: print bill`,
    patches: [orderPatch(order, { status: 'billed', bill_printed_at: order.bill_printed_at || serverNow() })]
  };
}

/** The bill rows as "<id>:<total>" pairs, to see when the server's bill has arrived. */
export function billsKey(bills: readonly Row[]): string {
  return bills.map((b) => `${b.id}:${b.total}`).join(',');
}

export const BILL_WAIT_STEP_MS = 250;
export const BILL_WAIT_STEPS = 12;
