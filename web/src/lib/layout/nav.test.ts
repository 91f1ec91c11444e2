import { describe, expect, it, vi } from 'vitest';
import {
  changesBadge,
  colleagueSearch,
  paletteResults,
  sidebarEntries,
  statusLabel,
  tabEntries,
  themeSwitch,
  unsentChanges,
  unsentCount,
  unsentText
} from './nav';
import { appStore } from '$lib/stores/app.svelte';

const hasOf = (...tables: string[]) => (k: string) => tables.includes(k);
const ids = (items: { id: string; tab?: string }[]) => items.map((i) => (i.tab ? `${i.id}/${i.tab}` : i.id));

describe('wake-up calls in a hotel', () => {
  it.each([
    [['hotel_rooms', 'wakeup_calls'], ['home', 'frontdesk', 'meetings', 'changes', 'settings'], ['frontdesk/rooms', 'frontdesk/inhouse', 'frontdesk/wakeups']],
    [['wakeup_calls'], ['home', 'wakeups', 'meetings', 'changes', 'settings'], []]
  ])('tables %j: sidebar %j, tabs %j', (tables, sidebar, tabs) => {
    const has = hasOf(...tables);
    expect(ids(sidebarEntries(has))).toEqual(sidebar);
    expect(ids(tabEntries(has))).toEqual(tabs);
  });
});

describe('sidebar entries by workspace shape', () => {
  it.each([
    {
      shape: 'nothing mirrored',
      tables: [],
      want: ['home', 'meetings', 'changes', 'settings']
    },
    {
      shape: 'hotel with wake-up calls and tills',
      tables: ['hotel_rooms', 'wakeup_calls', 'tills_shifts'],
      want: ['home', 'frontdesk', 'meetings', 'changes', 'settings']
    },
    {
      shape: 'restaurant with tills',
      tables: ['restaurant_orders', 'tills_shifts'],
      want: ['home', 'restaurant', 'meetings', 'changes', 'settings']
    },
    {
      shape: 'tills only',
      tables: ['tills_shifts'],
      want: ['home', 'tills', 'meetings', 'changes', 'settings']
    },
    {
      shape: 'wake-up calls without a hotel',
      tables: ['wakeup_calls'],
      want: ['home', 'wakeups', 'meetings', 'changes', 'settings']
    },
    { shape: 'acct_documents', tables: ['acct_documents'], want: ['home', 'accounting', 'meetings', 'changes', 'settings'] },
    { shape: 'acct_bills', tables: ['acct_bills'], want: ['home', 'accounting', 'meetings', 'changes', 'settings'] },
    { shape: 'acct_balances', tables: ['acct_balances'], want: ['home', 'accounting', 'meetings', 'changes', 'settings'] },
    {
      shape: 'everything',
      tables: [
        'hotel_rooms',
        'restaurant_orders',
        'acct_bills',
        'stock_inventory',
        'calls',
        'voicemail',
        'contacts',
        'directory',
        'recordings',
        'extensions',
        'tv_displays'
      ],
      want: [
        'home',
        'frontdesk',
        'restaurant',
        'accounting',
        'stock',
        'calls',
        'meetings',
        'voicemail',
        'contacts',
        'directory',
        'recordings',
        'extensions',
        'tv',
        'changes',
        'settings'
      ]
    }
  ])('$shape', ({ tables, want }) => {
    expect(ids(sidebarEntries(hasOf(...tables)))).toEqual(want);
  });

  it('labels and icons follow the fixed table', () => {
    const all = sidebarEntries(() => true);
    expect(all.find((e) => e.id === 'directory')).toEqual({ id: 'directory', label: 'Colleagues', icon: 'users' });
    expect(all.find((e) => e.id === 'tv')).toEqual({ id: 'tv', label: 'TV display control', icon: 'tv' });
  });
});

describe('palette tab entries', () => {
  it.each([
    { shape: 'no hotel, no restaurant', tables: ['tills_shifts', 'wakeup_calls'], want: [] },
    {
      shape: 'bare hotel',
      tables: ['hotel_rooms'],
      want: ['frontdesk/rooms', 'frontdesk/inhouse']
    },
    {
      shape: 'full hotel',
      tables: ['hotel_rooms', 'hotel_reservations', 'hotel_room_tasks', 'wakeup_calls', 'tills_shifts'],
      want: [
        'frontdesk/rooms',
        'frontdesk/bookings',
        'frontdesk/inhouse',
        'frontdesk/housekeeping',
        'frontdesk/wakeups',
        'frontdesk/tills'
      ]
    },
    {
      shape: 'restaurant with tills',
      tables: ['restaurant_orders', 'tills_shifts'],
      want: ['restaurant/floor', 'restaurant/orders', 'restaurant/kitchen', 'restaurant/bills', 'restaurant/tills']
    },
    {
      // The tills then live under Front desk, not under Restaurant.
      shape: 'hotel and restaurant with tills',
      tables: ['hotel_rooms', 'restaurant_orders', 'tills_shifts'],
      want: [
        'frontdesk/rooms',
        'frontdesk/inhouse',
        'frontdesk/tills',
        'restaurant/floor',
        'restaurant/orders',
        'restaurant/kitchen',
        'restaurant/bills'
      ]
    }
  ])('$shape', ({ tables, want }) => {
    expect(ids(tabEntries(hasOf(...tables)))).toEqual(want);
  });
});

describe('status line', () => {
  it.each([
    ['online', 'Up to date', 'ok'],
    ['syncing', 'Syncing', 'accent'],
    ['connecting', 'Connecting', 'accent'],
    ['offline', 'Offline', 'warn'],
    ['error', 'Offline', 'warn'],
    ['signed_out', 'Signed out', 'danger']
  ])('%s shows %s in %s', (state, label, tone) => {
    expect(statusLabel(state)).toEqual({ label, tone });
  });

  it.each(['', 'paused', 'toString', '__proto__'])('unknown state %j shows no line', (state) => {
    expect(statusLabel(state)).toBeNull();
  });
});

describe('theme switch', () => {
  it.each([
    ['system', 'monitor', 'Theme: follows the system'],
    ['light', 'sun', 'Theme: light'],
    ['dark', 'moon', 'Theme: dark'],
    ['anything', 'monitor', 'Theme: follows the system']
  ])('%s', (pref, icon, title) => {
    expect(themeSwitch(pref)).toEqual({ icon, title });
  });

  it('never names another operating system', () => {
    expect(themeSwitch('system').title).not.toMatch(/windows/i);
  });
});

describe('Changes badge', () => {
  it.each([
    [3, 0, { count: 3, bad: false }],
    [3, 1, { count: 1, bad: true }],
    [0, 2, { count: 2, bad: true }],
    [0, 0, null]
  ])('pending %i, attention %i', (pending, attention, want) => {
    expect(changesBadge(pending, attention)).toEqual(want);
  });
});

describe('sign-out refusal', () => {
  it.each([
    ['2 change(s) have not reached the server yet.', 2],
    ['1 change(s) have not reached the server yet.', 1],
    ['  17 change(s) have not reached the server yet.  ', 17]
  ])('%j opens the dialog for %i', (text, n) => {
    expect(unsentCount(text)).toBe(n);
  });

  it.each([
    'locked',
    'Could not reach the server (timed out)',
    'The desktop shell is not available.',
    'change(s) have not reached the server yet.',
    'x change(s) have not reached the server yet.',
    'Error: 2 change(s) have not reached the server yet.',
    ''
  ])('%j is shown as text instead', (text) => {
    expect(unsentCount(text)).toBeNull();
  });

  it.each([
    ['1 change(s) were refused by the server and are still on this PC.', { waiting: 0, refused: 1 }],
    [
      '2 change(s) have not reached the server yet. 5 change(s) were refused by the server and are still on this PC.',
      { waiting: 2, refused: 5 }
    ],
    ['4 change(s) have not reached the server yet.', { waiting: 4, refused: 0 }]
  ])('%j names the waiting and the refused changes', (text, want) => {
    expect(unsentChanges(text)).toEqual(want);
    expect(unsentCount(text)).toBe(want.waiting + want.refused);
  });

  it.each([
    '5 change(s) were refused by the server and are still on this PC. 2 change(s) have not reached the server yet.',
    '2 change(s) were refused by the server.',
    'Error: 1 change(s) were refused by the server and are still on this PC.',
    ' '
  ])('%j is not the refusal', (text) => {
    expect(unsentChanges(text)).toBeNull();
  });

  it.each([
    [0, 1, 'in', '1 change was refused by the server and is still on this PC. Signing in now deletes it from this PC.'],
    [
      1,
      2,
      'in',
      '1 change has not reached the server. 2 changes were refused by the server and are still on this PC. Signing in now deletes them from this PC.'
    ]
  ] as const)('dialog text for %i waiting and %i refused', (n, refused, doing, text) => {
    expect(unsentText(n, doing, refused)).toBe(text);
  });

  it.each([
    [1, '1 change has not reached the server. Signing out now deletes it from this PC.'],
    [2, '2 changes have not reached the server. Signing out now deletes them from this PC.']
  ])('dialog text for %i', (n, text) => {
    expect(unsentText(n)).toBe(text);
  });

  it.each([
    [1, '1 change has not reached the server. Signing in now deletes it from this PC.'],
    [3, '3 changes have not reached the server. Signing in now deletes them from this PC.']
  ])('dialog text before a sign-in for %i', (n, text) => {
    expect(unsentText(n, 'in')).toBe(text);
  });
});

describe('palette', () => {
  const entries = [...sidebarEntries(hasOf('hotel_rooms', 'hotel_reservations')), ...tabEntries(hasOf('hotel_rooms', 'hotel_reservations'))];
  const people = [
    { display_name: 'Frona Pill', extension: '204' },
    { display_name: null, extension: null }
  ];

  it.each(['', '   '])('an empty text %j lists every entry and no colleague', (text) => {
    const r = paletteResults(text, entries, people, () => {});
    expect(r.map((x) => x.label)).toEqual(entries.map((e) => e.label));
    expect(r.every((x) => x.kind === 'Go to')).toBe(true);
  });

  it.each(['fro', 'FRO', 'Fro'])('%j keeps Front desk and its tabs, then colleagues', (text) => {
    const r = paletteResults(text, entries, people, () => {});
    expect(r.map((x) => `${x.kind}:${x.label}`)).toEqual([
      'Go to:Front desk',
      'Go to:Front desk · Rooms',
      'Go to:Front desk · Bookings',
      'Go to:Front desk · In house',
      'Colleague:Frona Pill',
      'Colleague:'
    ]);
    expect(r[4].sub).toBe('Ext 204');
    expect(r[5].sub).toBe('Ext —');
    expect(r[4].icon).toBeUndefined();
  });

  it('runs go with the entry and its tab', () => {
    const go = vi.fn();
    const r = paletteResults('book', entries, [], go);
    expect(r.map((x) => x.label)).toEqual(['Front desk · Bookings']);
    r[0].run();
    expect(go).toHaveBeenCalledWith('frontdesk', 'bookings');
    paletteResults('x', [], [{ display_name: 'X' }], go)[0].run();
    expect(go).toHaveBeenLastCalledWith('directory');
  });

  it.each([
    ['', null],
    ['   ', null],
    [' ann ', 'ann'],
    ['\u0000', '\u0000']
  ])('colleague search for %j is %j', (text, want) => {
    expect(colleagueSearch(text)).toBe(want);
  });
});

describe('navigation through the store', () => {
  it.each([
    { tables: ['hotel_rooms', 'tills_shifts'], label: 'Front desk · Tills', view: 'frontdesk', tab: 'tills' },
    { tables: ['restaurant_orders', 'tills_shifts'], label: 'Restaurant · Tills', view: 'restaurant', tab: 'tills' },
    { tables: ['tills_shifts'], label: 'Tills', view: 'tills', tab: '' },
    { tables: ['hotel_rooms', 'wakeup_calls'], label: 'Front desk · Wake-up calls', view: 'frontdesk', tab: 'wakeups' }
  ])('$label goes to $view/$tab', ({ tables, label, view, tab }) => {
    appStore.boot = { tables: Object.fromEntries(tables.map((t) => [t, true])) };
    const has = (k: string) => appStore.has(k);
    const r = paletteResults(label, [...sidebarEntries(has), ...tabEntries(has)], [], (v, t) => appStore.go(v, t));
    const hit = r.find((x) => x.label === label)!;
    hit.run();
    expect([appStore.view, appStore.tab]).toEqual([view, tab]);
    appStore.go('home');
  });
});
