// The hotel screens' view of the server's vocabularies, the PC's local date,
// and the outbox. Vocabularies are read from the bootstrap at each call, so a
// new bootstrap takes effect at the next call.
import { api, type OutboxRow } from './api';
import { appStore } from './stores/app.svelte';

export interface RoomStatus {
  key: string;
  label: string;
  color: string;
}

export const toneColours: Record<string, string> = {
  success: 'var(--ok)',
  primary: 'var(--info)',
  info: '#6F8FC0',
  warning: 'var(--warn)',
  secondary: 'var(--ink-soft)',
  danger: 'var(--danger)'
};

const NO_TONE = 'var(--ink-soft)';

function toneColour(tone: unknown): string {
  return typeof tone === 'string' && Object.prototype.hasOwnProperty.call(toneColours, tone)
    ? toneColours[tone]
    : NO_TONE;
}

function vocab(name: string): unknown {
  const v = appStore.boot?.vocab;
  return v && typeof v === 'object' ? (v as Record<string, unknown>)[name] : undefined;
}

export function roomStatuses(): RoomStatus[] {
  const list = vocab('room_statuses');
  if (!Array.isArray(list)) return [];
  return list
    .filter((e) => e && typeof e === 'object')
    .map((e) => ({ key: String(e.key), label: String(e.label ?? e.key), color: toneColour(e.tone) }));
}

export function roomStatus(key: string): RoomStatus {
  return roomStatuses().find((s) => s.key === key) ?? { key, label: key, color: NO_TONE };
}

export function taskKinds(): { key: string; label: string }[] {
  const list = vocab('task_kinds');
  return Array.isArray(list) ? list : [];
}

export function paymentMethods(): string[] {
  const list = vocab('payment_methods');
  return Array.isArray(list) ? list : ['cash'];
}

/** The PC's local calendar date moved by whole days, as YYYY-MM-DD. */
export function localDate(days = 0): string {
  const d = new Date();
  // setDate moves in the local calendar, so a daylight-saving change cannot shift the day.
  d.setDate(d.getDate() + days);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const dayMonth = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' });
const dayMonthYear = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' });

/**
 * A calendar date (the first ten characters of a server date or time text)
 * as the hotel screens write it: "16 Dec", with the year when it is not the
 * year of `now` (ms) on this PC ("16 Dec 2025"). Empty for a text that holds
 * no date. The date is the server's as written, never moved to another zone.
 */
export function dateText(value: unknown, now: number = Date.now()): string {
  const d = value == null ? '' : String(value).slice(0, 10);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(d)) return '';
  const t = Date.parse(`${d}T12:00:00Z`);
  if (!Number.isFinite(t)) return '';
  const sameYear = Number(d.slice(0, 4)) === new Date(now).getFullYear();
  return (sameYear ? dayMonth : dayMonthYear).format(new Date(t));
}

export interface OutboxHook {
  readonly list: OutboxRow[];
  forStay(stayId: unknown): OutboxRow[];
}

/**
 * The outbox, read when created and again whenever the status's counts
 * change. Call while a component is being set up. Only the latest read's
 * answer is kept; a failed read keeps the list.
 */
export function outboxList(): OutboxHook {
  let list = $state.raw<OutboxRow[]>([]);
  // Through deriveds, so a status event with the same counts reads nothing.
  const pending = $derived(appStore.status.pending);
  const attention = $derived(appStore.status.attention);

  $effect(() => {
    void pending;
    void attention;
    let superseded = false;
    api.outbox().then(
      (rows) => {
        if (!superseded && Array.isArray(rows)) list = rows;
      },
      () => {}
    );
    return () => {
      superseded = true;
    };
  });

  return {
    get list() {
      return list;
    },
    forStay(stayId: unknown) {
      const want = String(stayId);
      return list.filter(
        (r) => r.state === 'pending' && r.body && typeof r.body === 'object' && r.body.stay_id != null && String(r.body.stay_id) === want
      );
    }
  };
}
