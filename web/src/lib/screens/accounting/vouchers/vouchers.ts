// The Vouchers tab's rules: the accounts, invoices and bills it offers, the
// journal's totals, the checks of the form and the one operation each kind
// sends. Vouchers change nothing in the mirror until the server has posted
// them, so they carry no optimistic rows.
import type { OutboxRow, QuerySpec, Row, VocabEntry } from '$lib/api';
import { cents, formatDay, fromCents, ledgerVocab, num, round2, vocabLabel } from '$lib/accounting/acct_vocab';
import { formatMoney, parseAmount } from '$lib/money';

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
}

const text = (v: unknown) => (v == null ? '' : String(v));
const NOTHING: QuerySpec = { where: [['id', '=', -1]], limit: 1 };

export const accountsSpec = (): QuerySpec => ({ where: [['is_active', '=', 1]], order: [['code', 'asc']], limit: 2000 });

export function openDocumentsSpec(hasTable: boolean, partyId: string): QuerySpec {
  if (!hasTable || partyId === '') return NOTHING;
  return {
    where: [
      ['party_id', '=', Number(partyId)],
      ['doc_type', 'in', ['invoice', 'folio']],
      ['status', 'in', ['draft', 'issued', 'part_paid']]
    ],
    order: [['id', 'desc']],
    limit: 50
  };
}

export function openBillsSpec(hasTable: boolean, partyId: string): QuerySpec {
  if (!hasTable || partyId === '') return NOTHING;
  return {
    where: [
      ['party_id', '=', Number(partyId)],
      ['doc_kind', '=', 'bill'],
      ['status', 'in', ['recorded', 'part_paid']]
    ],
    order: [['id', 'desc']],
    limit: 50
  };
}

/** Issued invoices, and folios even while they are still open. */
export const offeredDocuments = (rows: Row[]): Row[] => rows.filter((r) => r.status !== 'draft' || r.doc_type === 'folio');

export const accountsOfType = (accounts: Row[], type: string): Row[] => accounts.filter((a) => a.type === type);
export const moneyAccounts = (accounts: Row[], codes: string[]): Row[] => accounts.filter((a) => codes.includes(text(a.code)));
export const isControl = (account: Row | undefined): boolean => !!account && num(account.is_control) === 1;

// The kinds this form can post. The ledger's vocabulary also names the kinds
// of entries other screens book (sales, purchases, stock), which the day book
// labels but which no voucher here can be.
const FORM_KINDS = ['receipt', 'payment', 'contra', 'journal'];

export function offeredKinds(kinds: VocabEntry[], canJournal: boolean, canVoucher: boolean): VocabEntry[] {
  return kinds.filter((k) => FORM_KINDS.includes(text(k.key)) && (k.key === 'journal' ? canJournal : canVoucher));
}

/** The kind to show: the current one while it is offered, else the first offered. */
export function settleKind(current: string, offered: VocabEntry[]): string {
  if (offered.length === 0 || offered.some((k) => text(k.key) === current)) return current;
  return text(offered[0].key);
}

export interface JournalLine {
  account: string;
  partyId: string;
  debit: string;
  credit: string;
  memo: string;
}

export const emptyLine = (): JournalLine => ({ account: '', partyId: '', debit: '', credit: '', memo: '' });
export const emptyLines = (): JournalLine[] => [emptyLine(), emptyLine()];

const amountOf = (typed: string) => parseAmount(typed) ?? 0;

/**
 * The lines of a journal that are sent: those with an account and an amount.
 * A line without an account goes nowhere, so it counts in no total either.
 */
export function sentLines(lines: JournalLine[]): JournalLine[] {
  return lines.filter((l) => l.account !== '' && (amountOf(l.debit) > 0 || amountOf(l.credit) > 0));
}

export interface JournalTotals {
  debit: number;
  credit: number;
}

/**
 * The debit and credit totals of the lines that would be sent. The footer
 * shows these and the check compares these, so "Balanced" always means the
 * journal that goes to the server balances.
 */
export function journalTotals(lines: JournalLine[]): JournalTotals {
  const sent = sentLines(lines);
  return {
    debit: fromCents(sent.reduce((c, l) => c + cents(amountOf(l.debit)), 0)),
    credit: fromCents(sent.reduce((c, l) => c + cents(amountOf(l.credit)), 0))
  };
}

/** The footer's status cell: nothing while both are 0, "Balanced", or how far off. */
export function balanceStatus(t: JournalTotals, currency: string | null): { text: string; ok: boolean } {
  if (cents(t.debit) === 0 && cents(t.credit) === 0) return { text: '', ok: true };
  if (cents(t.debit) === cents(t.credit)) return { text: 'Balanced', ok: true };
  return { text: `Off by ${formatMoney(fromCents(Math.abs(cents(t.debit) - cents(t.credit))), currency)}`, ok: false };
}

export interface VoucherForm {
  kind: string;
  partyId: string;
  partyName: string;
  channel: string;
  purpose: string;
  documentId: string;
  billId: string;
  account: string;
  fromAccount: string;
  toAccount: string;
  amount: string;
  reference: string;
  narration: string;
  date: string;
}

export function emptyVoucher(kind: string, date: string, channel = 'cash'): VoucherForm {
  return {
    kind,
    partyId: '',
    partyName: '',
    channel,
    purpose: 'trade',
    documentId: '',
    billId: '',
    account: '',
    fromAccount: '',
    toAccount: '',
    amount: '',
    reference: '',
    narration: '',
    date
  };
}

/** The form for the next voucher: the kind, the date and the channel stay. */
export const nextVoucher = (f: VoucherForm): VoucherForm => emptyVoucher(f.kind, f.date, f.channel);

/**
 * What the form holds, as one text: a press of "Post voucher" on a form
 * that still holds exactly what the last successful post left in it is the
 * second half of a double click, not a new voucher.
 */
export function formContent(form: VoucherForm, lines: readonly JournalLine[]): string {
  return JSON.stringify({ form, lines });
}

export const isNotYet = (f: VoucherForm, notYet: string): boolean => f.channel === notYet;

/** The purpose the form means: a voucher where nothing has moved is always for trade. */
export const effectivePurpose = (f: VoucherForm, notYet: string): string => (isNotYet(f, notYet) ? 'trade' : f.purpose);

export const NO_NARRATION = 'Say what this voucher is for. It is the only record of why.';
export const ONE_SIDED = 'A voucher needs both sides: what was debited and what was credited.';

export function journalOp(f: VoucherForm, lines: JournalLine[], currency: string | null): Op | string {
  const narration = f.narration.trim();
  if (narration === '') return NO_NARRATION;
  const sent = sentLines(lines);
  if (sent.length < 2) return ONE_SIDED;
  const t = journalTotals(lines);
  if (cents(t.debit) !== cents(t.credit)) {
    return `Debits ${formatMoney(t.debit, currency)} and credits ${formatMoney(t.credit, currency)} must be equal.`;
  }
  return {
    action: 'journal.post',
    body: {
      business_date: f.date,
      narration,
      lines: sent.map((l) => ({
        account: l.account,
        debit: round2(amountOf(l.debit)),
        credit: round2(amountOf(l.credit)),
        party_id: l.partyId === '' ? null : Number(l.partyId),
        memo: l.memo.trim() === '' ? null : l.memo.trim()
      }))
    },
    label: `Journal ${formatMoney(t.debit, currency)} — ${narration}`
  };
}

export function voucherOp(f: VoucherForm, kinds: VocabEntry[], currency: string | null): Op | string {
  const narration = f.narration.trim();
  if (narration === '') return NO_NARRATION;
  const amount = round2(amountOf(f.amount));
  if (!(amount > 0)) return 'A voucher needs an amount.';
  const common = { kind: f.kind, business_date: f.date, narration, amount, reference: f.reference };
  const shown = formatMoney(amount, currency);
  if (f.kind === 'contra') {
    return {
      action: 'voucher.record',
      body: { ...common, from_account: f.fromAccount, to_account: f.toAccount },
      label: `Contra ${shown} ${f.fromAccount} → ${f.toAccount}`
    };
  }
  if (f.partyId === '') return f.kind === 'payment' ? 'Say who was paid.' : 'Say who the money came from.';
  const purpose = effectivePurpose(f, ledgerVocab.notYet);
  const againstDocument = purpose === 'document';
  return {
    action: 'voucher.record',
    body: {
      ...common,
      party_id: Number(f.partyId),
      channel: f.channel,
      purpose,
      account: purpose === 'trade' ? f.account : '',
      document_id: againstDocument && f.kind === 'receipt' && f.documentId !== '' ? Number(f.documentId) : 0,
      bill_id: againstDocument && f.kind === 'payment' && f.billId !== '' ? Number(f.billId) : 0
    },
    label: `${vocabLabel(kinds, f.kind)} ${shown} — ${f.partyName}`
  };
}

/** An invoice as the receipt's choice shows it: its number and what is still open. */
export function documentChoice(doc: Row): string {
  const name = text(doc.number) || `Account #${text(doc.id)}`;
  return `${name} · ${formatMoney(round2(num(doc.total) - num(doc.paid_total)), text(doc.currency) || null)}`;
}

export function billChoice(bill: Row): string {
  return `${text(bill.vendor_ref)} · ${formatDay(bill.vendor_date)} · ${formatMoney(round2(num(bill.total) - num(bill.paid_total)), text(bill.currency) || null)}`;
}

const VOUCHER_ACTIONS = new Set(['voucher.record', 'journal.post']);

/** This PC's last eight vouchers and journals still in the outbox, newest first. */
export function outboxVouchers(list: OutboxRow[]): OutboxRow[] {
  return list
    .filter((r) => VOUCHER_ACTIONS.has(r.action))
    .slice(-8)
    .reverse();
}

export function outboxPill(state: string): { tone: string; text: string } {
  if (state === 'pending') return { tone: 'warn', text: 'Waiting' };
  if (state === 'sending') return { tone: 'warn', text: state };
  return { tone: 'danger', text: state };
}
