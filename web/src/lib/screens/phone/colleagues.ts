// The colleague directory's rules: presence states from the bootstrap, why a
// colleague cannot be called now, the e-mail link, and the extensions list.
import type { Row } from '$lib/api';

export interface PresenceState {
  state: string;
  label: string;
  colour: string;
}

export const UNKNOWN_COLOUR = '#9AA1AB';

export function presenceStates(boot: { presence_states?: unknown } | null | undefined): PresenceState[] {
  const list = boot?.presence_states;
  if (!Array.isArray(list)) return [];
  return list
    .filter((p) => p && typeof p === 'object' && typeof p.state === 'string')
    .map((p) => ({ state: p.state, label: String(p.label ?? p.state), colour: String(p.colour ?? UNKNOWN_COLOUR) }));
}

export function presenceOf(states: PresenceState[], key: unknown): PresenceState {
  const k = key === null || key === undefined ? '' : String(key);
  return states.find((s) => s.state === k) ?? { state: k, label: k, colour: UNKNOWN_COLOUR };
}

export interface PhoneState {
  status: string;
  message: string;
  onCall: boolean;
}

export function isOwnRow(row: Row, userId: unknown): boolean {
  return userId !== null && userId !== undefined && String(row.id) === String(userId);
}

/** Why the colleague cannot be called now; '' when the call may go. */
export function callBlockReason(row: Row, userId: unknown, phone: PhoneState): string {
  if (isOwnRow(row, userId)) return 'This is you';
  if (row.extension === null || row.extension === undefined || row.extension === '') return 'No extension';
  if (phone.status === 'ready') return phone.onCall ? 'Already on a call' : '';
  return phone.message || 'The phone is not connected';
}

/**
 * The mail link for an address. The address is encoded so that "?" or "&"
 * in it cannot add a subject, copies or a body to the message.
 */
export function mailtoUrl(address: string): string {
  return 'mailto:' + encodeURIComponent(address).replace(/%40/g, '@');
}

export type PresenceFilter = string;

export function colleaguesSpec(search: string, filter: PresenceFilter) {
  const where: [string, '=', unknown][] = [['admin_status', '=', 'active']];
  if (filter !== 'all') where.push(['presence_status', '=', filter]);
  return {
    where,
    search: { text: search, cols: ['display_name', 'extension', 'email', 'designation'] },
    order: [['display_name', 'asc']] as [string, string][],
    limit: 10_000
  };
}

export const EXTENSION_STATUSES = [
  { key: 'all', label: 'All' },
  { key: 'active', label: 'Active' },
  { key: 'reserved', label: 'Reserved' },
  { key: 'inactive', label: 'Inactive' }
];

export function extensionsSpec(search: string, status: string) {
  return {
    ...(status !== 'all' ? { where: [['status', '=', status]] as [string, '=', unknown][] } : {}),
    search: { text: search, cols: ['extension', 'label', 'assignee_type', 'notes'] },
    order: [['extension', 'asc']] as [string, string][],
    limit: 10_000
  };
}

const capitalise = (w: string) => (w ? w.charAt(0).toUpperCase() + w.slice(1) : w);

/** "ring_group" → "Ring Group". */
export function usedFor(type: unknown): string {
  const t = type === null || type === undefined ? '' : String(type);
  return t.replace(/_/g, ' ').replace(/\S+/g, capitalise);
}

export function statusText(status: unknown): string {
  return capitalise(status === null || status === undefined ? '' : String(status));
}

export function statusTone(status: unknown): string {
  return status === 'active' ? 'ok' : status === 'reserved' ? 'warn' : '';
}

export const NOTICE_MS = 6_000;
