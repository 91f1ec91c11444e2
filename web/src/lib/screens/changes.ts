// The Changes screen's view of the outbox: rows waiting to be sent and rows
// the server refused, with the labels of the refusals.
import type { OutboxRow } from '$lib/api';

const STATE_LABELS: Record<string, string> = {
  conflict: 'Changed by someone else',
  rejected: 'Not accepted',
  unknown: 'Outcome unknown — check the web admin'
};

/** The label of a refused row's state; a state not listed shows as it stands. */
export function stateLabel(state: string): string {
  return Object.prototype.hasOwnProperty.call(STATE_LABELS, state) ? STATE_LABELS[state] : state;
}

export function isWaiting(row: OutboxRow): boolean {
  return row.state === 'pending' || row.state === 'sending';
}

/**
 * What a waiting row says: nothing is sent while signed out, so it waits for
 * the user rather than for the connection.
 */
export function waitingLabel(state: string, offline: boolean): string {
  if (state === 'signed_out') return 'Waiting for you to sign in';
  return offline ? 'Offline — queued' : 'Sending…';
}

/** The two groups, each in list order. */
export function splitOutbox(rows: readonly OutboxRow[]): { waiting: OutboxRow[]; attention: OutboxRow[] } {
  const waiting: OutboxRow[] = [];
  const attention: OutboxRow[] = [];
  for (const row of rows) (isWaiting(row) ? waiting : attention).push(row);
  return { waiting, attention };
}

/** What the card names the change by: its label, else its action. */
export function rowTitle(row: OutboxRow): string {
  return row.label ? row.label : row.action;
}

/** The refusal's detail: the server's message, else the error, else nothing. */
export function rowDetail(row: OutboxRow): string {
  return row.message || row.error || '';
}

/**
 * Only well-formed rows reach the screen, each id once (the cards are keyed
 * by it); a broken answer is no list.
 */
export function readOutbox(value: unknown): OutboxRow[] | null {
  if (!Array.isArray(value)) return null;
  const seen = new Set<number>();
  return value.filter((r): r is OutboxRow => {
    if (!r || typeof r !== 'object' || typeof (r as OutboxRow).id !== 'number') return false;
    if (seen.has((r as OutboxRow).id)) return false;
    seen.add((r as OutboxRow).id);
    return true;
  });
}
