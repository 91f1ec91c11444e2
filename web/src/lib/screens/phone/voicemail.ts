// Voicemail's changes and queries, and how recordings are named.
import type { PerformOptions, Row } from '$lib/api';

export type VoicemailChange = 'read' | 'unread' | 'delete';

export interface VoicemailOp {
  action: string;
  body: { id: unknown };
  options: PerformOptions;
}

export function senderOf(v: Row): string {
  return String(v.from_name || v.from_number || '');
}

export function voicemailOp(v: Row, which: VoicemailChange): VoicemailOp {
  const rowId = String(v.id);
  const label = `Voicemail from ${senderOf(v)}: ${which === 'read' ? 'mark read' : which === 'unread' ? 'mark unread' : 'delete'}`;
  const patch =
    which === 'delete'
      ? { key: 'voicemail', row_id: rowId, delete: true }
      : { key: 'voicemail', row_id: rowId, values: which === 'read' ? { is_new: 0, folder: 'Old' } : { is_new: 1, folder: 'INBOX' } };
  return { action: `voicemail.${which}`, body: { id: v.id }, options: { label, patches: [patch] } };
}

export const isNew = (v: Row) => Number(v.is_new) === 1;

/** A message's time of arrival as a number that orders like the list does. */
function receivedKey(v: Row): number {
  const t = v.received_at;
  if (typeof t === 'number') return t * 1000;
  const ms = Date.parse(String(t ?? '').replace(' ', 'T'));
  return Number.isNaN(ms) ? 0 : ms;
}

/**
 * The New tab's cards: the new messages, and those being played there, which
 * stay (heard by now) until their playback ends or the tab is left.
 */
export function newTabRows(rows: Row[], playing: Row[]): Row[] {
  const shown = new Set(rows.map((r) => String(r._rid)));
  const kept = playing.filter((p) => !shown.has(String(p._rid))).map((p) => ({ ...p, is_new: 0, folder: 'Old' }));
  if (kept.length === 0) return rows;
  return [...rows, ...kept].sort((a, b) => receivedKey(b) - receivedKey(a));
}

export function voicemailSpec(tab: 'all' | 'new') {
  return {
    ...(tab === 'new' ? { where: [['is_new', '=', 1]] as [string, '=', unknown][] } : {}),
    order: [['received_at', 'desc']] as [string, string][],
    limit: 1_000
  };
}

/** Said when the mailbox holds more than the list reads; the oldest are left out. */
export function mailboxCutNote(shown: number, total: number): string {
  if (total <= shown) return '';
  return `Showing the newest ${shown.toLocaleString()} of ${total.toLocaleString()} messages.`;
}

export const newCountSpec = () => ({ where: [['is_new', '=', 1]] as [string, '=', unknown][], limit: 1 });

export function recordingsSpec(search: string) {
  return {
    search: { text: search, cols: ['caller', 'callee', 'other_party', 'extension'] },
    order: [['recording_date', 'desc']] as [string, string][],
    limit: 2_000
  };
}

export function recordingIcon(direction: unknown): 'phoneIn' | 'phoneOut' | 'phone' {
  return direction === 'inbound' ? 'phoneIn' : direction === 'outbound' ? 'phoneOut' : 'phone';
}

/** The name of the other party, else the party itself, else both parties. */
export function recordingName(r: Row, nameOf: (n: unknown) => string): string {
  return nameOf(r.other_party) || String(r.other_party || '') || `${r.caller ?? ''} → ${r.callee ?? ''}`;
}
