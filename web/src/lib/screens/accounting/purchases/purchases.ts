// The Purchases tab's rules: what it asks of the mirror, the figures of the
// shown bill, the checks of its forms and the operations it sends with their
// optimistic rows. The server posts the bill, splits the tax and keeps the
// books; the tab shows its own figures only until the server's rows arrive.
import type { QuerySpec, Row, VocabEntry } from '$lib/api';
import { cents, fromCents, num, purchasesVocab, round2, vocabLabel } from '$lib/accounting/acct_vocab';
import type { Op } from '$lib/accounting/doc_screen';
import { serverNow } from '$lib/format';
import { idOf, refOf } from '$lib/live_query.svelte';
import { formatMoney, parseAmount } from '$lib/money';
import { appStore } from '$lib/stores/app.svelte';

export type { Op };

export interface BillFilter {
  text: string;
  status: string;
}

export const IN_BOOKS = ['recorded', 'part_paid', 'paid'];

export function listSpec(f: BillFilter): QuerySpec {
  const spec: QuerySpec = {
    where: f.status ? [['status', '=', f.status]] : [],
    order: [
      ['created_at', 'desc'],
      ['id', 'desc']
    ],
    limit: 1500
  };
  if (f.text.trim() !== '') spec.search = { text: f.text, cols: ['vendor_ref', 'party_name', 'notes'] };
  return spec;
}

/** The id the bill's lines, payments and debit notes are filed under; -1 for none. */
export function billKey(bill: Row | null): unknown {
  return bill ? idOf(bill) : -1;
}

export const linesSpec = (bill: Row | null): QuerySpec => ({
  where: [['bill_id', '=', billKey(bill)]],
  order: [
    ['line_no', 'asc'],
    ['id', 'asc']
  ],
  limit: 500
});
export const paymentsSpec = (bill: Row | null): QuerySpec => ({
  where: [['bill_id', '=', billKey(bill)]],
  order: [['paid_at', 'asc']],
  limit: 200
});
export const debitNotesSpec = (bill: Row | null): QuerySpec => ({
  where: [
    ['against_bill_id', '=', billKey(bill)],
    ['status', 'in', IN_BOOKS]
  ],
  limit: 50
});

/** The expense accounts, from the chart when this user has it, else a query that finds nothing. */
export function expenseAccountsSource(hasAccounts: boolean): { table: string; spec: QuerySpec } {
  if (!hasAccounts) return { table: 'acct_bills', spec: { where: [['id', '=', -1]], limit: 1 } };
  return {
    table: 'acct_accounts',
    spec: {
      where: [
        ['type', '=', 'expense'],
        ['is_active', '=', 1]
      ],
      order: [['code', 'asc']],
      limit: 1000
    }
  };
}

export const stockItemsSpec = (): QuerySpec => ({ where: [['is_active', '=', 1]], order: [['item_name', 'asc']], limit: 5000 });

const text = (v: unknown) => (v == null ? '' : String(v));

export const billName = (bill: Row): string => text(bill.vendor_ref) || 'Bill';
export const isInBooks = (bill: Row): boolean => IN_BOOKS.includes(text(bill.status));
export const isDraft = (bill: Row): boolean => bill.status === 'draft';
export const kindLabel = (bill: Row): string => vocabLabel(purchasesVocab.kinds, bill.doc_kind);
export const statusLabel = (bill: Row): string => vocabLabel(purchasesVocab.statuses, bill.status);

export function debitNotesTotal(notes: Row[]): number {
  return fromCents(notes.reduce((c, n) => c + cents(n.total), 0));
}

export function stillOwed(bill: Row | null, debitNotes: number): number {
  if (!bill) return 0;
  return fromCents(cents(bill.total) - cents(bill.paid_total) - cents(debitNotes));
}

export function linesTotal(lines: Row[]): number {
  return fromCents(lines.reduce((c, l) => c + cents(l.line_total), 0));
}

export function accountName(accounts: Row[], code: unknown): string {
  const hit = accounts.find((a) => text(a.code) === text(code));
  return hit ? text(hit.name) : text(code);
}

/** "Pay" is offered for a bill in the books that still owes more than half a cent. */
export function canPayBill(bill: Row, owed: number): boolean {
  return isInBooks(bill) && bill.doc_kind === 'bill' && owed > 0.005;
}

function newRef(): string {
  return 'local:' + crypto.randomUUID();
}

function currency(): string | null {
  const c = appStore.boot?.locale?.currency;
  return typeof c === 'string' && c !== '' ? c : null;
}

export interface NewBillForm {
  partyId: string;
  partyName: string;
  vendorRef: string;
  vendorDate: string;
  dueDate: string;
  itcStatus: string;
  itcReason: string;
  notes: string;
}

export const emptyBill = (date: string): NewBillForm => ({
  partyId: '',
  partyName: '',
  vendorRef: '',
  vendorDate: date,
  dueDate: '',
  itcStatus: '',
  itcReason: '',
  notes: ''
});

export function saveOp(form: NewBillForm): Op | string {
  if (form.partyId === '') return 'Say which supplier this is from.';
  const vendorRef = form.vendorRef.trim();
  if (vendorRef === '') return "Enter the number printed on the supplier's bill.";
  if (form.itcStatus === '') return 'Say whether the tax on this bill can be claimed back.';
  const ref = newRef();
  const fields = {
    doc_kind: 'bill',
    party_id: Number(form.partyId),
    vendor_ref: vendorRef,
    vendor_date: form.vendorDate,
    due_date: form.dueDate,
    itc_status: form.itcStatus,
    itc_reason: form.itcStatus === 'ineligible' ? form.itcReason : '',
    notes: form.notes
  };
  const now = serverNow();
  return {
    action: 'purchase.save',
    body: { ref, fields },
    label: `New bill ${vendorRef} — ${form.partyName}`,
    patches: [
      {
        key: 'acct_bills',
        row_id: ref,
        values: {
          ...fields,
          party_name: form.partyName,
          received_date: form.vendorDate,
          due_date: fields.due_date === '' ? null : fields.due_date,
          itc_reason: fields.itc_reason === '' ? null : fields.itc_reason,
          status: 'draft',
          subtotal: 0,
          tax_total: 0,
          itc_total: 0,
          total: 0,
          paid_total: 0,
          currency: currency(),
          created_at: now,
          updated_at: now
        }
      }
    ]
  };
}

export interface BillLineForm {
  item: string;
  description: string;
  account: string;
  quantity: string;
  price: string;
  tax: string;
}

export const emptyBillLine = (account: string): BillLineForm => ({ item: '', description: '', account, quantity: '1', price: '', tax: '0' });

/** The form after choosing a stock item: its name, and its price and tax rate where the item has them. */
export function pickStock(form: BillLineForm, items: Row[]): BillLineForm {
  const item = items.find((i) => text(i.id) === form.item);
  if (!item) return form;
  return {
    ...form,
    description: text(item.item_name),
    price: item.default_price == null ? form.price : String(item.default_price),
    tax: item.default_gst_rate == null ? form.tax : String(num(item.default_gst_rate))
  };
}

export function lineFigures(form: BillLineForm): { quantity: number; price: number; tax: number; net: number; taxAmount: number; total: number } {
  const typed = num(form.quantity);
  const quantity = typed === 0 ? 1 : typed;
  const price = parseAmount(form.price) ?? 0;
  const tax = num(form.tax);
  const net = round2(quantity * price);
  const taxAmount = round2((net * tax) / 100);
  return { quantity, price, tax, net, taxAmount, total: round2(net + taxAmount) };
}

export function addLineOp(bill: Row, shownLines: number, form: BillLineForm, items: Row[]): Op | string {
  const description = form.description.trim();
  if (description === '') return 'Say what was bought.';
  if (form.account.trim() === '') return 'Choose the account this cost belongs to.';
  const f = lineFigures(form);
  const item = items.find((i) => text(i.id) === form.item) ?? null;
  const ref = newRef();
  const unit = item && item.uom != null && text(item.uom) !== '' ? text(item.uom) : 'each';
  const inventoryId = item ? item.id : null;
  const account = form.account.trim();
  return {
    action: 'purchase.add_line',
    body: {
      ref,
      bill_id: refOf(bill),
      inventory_id: inventoryId,
      description,
      expense_account: account,
      unit,
      quantity: f.quantity,
      unit_price: f.price,
      tax_percent: f.tax
    },
    label: `${billName(bill)}: + ${description}`,
    patches: [
      {
        key: 'acct_bill_lines',
        row_id: ref,
        values: {
          bill_id: idOf(bill),
          line_no: shownLines + 1,
          description,
          expense_account: account,
          unit,
          quantity: f.quantity,
          unit_price: f.price,
          discount: 0,
          tax_percent: f.tax,
          net_amount: f.net,
          tax_amount: f.taxAmount,
          line_total: f.total,
          inventory_id: inventoryId,
          created_at: serverNow()
        }
      }
    ]
  };
}

export function removeLineOp(bill: Row, line: Row): Op {
  return {
    action: 'purchase.remove_line',
    body: { bill_id: refOf(bill), line_id: refOf(line) },
    label: `${billName(bill)}: remove ${text(line.description)}`,
    patches: [{ key: 'acct_bill_lines', row_id: text(line._rid), delete: true }]
  };
}

export type DialogMode = 'record' | 'pay' | 'void' | 'discard';

export interface BillActionForm {
  paid: boolean;
  amount: string;
  method: string;
  reference: string;
  date: string;
  notes: string;
  reason: string;
}

/** The dialog's form as it opens: the bill's total for recording, what is still owed otherwise. */
export function actionForm(mode: DialogMode, bill: Row, shownLinesTotal: number, owed: number, date: string): BillActionForm {
  const start = mode === 'record' ? num(bill.total) || shownLinesTotal : owed;
  return { paid: false, amount: start > 0 ? start.toFixed(2) : '', method: 'bank', reference: '', date, notes: '', reason: '' };
}

function payment(form: BillActionForm) {
  return { amount: round2(parseAmount(form.amount) ?? 0), method: form.method, reference: form.reference, paid_at: form.date, notes: '' };
}

/**
 * Records the bill in the books, paid at once when the box is ticked. A
 * payment below the bill's total is a part payment, never "paid".
 */
export function recordOp(bill: Row, form: BillActionForm, shownLinesTotal: number): Op | string {
  const pay = form.paid ? payment(form) : null;
  if (pay && !(pay.amount > 0)) return 'Enter what was paid.';
  const values: Record<string, unknown> = { status: 'recorded', posted_at: serverNow() };
  if (pay) {
    const total = cents(num(bill.total) || shownLinesTotal);
    values.status = cents(pay.amount) >= total ? 'paid' : 'part_paid';
    values.paid_total = round2(pay.amount);
  }
  return {
    action: 'purchase.record',
    body: { bill_id: refOf(bill), pay },
    label: `${billName(bill)}: record${pay ? ' and pay' : ''}`,
    patches: [{ key: 'acct_bills', row_id: text(bill._rid), values }]
  };
}

export function payOp(bill: Row, form: BillActionForm, methods: VocabEntry[]): Op | string {
  const p = payment(form);
  if (!(p.amount > 0)) return 'Enter what was paid.';
  return {
    action: 'purchase.pay',
    body: { bill_id: refOf(bill), ...p },
    label: `${billName(bill)}: paid ${formatMoney(p.amount, text(bill.currency) || null)} ${vocabLabel(methods, p.method)}`,
    patches: [
      {
        key: 'acct_bill_payments',
        values: {
          bill_id: idOf(bill),
          party_id: bill.party_id ?? null,
          method: p.method,
          amount: p.amount,
          paid_at: `${p.paid_at} 00:00:00`,
          business_date: p.paid_at,
          reference: p.reference === '' ? null : p.reference,
          created_at: serverNow()
        }
      },
      { key: 'acct_bills', row_id: text(bill._rid), values: { paid_total: round2(num(bill.paid_total) + p.amount) } }
    ]
  };
}

export function voidOp(bill: Row, form: BillActionForm): Op | string {
  const reason = form.reason.trim();
  if (reason === '') return 'Say why it is void.';
  return { action: 'purchase.void', body: { bill_id: refOf(bill), reason }, label: `${billName(bill)}: void`, patches: [] };
}

export function discardOp(bill: Row): Op {
  return {
    action: 'purchase.discard',
    body: { bill_id: refOf(bill) },
    label: `${billName(bill)}: discard draft`,
    patches: [{ key: 'acct_bills', row_id: text(bill._rid), delete: true }]
  };
}

export function dialogOp(mode: DialogMode, bill: Row, form: BillActionForm, shownLinesTotal: number): Op | string {
  switch (mode) {
    case 'record':
      return recordOp(bill, form, shownLinesTotal);
    case 'pay':
      return payOp(bill, form, purchasesVocab.methods);
    case 'void':
      return voidOp(bill, form);
    case 'discard':
      return discardOp(bill);
  }
}

export function dialogHeading(mode: DialogMode, bill: Row): string {
  switch (mode) {
    case 'record':
      return `Record ${text(bill.vendor_ref)} in the books`;
    case 'pay':
      return `Pay ${text(bill.party_name)}`;
    case 'void':
      return `Void ${text(bill.vendor_ref)}`;
    case 'discard':
      return 'Discard this draft?';
  }
}
