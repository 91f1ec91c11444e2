// The telephone screens' rules: how call lengths and times are written and
// which calls a tab lists. Names for numbers come from the softphone kit.
import type { Row } from '$lib/api';
import { parseServerTime } from '$lib/format';

export {
  buildNames,
  contactsSpec,
  CONTACTS_LIMIT,
  cutNote,
  directorySpec,
  DIRECTORY_LIMIT,
  nameIn,
  normalizeNumber
} from '$lib/softphone/number_names';

/** What the query command serves at most; bigger address books are cut. */
export const QUERY_CAP = 10_000;

/** "1m 01s" from 61, "59s" from 59; nonsense counts as no time at all. */
export function talkTime(seconds: unknown): string {
  const n = Number(seconds);
  const total = Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  const minutes = Math.floor(total / 60);
  const rest = total % 60;
  return minutes > 0 ? `${minutes}m ${String(rest).padStart(2, '0')}s` : `${rest}s`;
}

function timeOfDay(d: Date): string {
  return d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}
function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** A call's time: today's as the time alone, yesterday's with "Yesterday", older ones with their date. */
export function callTime(value: unknown, now: Date = new Date()): string {
  if (value === null || value === undefined || value === '' || value === 0) return '';
  const d = typeof value === 'number' ? new Date(value * 1000) : parseServerTime(String(value));
  if (Number.isNaN(d.getTime())) return String(value);
  if (sameDay(d, now)) return timeOfDay(d);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(d, yesterday)) return `Yesterday ${timeOfDay(d)}`;
  const date = d.toLocaleDateString(undefined, {
    day: 'numeric',
    month: 'short',
    ...(d.getFullYear() !== now.getFullYear() ? { year: 'numeric' } : {})
  });
  return `${date} ${timeOfDay(d)}`;
}

export type CallKind = 'in' | 'out' | 'missed';

export interface CallView {
  outgoing: boolean;
  answered: boolean;
  kind: CallKind;
  other: string;
  dialable: string;
}

/** A call seen from the user's own extension ('' when the user has none). */
export function classifyCall(row: Row, own: string): CallView {
  const from = String(row.from_uri ?? '');
  const to = String(row.to_uri ?? '');
  const outgoing = own !== '' && from === own;
  const answered = Number(row.status_code) === 200;
  const involved = own !== '' && (from === own || to === own);
  const other = involved ? (outgoing ? to : from) : `${from} → ${to}`;
  return {
    outgoing,
    answered,
    kind: outgoing ? 'out' : answered ? 'in' : 'missed',
    other,
    dialable: involved ? other : ''
  };
}

export type CallsTab = 'all' | 'in' | 'out' | 'missed';
export const CALL_TABS: { key: CallsTab; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'in', label: 'Received' },
  { key: 'out', label: 'Dialled' },
  { key: 'missed', label: 'Not answered' }
];

/**
 * A call's second line: the number when a name was found for it, then, for a
 * call that was not answered, " · " and the server's reason.
 */
export function callSubLine(view: CallView, named: boolean, reason: unknown): string {
  const number = named ? view.dialable : '';
  const why = !view.answered && reason ? ` · ${String(reason)}` : '';
  return number + why;
}

export function callsSpec(tab: CallsTab, own: string, search: string) {
  const where: [string, '=' | '!=', unknown][] = [];
  if (tab === 'in' && own) where.push(['to_uri', '=', own]);
  if (tab === 'out' && own) where.push(['from_uri', '=', own]);
  if (tab === 'missed') where.push(['status_code', '!=', 200]);
  return {
    ...(where.length ? { where } : {}),
    search: { text: search, cols: ['from_uri', 'to_uri'] },
    order: [['start_time', 'desc']] as [string, string][],
    limit: 10_000
  };
}

/** The calls report's document for two days, as the document buttons take it. */
export function reportDoc(from: string, to: string) {
  return {
    kind: 'calls_report',
    params: { date_from: from, date_to: to },
    title: `Call records ${from} to ${to}`,
    word: 'call report'
  };
}
