// The Invoices tab's rules: what it asks of the mirror, how a document's
// number, balance and waiting amount are worked out, the checks of its forms
// and the operations it sends with their optimistic rows. The server numbers
// documents and works out their tax; the tab only shows what it can know.
import type { QuerySpec, Row, VocabEntry } from '$lib/api';
import { accountingVocab, cents, fromCents, isPending, num, round2, vocabLabel } from '$lib/accounting/acct_vocab';
import type { Op } from '$lib/accounting/doc_screen';
import { serverNow } from '$lib/format';
import { idOf, isLocalRow, refOf } from '$lib/live_query.svelte';
import { formatMoney, parseAmount } from '$lib/money';
import { appStore } from '$lib/stores/app.svelte';

export type { Op };

export interface ListFilter {
  text: string;
  docType: string;
  status: string;
}

export function listSpec(f: ListFilter): QuerySpec {
  const where: QuerySpec['where'] = [];
  if (f.status) where.push(['status', '=', f.status]);
  if (f.docType) where.push(['doc_type', '=', f.docType]);
  const spec: QuerySpec = {
    where,
    order: [
      ['created_at', 'desc'],
      ['id', 'desc']
    ],
    limit: 1500
  };
  if (f.text.trim() !== '') spec.search = { text: f.text, cols: ['number', 'party_name'] };
  return spec;
}

/** Draft folios belong to the hotel side until they are issued; shown only when asked for. */
export function visibleDocs(rows: Row[], docType: string): Row[] {
  return docType === 'folio' ? rows : rows.filter((r) => !(r.doc_type === 'folio' && r.status === 'draft'));
}

/** The id the document's lines, payments and credits are filed under; -1 for none. */
export function docKey(doc: Row | null): unknown {
  return doc ? idOf(doc) : -1;
}

export const linesSpec = (doc: Row | null): QuerySpec => ({
  where: [['document_id', '=', docKey(doc)]],
  order: [
    ['line_no', 'asc'],
    ['id', 'asc']
  ],
  limit: 500
});
export const paymentsSpec = (doc: Row | null): QuerySpec => ({
  where: [['document_id', '=', docKey(doc)]],
  order: [['received_at', 'asc']],
  limit: 200
});
export const creditsSpec = (doc: Row | null): QuerySpec => ({ where: [['original_doc_id', '=', docKey(doc)]], limit: 100 });
export const creditDocsSpec = (credits: Row[]): QuerySpec => ({
  where: [
    ['id', 'in', credits.map((c) => c.credit_doc_id)],
    ['status', '!=', 'draft']
  ],
  limit: 100
});
export const itemsSpec = (): QuerySpec => ({ where: [['is_active', '=', 1]], order: [['name', 'asc']], limit: 3000 });
export const taxRatesSpec = (): QuerySpec => ({ where: [['is_active', '=', 1]], order: [['percent', 'asc']], limit: 100 });
export const customerSpec = (doc: Row | null): QuerySpec => ({
  where: [['id', '=', doc && doc.party_id != null ? num(doc.party_id) : -1]],
  limit: 1
});

export function displayNumber(doc: Row): string {
  if (doc.number != null && String(doc.number) !== '') return String(doc.number);
  if (isLocalRow(doc) || isPending(doc)) return 'Pending';
  if (doc.status === 'draft') return `Draft #${doc.id}`;
  return `#${doc.id}`;
}

export function typeLabel(doc: Row): string {
  return vocabLabel(accountingVocab.docTypes, doc.doc_type);
}

export function statusLabel(doc: Row): string {
  return vocabLabel(accountingVocab.statuses, doc.status);
}

export function credited(creditDocs: Row[]): number {
  return fromCents(creditDocs.reduce((c, d) => c + cents(d.total), 0));
}

export function stillOwed(doc: Row | null, creditedAmount: number): number {
  if (!doc) return 0;
  return fromCents(cents(doc.total) - cents(doc.paid_total) - cents(creditedAmount));
}

/** Lines the server has not priced yet: quantity × price − discount, before tax. */
export function waitingBeforeTax(lines: Row[]): number {
  let c = 0;
  for (const l of lines) if (isPending(l)) c += cents(num(l.quantity) * num(l.unit_price)) - cents(l.discount);
  return fromCents(c);
}

export const isDraft = (doc: Row) => doc.status === 'draft';
export const isBillable = (doc: Row) => doc.doc_type === 'invoice' || doc.doc_type === 'folio';

export function recipient(customer: Row | null | undefined): string {
  return customer && customer.email ? `${customer.name} at ${customer.email}` : '';
}

function newRef(): string {
  return 'local:' + crypto.randomUUID();
}

const blankToNull = (s: string) => (s.trim() === '' ? null : s.trim());

export interface NewInvoiceForm {
  partyId: string;
  partyName: string;
  dueDate: string;
  notes: string;
}

export function createOp(form: NewInvoiceForm): Op | string {
  if (form.partyId === '') return 'Choose who the invoice is for.';
  const ref = newRef();
  const partyId = Number(form.partyId);
  const dueDate = blankToNull(form.dueDate);
  const notes = blankToNull(form.notes);
  const now = serverNow();
  const currency = appStore.boot?.locale?.currency;
  return {
    action: 'invoice.create',
    body: { ref, party_id: partyId, due_date: dueDate, notes },
    label: `New invoice — ${form.partyName}`,
    patches: [
      {
        key: 'acct_documents',
        row_id: ref,
        values: {
          doc_type: 'invoice',
          status: 'draft',
          number: null,
          party_id: partyId,
          party_name: form.partyName,
          due_date: dueDate,
          notes,
          subtotal: 0,
          tax_total: 0,
          round_off: 0,
          total: 0,
          paid_total: 0,
          currency: typeof currency === 'string' && currency !== '' ? currency : null,
          created_at: now,
          updated_at: now
        }
      }
    ]
  };
}

export interface LineForm {
  item: string;
  description: string;
  quantity: string;
  price: string;
  tax: string;
}

export const emptyLine = (tax = ''): LineForm => ({ item: '', description: '', quantity: '1', price: '', tax });

/** The form after choosing an item: its name and price, unless "type a description" was chosen. */
export function pickItem(form: LineForm, items: Row[]): LineForm {
  const item = items.find((i) => String(i.id) === form.item);
  if (!item) return form;
  return { ...form, description: String(item.name ?? ''), price: item.unit_price == null ? '' : String(item.unit_price) };
}

export function addLineOp(doc: Row, shownLines: number, form: LineForm): Op | string {
  const description = form.description.trim();
  if (description === '' && form.item === '') return 'Say what is being charged.';
  const typedQty = num(form.quantity);
  if (typedQty < 0) return 'The quantity cannot be below zero. To take something off, issue a credit note.';
  const quantity = typedQty === 0 ? 1 : typedQty;
  const price = parseAmount(form.price);
  if (form.price.trim() !== '' && price === null) return 'Enter the price as a number, like 12.50.';
  if (price !== null && price < 0) return 'The price cannot be below zero.';
  const ref = newRef();
  const itemId = form.item === '' ? null : Number(form.item);
  const amount = round2(quantity * (price ?? 0));
  return {
    action: 'invoice.add_line',
    body: {
      ref,
      document_id: refOf(doc),
      item_id: itemId,
      description: form.description,
      quantity,
      unit_price: price,
      tax_percent: form.tax === '' ? null : Number(form.tax)
    },
    label: `${displayNumber(doc)}: + ${description === '' ? 'line' : description}`,
    patches: [
      {
        key: 'acct_document_lines',
        row_id: ref,
        values: {
          document_id: idOf(doc),
          line_no: shownLines + 1,
          item_id: itemId,
          description: form.description,
          quantity,
          unit_price: price ?? 0,
          discount: 0,
          net_amount: amount,
          line_total: amount,
          tax_amount: null,
          created_at: serverNow()
        }
      }
    ]
  };
}

export function removeLineOp(doc: Row, line: Row): Op {
  return {
    action: 'invoice.remove_line',
    body: { document_id: refOf(doc), line_id: refOf(line) },
    label: `${displayNumber(doc)}: remove ${line.description ?? ''}`,
    patches: [{ key: 'acct_document_lines', row_id: String(line._rid), delete: true }]
  };
}

export interface ActionForm {
  date: string;
  paidInFull: boolean;
  method: string;
  reference: string;
  amount: string;
  notes: string;
  reason: string;
}

export function actionForm(date: string, owed: number): ActionForm {
  return { date, paidInFull: false, method: 'cash', reference: '', amount: owed > 0 ? owed.toFixed(2) : '', notes: '', reason: '' };
}

export function issueOp(doc: Row, form: ActionForm): Op {
  const values: Record<string, unknown> = { status: form.paidInFull ? 'paid' : 'issued', issue_date: form.date };
  // Paid in full: the balance shows settled at once, not only once the server answers.
  if (form.paidInFull) values.paid_total = doc.total == null ? 0 : round2(doc.total);
  return {
    action: 'invoice.issue',
    body: {
      document_id: refOf(doc),
      issue_date: form.date,
      paid_method: form.paidInFull ? form.method : null,
      reference: form.paidInFull ? blankToNull(form.reference) : null
    },
    label: `${displayNumber(doc)}: issue${form.paidInFull ? ' and mark paid' : ''}`,
    patches: [{ key: 'acct_documents', row_id: String(doc._rid), values }]
  };
}

export function payOp(doc: Row, form: ActionForm, methods: VocabEntry[]): Op | string {
  const amount = round2(parseAmount(form.amount) ?? 0);
  if (!(amount > 0)) return 'Enter the amount received.';
  const now = serverNow();
  const reference = blankToNull(form.reference);
  return {
    action: 'invoice.pay',
    body: { document_id: refOf(doc), amount, method: form.method, reference, notes: blankToNull(form.notes) },
    label: `${displayNumber(doc)}: ${formatMoney(amount, doc.currency)} ${vocabLabel(methods, form.method)}`,
    patches: [
      {
        key: 'acct_payments',
        values: {
          document_id: idOf(doc),
          party_id: doc.party_id ?? null,
          method: form.method,
          amount,
          received_at: now,
          reference,
          created_at: now
        }
      },
      { key: 'acct_documents', row_id: String(doc._rid), values: { paid_total: fromCents(cents(doc.paid_total) + cents(amount)) } }
    ]
  };
}

export function voidOp(doc: Row, form: ActionForm): Op | string {
  if (form.reason.trim() === '') return 'Say why it is void.';
  return {
    action: 'invoice.void',
    body: { document_id: refOf(doc), reason: form.reason.trim() },
    label: `${displayNumber(doc)}: void`,
    patches: []
  };
}

export function issueHeading(doc: Row): string {
  return doc.party_name ? `Issue to ${doc.party_name}` : 'Issue invoice';
}
