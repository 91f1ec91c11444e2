// What the sidebar and the command palette offer, and the small rules around
// them (status labels, badges, the unsent-changes dialog). Kept free of
// components so the rules can be checked on their own: every entry depends
// only on which tables the workspace mirrors.

import { THEME_FOLLOWS_SYSTEM } from '$lib/system-texts';

export type Has = (table: string) => boolean;

export interface NavItem {
  id: string;
  tab?: string;
  label: string;
  icon: string;
}

interface NavRule extends NavItem {
  when: (has: Has) => boolean;
}

const hotel = (has: Has) => has('hotel_rooms');
const restaurant = (has: Has) => has('restaurant_orders');
const always = () => true;

const SIDEBAR: NavRule[] = [
  { id: 'home', label: 'Home', icon: 'home', when: always },
  { id: 'frontdesk', label: 'Front desk', icon: 'bed', when: hotel },
  {
    id: 'wakeups',
    label: 'Wake-up calls',
    icon: 'alarm',
    // In a hotel the Front desk carries the wake-up calls as a tab.
    when: (h) => h('wakeup_calls') && !hotel(h)
  },
  { id: 'restaurant', label: 'Restaurant', icon: 'utensils', when: restaurant },
  {
    id: 'tills',
    label: 'Tills',
    icon: 'wallet',
    when: (h) => h('tills_shifts') && !hotel(h) && !restaurant(h)
  },
  {
    id: 'accounting',
    label: 'Accounting',
    icon: 'receipt',
    when: (h) => h('acct_documents') || h('acct_bills') || h('acct_balances')
  },
  { id: 'stock', label: 'Stock', icon: 'box', when: (h) => h('stock_inventory') },
  { id: 'calls', label: 'Calls', icon: 'phone', when: (h) => h('calls') },
  { id: 'meetings', label: 'Meetings', icon: 'video', when: always },
  { id: 'voicemail', label: 'Voicemail', icon: 'voicemail', when: (h) => h('voicemail') },
  { id: 'contacts', label: 'Contacts', icon: 'book', when: (h) => h('contacts') },
  { id: 'directory', label: 'Colleagues', icon: 'users', when: (h) => h('directory') },
  { id: 'recordings', label: 'Recordings', icon: 'disc', when: (h) => h('recordings') },
  { id: 'extensions', label: 'Extensions', icon: 'hash', when: (h) => h('extensions') },
  { id: 'tv', label: 'TV display control', icon: 'tv', when: (h) => h('tv_displays') },
  { id: 'changes', label: 'Changes', icon: 'upload', when: always },
  { id: 'settings', label: 'Settings', icon: 'gear', when: always }
];

const TABS: NavRule[] = [
  { id: 'frontdesk', tab: 'rooms', label: 'Front desk · Rooms', icon: 'bed', when: hotel },
  {
    id: 'frontdesk',
    tab: 'bookings',
    label: 'Front desk · Bookings',
    icon: 'calendar',
    when: (h) => hotel(h) && h('hotel_reservations')
  },
  { id: 'frontdesk', tab: 'inhouse', label: 'Front desk · In house', icon: 'users', when: hotel },
  {
    id: 'frontdesk',
    tab: 'housekeeping',
    label: 'Front desk · Housekeeping',
    icon: 'check',
    when: (h) => hotel(h) && h('hotel_room_tasks')
  },
  {
    id: 'frontdesk',
    tab: 'wakeups',
    label: 'Front desk · Wake-up calls',
    icon: 'alarm',
    when: (h) => hotel(h) && h('wakeup_calls')
  },
  {
    id: 'frontdesk',
    tab: 'tills',
    label: 'Front desk · Tills',
    icon: 'wallet',
    when: (h) => hotel(h) && h('tills_shifts')
  },
  { id: 'restaurant', tab: 'floor', label: 'Restaurant · Floor', icon: 'utensils', when: restaurant },
  { id: 'restaurant', tab: 'orders', label: 'Restaurant · Orders', icon: 'receipt', when: restaurant },
  { id: 'restaurant', tab: 'kitchen', label: 'Restaurant · Kitchen', icon: 'utensils', when: restaurant },
  { id: 'restaurant', tab: 'bills', label: 'Restaurant · Bills', icon: 'file', when: restaurant },
  {
    id: 'restaurant',
    tab: 'tills',
    label: 'Restaurant · Tills',
    icon: 'wallet',
    when: (h) => restaurant(h) && !hotel(h) && h('tills_shifts')
  }
];

function shown(rules: NavRule[], has: Has): NavItem[] {
  return rules.filter((r) => r.when(has)).map(({ when: _when, ...item }) => item);
}

/** The sidebar's entries for a workspace, in their fixed order. */
export function sidebarEntries(has: Has): NavItem[] {
  return shown(SIDEBAR, has);
}

/** The tab entries that only the palette offers, after the sidebar's. */
export function tabEntries(has: Has): NavItem[] {
  return shown(TABS, has);
}

/** Screen titles by view key, for the screens' placeholders. */
export const VIEW_TITLES: Record<string, string> = Object.fromEntries(
  SIDEBAR.map((r) => [r.id, r.label])
);

export type Tone = 'ok' | 'accent' | 'warn' | 'danger';

const STATUS_LABELS: Record<string, { label: string; tone: Tone }> = {
  online: { label: 'Up to date', tone: 'ok' },
  syncing: { label: 'Syncing', tone: 'accent' },
  connecting: { label: 'Connecting', tone: 'accent' },
  offline: { label: 'Offline', tone: 'warn' },
  error: { label: 'Offline', tone: 'warn' },
  signed_out: { label: 'Signed out', tone: 'danger' }
};

/** The sync line's label and tone; null for a state that shows no line. */
export function statusLabel(state: string): { label: string; tone: Tone } | null {
  return Object.prototype.hasOwnProperty.call(STATUS_LABELS, state) ? STATUS_LABELS[state] : null;
}

/** The theme switch's icon and title for a theme preference. */
export function themeSwitch(pref: string): { icon: string; title: string } {
  if (pref === 'light') return { icon: 'sun', title: 'Theme: light' };
  if (pref === 'dark') return { icon: 'moon', title: 'Theme: dark' };
  return { icon: 'monitor', title: THEME_FOLLOWS_SYSTEM };
}

/** The Changes entry's badge: refused changes win over waiting ones. */
export function changesBadge(pending: number, attention: number): { count: number; bad: boolean } | null {
  if (attention > 0) return { count: attention, bad: true };
  if (pending > 0) return { count: pending, bad: false };
  return null;
}

/**
 * What a screen reader says for a sidebar entry with a badge: the entry's
 * label and what the number counts ("Changes, 2 need attention").
 */
export function badgeName(label: string, id: string, count: number | string, bad: boolean): string {
  const n = Number(count);
  const one = n === 1;
  let what: string;
  if (id === 'changes') what = bad ? `${n} ${one ? 'needs' : 'need'} attention` : `${n} waiting to send`;
  else if (id === 'voicemail') what = `${n} new`;
  else if (id === 'settings') what = 'update available';
  else what = `${n} escalated wake-up ${one ? 'call' : 'calls'}`;
  return `${label}, ${what}`;
}

// The one refusal that the unsent-changes dialog answers: the core's count
// of changes still waiting, of changes the server refused that are still on
// this PC, or both, each in a sentence. Any other failure (a locked store, a
// broken bridge) is not about unsent changes and must not offer to discard them.
const UNSENT_RE =
  /^(?:(\d+) change\(s\) have not reached the server yet\.)? ?(?:(\d+) change\(s\) were refused by the server and are still on this PC\.)?$/;

/** What a sign-out or sign-in refusal says would be lost. */
export interface UnsentChanges {
  waiting: number;
  refused: number;
}

/** The changes named by a sign-out or sign-in refusal, else null. */
export function unsentChanges(error: string): UnsentChanges | null {
  const m = UNSENT_RE.exec(error.trim());
  if (!m || (m[1] === undefined && m[2] === undefined)) return null;
  return { waiting: Number(m[1] ?? 0), refused: Number(m[2] ?? 0) };
}

/** The number of changes named by a sign-out or sign-in refusal, else null. */
export function unsentCount(error: string): number | null {
  const changes = unsentChanges(error);
  return changes ? changes.waiting + changes.refused : null;
}

/**
 * The unsent-changes dialog's text for a number of waiting changes (and of
 * refused ones still on this PC), before a sign-out or a sign-in.
 */
export function unsentText(n: number, doing: 'out' | 'in' = 'out', refused = 0): string {
  const parts: string[] = [];
  if (n > 0 || refused === 0) parts.push(`${n} change${n === 1 ? ' has' : 's have'} not reached the server.`);
  if (refused > 0)
    parts.push(
      `${refused} change${refused === 1 ? ' was' : 's were'} refused by the server and ${refused === 1 ? 'is' : 'are'} still on this PC.`
    );
  const total = n + refused;
  parts.push(`Signing ${doing} now deletes ${total === 1 ? 'it' : 'them'} from this PC.`);
  return parts.join(' ');
}

export interface PaletteEntry {
  kind: 'Go to' | 'Colleague';
  label: string;
  icon?: string;
  sub?: string;
  run: () => void;
}

export interface Colleague {
  display_name?: string | null;
  extension?: string | number | null;
}

/** The palette's colleague search text: null while there is nothing to look for. */
export function colleagueSearch(text: string): string | null {
  const t = text.trim();
  return t === '' ? null : t;
}

/**
 * The palette's results for a text: the navigation entries whose label holds
 * it (all of them for an empty text), then, only for a non-empty text, the
 * colleagues found for it.
 */
export function paletteResults(
  text: string,
  entries: NavItem[],
  colleagues: Colleague[],
  go: (view: string, tab?: string) => void
): PaletteEntry[] {
  const t = text.trim().toLowerCase();
  const out: PaletteEntry[] = entries
    .filter((e) => e.label.toLowerCase().includes(t))
    .map((e) => ({ kind: 'Go to', label: e.label, icon: e.icon, run: () => go(e.id, e.tab ?? '') }));
  if (t !== '') {
    for (const c of colleagues) {
      const ext = c.extension == null || c.extension === '' ? '—' : String(c.extension);
      out.push({
        kind: 'Colleague',
        label: c.display_name ?? '',
        sub: `Ext ${ext}`,
        run: () => go('directory')
      });
    }
  }
  return out;
}
