// The kitchen ticket and the bill as 72 mm receipt slips, built as markup
// from the rows of the moment. Every value from a row or the bootstrap is
// escaped on the way in, so a dish called "<b>" prints as those characters.
import type { Row } from '$lib/api';
import { formatMoney } from '$lib/money';
import { modifierNames, orderTotals } from '$lib/restaurant/restaurant_kit';
import { appStore } from '$lib/stores/app.svelte';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** A value as markup text: & < > " escaped, the apostrophe kept, nothing for a missing value. */
export function esc(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

const line = (text: string, cls = '') => `<div${cls ? ` class="${cls}"` : ''}>${text}</div>`;
const row = (left: string, right: string, cls = '') =>
  `<tr${cls ? ` class="${cls}"` : ''}><td>${left}</td><td class="r">${right}</td></tr>`;
const RULE = '<hr>';

export interface SlipOrder {
  order: Row;
  outlet: Row | null | undefined;
  tableLabel: string;
  lines: readonly Row[];
  /** The header's time; the caller's clock by default. */
  printedAt?: Date;
}

function orderLineText(order: Row, tableLabel: string): string {
  const table = tableLabel ? `Table ${esc(tableLabel)} · ` : '';
  const no = order.order_no ? `Order #${esc(order.order_no)}` : 'Order (number on sync)';
  return table + no;
}

export function slipHeader(s: SlipOrder): string {
  return [
    line(esc(appStore.boot?.business?.name), 'c b'),
    line(esc(s.outlet?.name), 'c'),
    line(orderLineText(s.order, s.tableLabel)),
    line(esc((s.printedAt ?? new Date()).toLocaleString())),
    RULE
  ].join('');
}

export function kitchenTicketMarkup(s: SlipOrder): string {
  const items = s.lines
    .map((l) => {
      const mods = modifierNames(l.modifiers_json);
      return (
        line(`${esc(l.qty)} × ${esc(l.name)}`, 'b') +
        (mods ? line(esc(mods), 'i') : '') +
        (l.note ? line(`* ${esc(l.note)}`, 'i') : '')
      );
    })
    .join('');
  return (
    '<div class="slip">' +
    line('KITCHEN TICKET', 'c b big') +
    slipHeader(s) +
    items +
    RULE +
    line('Sent without connection — KOT number on sync', 'c') +
    '</div>'
  );
}

function money(amount: unknown, currency?: string | null): string {
  return esc(formatMoney(Number(amount ?? 0), currency));
}

export function billMarkup(s: SlipOrder, bill: Row | null | undefined): string {
  const title = bill && bill.number ? `TAX INVOICE ${esc(bill.number)}` : 'PROVISIONAL BILL';
  const lines = s.lines.filter((l) => l.status !== 'void');
  const items = lines
    .map((l) =>
      row(`${esc(l.qty)} × ${esc(l.name)}${Number(l.is_comp) ? ' (comp)' : ''}`, money(Number(l.qty) * Number(l.unit_price)))
    )
    .join('');
  let totals = '';
  if (bill) {
    const cur = bill.currency ? String(bill.currency) : null;
    totals += row('Subtotal', money(bill.subtotal, cur));
    totals += row('Tax', money(bill.tax_total, cur));
    totals += row('Total', money(bill.total, cur), 'b');
    if (Number(bill.paid_total) > 0) {
      totals += row('Paid', money(bill.paid_total, cur));
      totals += row('Balance', money(bill.balance, cur), 'b');
    }
  } else {
    const t = orderTotals(s.order, lines);
    if (t.discount !== 0) totals += row('Discount', `\u2212${money(t.discount)}`);
    if (t.service !== 0) totals += row('Service charge', money(t.service));
    totals += row('Estimate', money(t.net), 'b');
    totals += '<tr><td colspan="2" class="c">Taxes are added on the final bill</td></tr>';
  }
  return (
    '<div class="slip">' +
    line(title, 'c b big') +
    slipHeader(s) +
    `<table>${items}</table>` +
    RULE +
    `<table>${totals}</table>` +
    line('Thank you', 'c') +
    '</div>'
  );
}
