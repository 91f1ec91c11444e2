// Times and names shown the same way on every screen. This is the one place
// the server's clock is taken into account: the mirror keeps the server's
// local date-and-time texts, and the bootstrap's `db_utc_offset` says how far
// that clock is from UTC.
import { appStore } from './stores/app.svelte';

/** Seconds to add to UTC to get the server's local clock; 0 while unknown. */
export function serverOffset(): number {
  const offset = Number(appStore.boot?.db_utc_offset);
  return Number.isFinite(offset) ? offset : 0;
}

/** A short relative text for a sync time in Unix seconds. */
export function timeAgo(unixSeconds: number | null | undefined): string {
  if (!unixSeconds) return 'never';
  const t = Math.max(0, Math.floor(Date.now() / 1000) - unixSeconds);
  if (t < 10) return 'just now';
  if (t < 60) return `${Math.floor(t)}s ago`;
  if (t < 3600) return `${Math.floor(t / 60)} min ago`;
  return new Date(unixSeconds * 1000).toLocaleString(undefined, {
    hour: '2-digit',
    minute: '2-digit',
    day: 'numeric',
    month: 'short'
  });
}

/** The upper-cased first letters of a name's first two words; "?" for none. */
export function initials(name: string | null | undefined): string {
  const words = String(name ?? '')
    .split(/\s+/)
    .filter((w) => w.length > 0);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0].toUpperCase())
    .join('');
}

/** The instant a server-local "YYYY-MM-DD HH:MM:SS" (or date-only) text stands for. */
export function parseServerTime(text: string | null | undefined): Date {
  const s = text == null ? '' : String(text);
  if (s.length < 10) return new Date(NaN);
  const iso = s.replace(' ', 'T').slice(0, 19) + (s.length > 10 ? 'Z' : 'T00:00:00Z');
  return new Date(Date.parse(iso) - serverOffset() * 1000);
}

/** Now, in the server's clock, as a "YYYY-MM-DD HH:MM:SS" text. */
export function serverNow(): string {
  return new Date(Date.now() + serverOffset() * 1000).toISOString().slice(0, 19).replace('T', ' ');
}

/** A count with its word: "1 night", "4 nights"; a plural form of its own where the word needs one. */
export function plural(n: number, word: string, pluralForm?: string): string {
  return `${n} ${n === 1 ? word : (pluralForm ?? word + 's')}`;
}

/** Said under a list that the query cut at its limit; empty when all of it is shown. */
export function shownNote(shown: number, total: number): string {
  if (total <= shown) return '';
  return `Showing ${shown.toLocaleString()} of ${total.toLocaleString()}; narrow the search to see the rest.`;
}
