// The kitchen display's rules: one card per kitchen ticket of the open
// orders, oldest first, with the dishes still to cook or serve, and the
// operations that move them on. Lines sent while the server was away have
// no ticket yet and share one card per order until the server numbers them.
import type { QuerySpec, Row } from '$lib/api';
import { serverNow } from '$lib/format';
import { labelOf, restaurantVocab } from '$lib/restaurant/restaurant_kit';
import { refOf } from '$lib/live_query.svelte';
import { minutesAt, orderKey, type LinesOp } from './hub';

/** A ticket this old (minutes) or older is late. */
export const LATE_MINUTES = 20;
export const NOTHING_TEXT = 'Nothing in the kitchen.';

const ON_BOARD = ['sent', 'preparing', 'ready'];

export function kotsSpec(orders: readonly Row[]): QuerySpec {
  const ids = orders.map((o) => o.id).filter((id) => id != null);
  return { where: [['order_id', 'in', ids.length ? ids : [-1]], ['kind', '=', 'order']], limit: 5_000 };
}

export interface KitchenCard {
  key: string;
  order: Row;
  kot: Row | null;
  lines: Row[];
  /** The ticket's time, else its first line's sending time; '' when neither. */
  time: string;
}

export function kitchenCards(orders: readonly Row[], linesOf: (order: Row) => readonly Row[], kots: readonly Row[]): KitchenCard[] {
  const tickets = new Map(kots.map((k) => [String(k.id), k]));
  const cards: KitchenCard[] = [];
  for (const order of orders) {
    const groups = new Map<string, Row[]>();
    for (const l of linesOf(order)) {
      if (!ON_BOARD.includes(l.status)) continue;
      const k = l.kot_id == null || l.kot_id === '' ? '' : String(l.kot_id);
      const g = groups.get(k);
      if (g) g.push(l);
      else groups.set(k, [l]);
    }
    for (const [k, lines] of groups) {
      const kot = k ? (tickets.get(k) ?? null) : null;
      cards.push({
        key: `${orderKey(order)}:${k}`,
        order,
        kot,
        lines,
        time: String(kot?.created_at ?? lines[0].sent_at ?? '')
      });
    }
  }
  // Stable sort by time text; cards without a time first.
  return cards
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (a.c.time < b.c.time ? -1 : a.c.time > b.c.time ? 1 : a.i - b.i))
    .map((x) => x.c);
}

/**
 * The new cards with each card that did not change (same order, ticket,
 * time and line rows) replaced by its previous object, so that a change to
 * one dish redraws only its ticket.
 */
export function keepCards(previous: readonly KitchenCard[], next: KitchenCard[]): KitchenCard[] {
  if (previous.length === 0) return next;
  const before = new Map(previous.map((c) => [c.key, c]));
  return next.map((c) => {
    const old = before.get(c.key);
    const same =
      old !== undefined &&
      old.order === c.order &&
      old.kot === c.kot &&
      old.time === c.time &&
      old.lines.length === c.lines.length &&
      old.lines.every((l, i) => l === c.lines[i]);
    return same ? old : c;
  });
}

export function cardAge(card: KitchenCard, now: number): number {
  return minutesAt(card.time, now);
}

export const isLate = (minutes: number): boolean => minutes >= LATE_MINUTES;
export const isDone = (card: KitchenCard): boolean => card.lines.every((l) => l.status === 'ready');

export function ticketText(card: KitchenCard): string {
  return card.kot?.kot_no ? `KOT ${card.kot.kot_no}` : 'Not numbered yet';
}

export function kitchenOrderName(order: Row, tables: Map<string, Row>): string {
  if (order.table_id != null) return `Table ${tables.get(String(order.table_id))?.label ?? ''}`;
  return `${labelOf(restaurantVocab.orderTypes, String(order.order_type ?? ''))} #${order.order_no ?? '…'}`;
}

export type KitchenStep = 'preparing' | 'ready' | 'served';

/** The lines of the card that a button moves on. */
export function stepLines(card: KitchenCard, step: KitchenStep): Row[] {
  if (step === 'preparing') return card.lines.filter((l) => l.status === 'sent');
  if (step === 'ready') return card.lines.filter((l) => l.status !== 'ready');
  return card.lines.filter((l) => l.status === 'ready');
}

/** The operation behind a card's button; null when it concerns no line. */
export function kitchenOp(card: KitchenCard, step: KitchenStep, name: string): LinesOp | null {
  const lines = stepLines(card, step);
  if (!lines.length) return null;
  const at = serverNow();
  const values: Record<string, unknown> =
    step === 'preparing' ? { status: 'preparing' } : step === 'ready' ? { status: 'ready', ready_at: at } : { status: 'served', served_at: at };
  const body: Record<string, unknown> = { line_ids: lines.map(refOf) };
  if (step !== 'served') body.to = step;
  return {
    action: step === 'served' ? 'order.serve' : 'kitchen.bump',
    body,
    label: `${name}: ${step}`,
    patches: lines.map((l) => ({ key: 'restaurant_order_lines', row_id: String(l._rid), values: { ...values } }))
  };
}
