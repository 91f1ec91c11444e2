import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Row } from '$lib/api';
import { dateText } from '$lib/hotel_vocab.svelte';
import { appStore } from '$lib/stores/app.svelte';
import {
  ageText,
  arrivalLine,
  balancesByStay,
  boardGroups,
  byRoomNumber,
  figures,
  findResults,
  initialTab,
  keepUnchanged,
  inHouseList,
  moveHighlight,
  readStoredTab,
  slashFocuses,
  stayByRoom,
  storeTab,
  taskAge,
  taskTransitionOp,
  unansweredStrip
} from './front_desk';

const TODAY = '2031-03-10';
const room = (id: number, number: string, over: Row = {}): Row => ({ _rid: String(id), id, room_number: number, status: 'ready', ...over });
const stay = (id: number, roomId: number, number: string, over: Row = {}): Row => ({
  _rid: String(id),
  id,
  room_id: roomId,
  room_number: number,
  guest_name: `Guest ${number}`,
  status: 'in_house',
  expected_checkout: '2031-03-12',
  ...over
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  appStore.boot = null;
});

describe('key figures and balances', () => {
  const rooms = [
    room(1, '101', { status: 'occupied' }),
    room(2, '102', { status: 'dirty' }),
    room(3, '103', { status: 'cleaning' }),
    room(4, '104'),
    room(5, '105')
  ];
  it.each([
    ['0.006 over two folios counts as owed', [0.003, 0.003], true],
    ['0.004 does not', [0.004], false],
    ['exactly 0.005 does not', [0.005], false],
    ['a credit and a charge that cancel out do not', [120, -120], false],
    ['a missing balance counts 0', [null, 10], true]
  ])('%s', (_n, balances, owed) => {
    const folios = balances.map((b, i) => ({ stay_id: 7, balance: b, id: i }));
    const f = figures(rooms, 5, [stay(7, 1, '101')], 1, balancesByStay(folios), TODAY);
    expect(f.owing.length).toBe(owed ? 1 : 0);
    expect(f.owedTotal > 0.005).toBe(owed);
  });

  it('counts departures, rooms to clean, statuses and occupancy', () => {
    const stays = [
      stay(7, 1, '101', { expected_checkout: '2031-03-10 11:00:00' }),
      stay(8, 4, '10', { expected_checkout: '2031-03-09' }),
      stay(9, 5, '9', { expected_checkout: null }),
      stay(10, 2, '102', { expected_checkout: '2031-03-11' })
    ];
    const f = figures(rooms, 5, stays, 4, new Map(), TODAY);
    expect(f.departures.map((s) => s.room_number)).toEqual(['10', '101']);
    expect(f.toClean.map((r) => r.room_number)).toEqual(['102', '103']);
    expect(f.perStatus.get('ready')).toBe(2);
    expect(f.occupancy).toBe(80);
    expect(figures([], 0, [], 0, new Map(), TODAY).occupancy).toBe(0);
  });
});

describe('room order', () => {
  it('sorts room numbers as numbers: 9, 10, 101', () => {
    const list = ['101', '10', '9', 'A2'].map((n, i) => stay(i, i, n));
    expect(list.sort(byRoomNumber).map((s) => s.room_number)).toEqual(['9', '10', '101', 'A2']);
  });

  it('the in-house filters keep the room order', () => {
    const stays = [stay(1, 1, '101', { expected_checkout: TODAY }), stay(2, 2, '9'), stay(3, 3, '10', { expected_checkout: TODAY })];
    const balances = new Map([['2', 5]]);
    expect(inHouseList(stays, '', balances, TODAY).map((s) => s.room_number)).toEqual(['9', '10', '101']);
    expect(inHouseList(stays, 'due', balances, TODAY).map((s) => s.room_number)).toEqual(['10', '101']);
    expect(inHouseList(stays, 'owing', balances, TODAY).map((s) => s.room_number)).toEqual(['9']);
  });

  it('groups the board by floor in query order, headings by label', () => {
    const rooms = [
      room(1, '101', { floor_label: '1' }),
      room(2, '201', { floor_label: '2', status: 'dirty' }),
      room(3, '102', { floor_label: '1' }),
      room(4, 'A1', { floor_label: 'Annex' }),
      room(5, 'X', { floor_label: '' })
    ];
    expect(boardGroups(rooms, '').map((g) => [g.heading, g.rooms.map((r) => r.room_number)])).toEqual([
      ['Floor 1', ['101', '102']],
      ['Floor 2', ['201']],
      ['Annex', ['A1']],
      ['Rooms', ['X']]
    ]);
    expect(boardGroups(rooms, 'dirty').map((g) => g.heading)).toEqual(['Floor 2']);
  });
});

describe('the tab at creation', () => {
  it.each([
    ['the asked tab wins', 'rooms', 'inhouse', 'rooms'],
    ['else the stored one', null, 'housekeeping', 'housekeeping'],
    ['a stored key that is no tab gives Today', null, 'stays', 'today'],
    ['nothing stored gives Today', null, null, 'today']
  ])('%s', (_n, asked, stored, want) => {
    expect(initialTab(asked, stored)).toBe(want);
  });

  it('a storage that throws costs only the remembered tab', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      }
    });
    expect(readStoredTab()).toBeNull();
    expect(() => storeTab('rooms')).not.toThrow();
  });
});

describe('the find box', () => {
  const rooms = [room(1, '101', { status: 'occupied' }), room(2, '102', { status: 'dirty' }), room(3, '201')];
  const stays = [stay(10, 1, '101', { guest_name: 'Chloé Martin', guest_phone: '+33 6 12 34 56 78' })];
  const arrivals: Row[] = [{ _rid: 'r1', id: 800, guest_name: 'Martin Brandt', reference: 'R-3100', type_name: 'Double', guest_phone: '+49 1' }];
  const find = (t: string) => findResults(t, stays, rooms, arrivals, stayByRoom(stays), (k) => k.toUpperCase()).map((r) => [r.kind, r.title, r.line]);
  const out = `Room 101 · out ${dateText('2031-03-12')}`;

  it.each([
    ['a name in any case, guests first then arrivals', 'MARTIN', [['In house', 'Chloé Martin', out], ['Arrival', 'Martin Brandt', 'R-3100 · Double · arriving']]],
    ['part of a phone number', '34 56', [['In house', 'Chloé Martin', out]]],
    ['a room number finds the stay, the vacant rooms that begin with it, and references holding it', '10', [['In house', 'Chloé Martin', out], ['Room', 'Room 102', 'DIRTY'], ['Arrival', 'Martin Brandt', 'R-3100 · Double · arriving']]],
    ['a vacant room matches only from its number’s start', '02', []],
    ['a booking reference', 'r-31', [['Arrival', 'Martin Brandt', 'R-3100 · Double · arriving']]],
    ['blank text finds nothing', '   ', []]
  ])('%s', (_n, text, want) => {
    expect(find(text)).toEqual(want);
  });

  it('gives at most twelve results', () => {
    const many = Array.from({ length: 20 }, (_, i) => room(100 + i, `5${i}`));
    expect(findResults('5', [], many, [], new Map(), String)).toHaveLength(12);
  });

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [0, -1, 3, 0],
    [0, 1, 0, 0]
  ])('from %i moving %i over %i results highlights %i', (from, by, count, want) => {
    expect(moveHighlight(from, by, count)).toBe(want);
  });

  it.each([
    ['/', { tagName: 'BODY' }, true],
    ['/', { tagName: 'INPUT' }, false],
    ['/', { tagName: 'textarea' }, false],
    ['/', { tagName: 'DIV', isContentEditable: true }, false],
    ['a', { tagName: 'BODY' }, false]
  ])('%s in %j focuses the box: %s', (key, target, want) => {
    expect(slashFocuses(key, target as unknown as EventTarget)).toBe(want);
  });
});

describe('texts', () => {
  it.each([
    [0, '0m'],
    [59, '59m'],
    [60, '1h 0m'],
    [1439, '23h 59m'],
    [1440, '1d'],
    [4000, '2d']
  ])('an age of %i minutes reads %s', (m, want) => {
    expect(ageText(m)).toBe(want);
  });

  it.each([
    [{ type_name: 'Double', nights: 2, adults: 2, children: 0, rooms: 1, checkin_date: TODAY }, 'Double · 2 nights · 2 guests'],
    [{ type_name: 'Single', nights: 1, adults: 1, children: 0, rooms: 3, checkin_date: '2031-03-09' }, 'Single ×3 · 1 night · 1 guest · late'],
    [{ type_name: 'Suite', nights: null, adults: 2, children: 1, rooms: 1, checkin_date: TODAY }, 'Suite · ? nights · 3 guests']
  ])('arrival %j reads %s', (r, want) => {
    expect(arrivalLine(r, TODAY)).toBe(want);
  });

  it('a task step names the task made offline by its reference', () => {
    const op = taskTransitionOp({ _rid: 'local:t1', id: null, kind: 'clean' }, 'done', '101', 'Clean');
    expect(op.body).toEqual({ task_id: '@ref:local:t1', action: 'done' });
    expect(op.label).toBe('Clean room 101: done');
    expect(op.patches).toEqual([{ key: 'hotel_room_tasks', row_id: 'local:t1', values: { status: 'done' } }]);
  });

  it('a task started here is stamped on the server’s clock, not the PC’s', () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.parse('2031-03-10T08:30:00Z'));
    // The server's clock runs 5 h 30 ahead of UTC: 08:30 UTC is 14:00 there.
    appStore.boot = { db_utc_offset: 19_800 };
    const op = taskTransitionOp({ _rid: '7', id: 7, kind: 'clean' }, 'start', '101', 'Clean');
    expect(op.patches[0].values).toEqual({ status: 'started', started_at: '2031-03-10 14:00:00' });
    // And its age starts from there: 0m now, 1h 5m an hour and five minutes later.
    const task = { created_at: '2031-03-10 09:00:00', ...op.patches[0].values };
    expect(taskAge(task, Date.now())).toBe('0m');
    expect(taskAge(task, Date.now() + 65 * 60_000)).toBe('1h 5m');
  });

  it.each([
    [0, null],
    [1, ''],
    [2, ' (+1 more)'],
    // The total counts every unanswered call, also beyond the 20 rows read.
    [25, ' (+24 more)']
  ])('with %i unanswered calls the strip ends %j', (total, more) => {
    expect(unansweredStrip(total)).toEqual(more === null ? null : { more });
  });
});

describe('rows kept between answers', () => {
  it('keeps the objects of unchanged rows and takes the changed and new ones', () => {
    const before = [room(1, '101'), room(2, '102'), room(3, '103')];
    const next = [room(1, '101'), room(2, '102', { status: 'dirty' }), room(4, '104')];
    const kept = keepUnchanged(before, next);
    expect(kept[0]).toBe(before[0]);
    expect(kept[1]).toBe(next[1]);
    expect(kept[2]).toBe(next[2]);
    expect(kept.map((r) => r.room_number)).toEqual(['101', '102', '104']);
    expect(keepUnchanged([], next)).toBe(next);
  });
});
