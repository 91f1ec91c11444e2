import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Row } from '$lib/api';
import { appStore } from '$lib/stores/app.svelte';
import {
  NO_EXTENSION,
  NO_TIME,
  ackOp,
  addDays,
  alertLine,
  attentionCountSpec,
  callDate,
  callsSpec,
  cancelOp,
  cancellable,
  chosenRoom,
  alertTitle,
  dayLabel,
  missedDay,
  extensionCallsSpec,
  formError,
  hhmm,
  nextWakeDate,
  noteText,
  propertyTimeZone,
  roomChoices,
  roomNumbers,
  roomOptionText,
  searchCalls,
  setByText,
  triesText,
  wakeupReady,
  wakeupSetOp,
  wakeupStatusLabel,
  wakeupTone,
  whereText,
  zoneNow
} from './wakeup_kit';

afterEach(() => {
  appStore.boot = null;
  vi.useRealTimers();
});

// 2026-03-10 18:00 UTC is 23:30 in Kolkata (UTC+5:30) and 14:00 in New York (UTC-4 in March after the switch).
const at = (iso: string) => Date.parse(iso);

describe('the property clock', () => {
  it.each([
    ['Asia/Kolkata', '2026-03-10T18:00:00Z', { date: '2026-03-10', hm: '23:30' }],
    ['Asia/Kolkata', '2026-03-10T18:30:00Z', { date: '2026-03-11', hm: '00:00' }],
    ['America/New_York', '2026-03-11T02:30:00Z', { date: '2026-03-10', hm: '22:30' }],
    ['UTC', '2026-12-31T23:59:00Z', { date: '2026-12-31', hm: '23:59' }]
  ])('in %s at %s it is %j', (zone, iso, expected) => {
    expect(zoneNow(zone, at(iso))).toEqual(expected);
  });

  it.each([
    ['a 06:00 call at 06:00 goes to tomorrow', '06:00', '2026-03-10T00:30:00Z', '2026-03-11'],
    ['a 06:00 call at 05:59 stays today', '06:00', '2026-03-10T00:29:00Z', '2026-03-10'],
    // The PC (UTC) shows 00:10 on the 11th; the property already shows 06:10 on the 11th.
    ['property ahead of the PC', '06:00', '2026-03-11T00:10:00Z', '2026-03-12'],
    // The PC (UTC) shows 02:00 on the 11th; in the property it is still 22:00 on the 10th.
    ['property behind the PC', '23:00', '2026-03-11T02:00:00Z', '2026-03-10'],
    ['property behind the PC, time passed', '21:00', '2026-03-11T02:00:00Z', '2026-03-11']
  ])('%s', (_name, time, iso, date) => {
    const zone = _name.includes('behind') ? 'America/Puerto_Rico' : _name.includes('ahead') ? 'Asia/Dhaka' : 'Asia/Kolkata';
    expect(nextWakeDate(time, zone, at(iso))).toBe(date);
  });

  it.each([
    ['2026-03-10', 1, '2026-03-11'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-03-29', 1, '2026-03-30'],
    ['2026-03-10 07:00:00', -6, '2026-03-04']
  ])('addDays(%s, %i) is %s', (date, n, out) => {
    expect(addDays(date, n)).toBe(out);
  });

  it.each([
    ['2026-03-10', 'Today'],
    ['2026-03-11', 'Tomorrow'],
    ['2026-03-09', 'Yesterday'],
    ['', '—'],
    [null, '—'],
    ['2026-03', '—']
  ])('dayLabel of %j is %s in the property zone', (date, label) => {
    // 23:30 on the 10th in Kolkata while UTC is still at 18:00.
    expect(dayLabel(date, 'Asia/Kolkata', at('2026-03-10T18:00:00Z'))).toBe(label);
  });

  it.each([
    ['a call of the property’s today', '2026-03-10', ''],
    ['a call of another day', '2026-02-07', ' on '],
    ['a call without a date', null, '']
  ])('the missed-call title of %s', (_n, wakeDate, tail) => {
    const call = { room_id: 305, extension: '2305', wake_time: '07:00:00', wake_date: wakeDate };
    const title = alertTitle(call, new Map([['305', '305']]), 'Asia/Kolkata', at('2026-03-10T06:00:00Z'));
    expect(title.startsWith('Room 305 did not answer the 07:00 wake-up call')).toBe(true);
    expect(title.includes(' on ')).toBe(tail !== '');
    if (tail) expect(title).toMatch(/ on .*7/);
    expect(missedDay(call, 'Asia/Kolkata', at('2026-03-10T06:00:00Z')) === '').toBe(tail === '');
  });

  it('counts today by the property, not by the PC', () => {
    // 20:00 UTC on the 10th is already 01:30 on the 11th in Kolkata.
    expect(dayLabel('2026-03-11', 'Asia/Kolkata', at('2026-03-10T20:00:00Z'))).toBe('Today');
    expect(dayLabel('2026-03-10', 'Asia/Kolkata', at('2026-03-10T20:00:00Z'))).toBe('Yesterday');
  });

  it('writes other dates with weekday, day and month, whatever the zone', () => {
    const label = dayLabel('2026-03-20', 'Pacific/Kiritimati', at('2026-03-10T12:00:00Z'));
    expect(label).toMatch(/Fri/);
    expect(label).toMatch(/20/);
  });

  it('reads the zone from the bootstrap, else takes the PC zone', () => {
    const pc = Intl.DateTimeFormat().resolvedOptions().timeZone;
    expect(propertyTimeZone()).toBe(pc);
    appStore.boot = { vocab: { wakeup: { timezone: 'Asia/Kolkata' } } };
    expect(propertyTimeZone()).toBe('Asia/Kolkata');
    appStore.boot = { vocab: { wakeup: { timezone: 'Not/AZone' } } };
    expect(propertyTimeZone()).toBe(pc);
  });

  it.each([
    ['06:30:00', '06:30'],
    ['06:30', '06:30'],
    [null, '']
  ])('hhmm(%j) is %j', (t, out) => {
    expect(hhmm(t)).toBe(out);
  });
});

describe('the vocabulary', () => {
  it('labels statuses from the bootstrap, else shows the status', () => {
    appStore.boot = { vocab: { wakeup: { labels: { scheduled: 'Set', escalated: 'Front desk alerted' } } } };
    expect(wakeupStatusLabel('escalated')).toBe('Front desk alerted');
    expect(wakeupStatusLabel('ringing')).toBe('ringing');
    expect(wakeupStatusLabel('constructor')).toBe('constructor');
  });

  it.each([
    ['scheduled', 'accent'],
    ['preflight_warn', 'warn'],
    ['ringing', 'accent'],
    ['confirmed', 'ok'],
    ['no_answer', 'danger'],
    ['escalated', 'danger'],
    ['cancelled', ''],
    ['toString', '']
  ])('%s has tone %j', (status, tone) => {
    expect(wakeupTone(status)).toBe(tone);
  });

  it.each([
    ['scheduled', true],
    ['preflight_warn', true],
    ['escalated', true],
    ['no_answer', true],
    ['ringing', false],
    ['confirmed', false],
    ['cancelled', false]
  ])('%s can be cancelled: %s', (status, yes) => {
    expect(cancellable({ status })).toBe(yes);
  });

  it('is ready unless the server says otherwise', () => {
    expect(wakeupReady()).toBe(true);
    appStore.boot = { vocab: { wakeup: { ready: false } } };
    expect(wakeupReady()).toBe(false);
  });
});

describe('texts of a call', () => {
  const rooms = roomNumbers([{ id: 305, room_number: '305' }]);
  it.each([
    [{ room_id: 305, extension: '2305' }, 'Room 305'],
    [{ room_id: 999, extension: '2999' }, 'Ext 2999'],
    [{ room_id: null, extension: '101' }, 'Ext 101']
  ])('%j is at %s', (call, where) => {
    expect(whereText(call, rooms)).toBe(where);
  });

  it.each([
    [{ set_by: 'self' }, 'The room'],
    [{ set_by: 'operator', set_by_extension: '204' }, 'Ext 204'],
    [{ set_by: 'operator' }, 'Front desk'],
    [{ set_by: 'pms' }, 'System']
  ])('set by %j reads %s', (call, text) => {
    expect(setByText(call)).toBe(text);
  });

  it.each([
    [{ escalation_note: 'No answer', notes: 'x' }, 'No answer'],
    [{ escalation_note: null, notes: 'Early flight' }, 'Early flight'],
    [{}, ''],
    [{ notes: 'n', preflight_result: 'ok' }, 'n'],
    [{ notes: 'n', preflight_result: 'registered' }, 'n'],
    [{ notes: 'n', preflight_result: 'unreachable' }, 'n Phone check: unreachable']
  ])('note of %j is %j', (call, text) => {
    expect(noteText(call)).toBe(text);
  });

  it.each([
    [{ attempts: 3, escalation_note: 'Nobody picked up' }, 'Nobody picked up · 3 attempts'],
    [{ attempts: 1 }, 'Please check on the guest. · 1 attempt'],
    [{}, 'Please check on the guest. · 0 attempts']
  ])('alert line of %j', (call, text) => {
    expect(alertLine(call)).toBe(text);
  });

  it('shows missing tries as 0 of 3', () => {
    expect(triesText({})).toBe('0/3');
    expect(triesText({ attempts: 2, max_attempts: 5 })).toBe('2/5');
  });

  it('searches the where-text in any case and the extension as typed', () => {
    const calls = [
      { room_id: 305, extension: '2305' },
      { room_id: null, extension: '101' }
    ];
    expect(searchCalls(calls, 'room 3', rooms)).toHaveLength(1);
    expect(searchCalls(calls, '10', rooms)).toEqual([calls[1]]);
    expect(searchCalls(calls, '   ', rooms)).toEqual(calls);
  });
});

describe('queries', () => {
  it.each([
    ['upcoming', [['status', 'in', ['scheduled', 'preflight_warn', 'ringing']]], 'asc'],
    // No date bound: a call nobody saw weeks ago is still listed.
    ['attention', [['status', 'in', ['escalated', 'no_answer', 'preflight_warn']]], 'desc'],
    ['today', [['wake_date', '=', '2026-03-10']], 'desc'],
    ['week', [['wake_date', '>=', '2026-03-04']], 'desc'],
    ['all', [], 'desc']
  ] as const)('%s', (filter, where, dir) => {
    expect(callsSpec(filter, '2026-03-10')).toEqual({ where, order: [['wake_date', dir], ['wake_time', dir]], limit: 3000 });
  });

  it('counts only from yesterday on, while the attention list has no date bound', () => {
    expect(attentionCountSpec('2026-03-01').where).toEqual([
      ['status', 'in', ['escalated', 'no_answer', 'preflight_warn']],
      ['wake_date', '>=', '2026-02-28']
    ]);
    expect(callsSpec('attention', '2026-03-01').where?.some(([col]) => col === 'wake_date')).toBe(false);
  });

  it('looks for an extension that is not typed yet as "-"', () => {
    expect(extensionCallsSpec('  ').where?.[0]).toEqual(['extension', '=', '-']);
    expect(extensionCallsSpec(' 2305 ').where?.[0]).toEqual(['extension', '=', '2305']);
  });
});

describe('the form', () => {
  it.each([
    ['1', '2026-03-10', NO_EXTENSION],
    ['abc', '2026-03-10', NO_EXTENSION],
    ['12345678901', '2026-03-10', NO_EXTENSION],
    ['12', '2026-03-10', ''],
    ['1234567890', '2026-03-10', ''],
    ['  2305  ', '2026-03-10', ''],
    ['2305', '', NO_TIME]
  ])('extension %j with date %j: %j', (ext, date, error) => {
    expect(formError(ext, date)).toBe(error);
  });

  it.each([
    ['07:00', '2026-03-11'],
    ['7:00', ''],
    ['', '']
  ])('a time of %j gives the date %j', (time, date) => {
    expect(callDate(time, 'Asia/Kolkata', at('2026-03-10T18:00:00Z'))).toBe(date);
  });

  const rooms = [
    { id: 101, room_number: '101', extension: '2101' },
    { id: 102, room_number: '102', extension: 2102 },
    { id: 103, room_number: '103', extension: null }
  ];
  const choices = roomChoices(rooms, [{ room_id: 101, guest_name: 'Amelia Hart', status: 'in_house' }]);

  it('offers rooms with an extension, with their guest', () => {
    expect(choices.map(roomOptionText)).toEqual(['101 · Amelia Hart (ext 2101)', '102 (ext 2102)']);
    expect(chosenRoom(choices, ' 2102 ')?.room_number).toBe('102');
    expect(chosenRoom(choices, '999')).toBeUndefined();
  });

  it('sets a call and cancels the extension\'s earlier ones in the same operation', () => {
    appStore.boot = { db_utc_offset: 0 };
    vi.useFakeTimers({ now: at('2026-03-10T18:00:00Z') });
    const op = wakeupSetOp({
      ref: 'local:abc',
      extension: ' 2101 ',
      time: '06:30',
      date: '2026-03-11',
      zone: 'Asia/Kolkata',
      room: choices[0],
      replaced: [{ _rid: '1000', id: 1000 }],
      userId: 11
    });
    expect(op.body).toEqual({ ref: 'local:abc', extension: '2101', time: '06:30', date: '2026-03-11' });
    expect(op.label).toBe('Wake-up call: room 101 at 06:30 (Tomorrow)');
    expect(op.patches[0]).toEqual({ key: 'wakeup_calls', row_id: '1000', values: { status: 'cancelled' } });
    expect(op.patches[1]).toEqual({
      key: 'wakeup_calls',
      row_id: 'local:abc',
      values: {
        extension: '2101',
        room_id: 101,
        wake_date: '2026-03-11',
        wake_time: '06:30:00',
        timezone: 'Asia/Kolkata',
        status: 'scheduled',
        attempts: 0,
        set_by: 'operator',
        set_by_user_id: 11,
        created_at: '2026-03-10 18:00:00',
        updated_at: '2026-03-10 18:00:00'
      }
    });
  });

  it('names a call made on this PC by reference when cancelling or acknowledging it', () => {
    const rooms2 = roomNumbers([{ id: 305, room_number: '305' }]);
    const local: Row = { _rid: 'local:1', room_id: 305, wake_time: '07:00:00' };
    const server: Row = { _rid: '1002', id: 1002, room_id: 305, wake_time: '07:00:00' };
    expect(cancelOp(local, rooms2)).toMatchObject({ body: { id: '@ref:local:1' }, label: 'Cancel wake-up: Room 305 07:00' });
    expect(ackOp(server, rooms2)).toMatchObject({ body: { id: 1002 }, label: 'Seen: Room 305 07:00' });
    expect(ackOp(server, rooms2).patches[0].values).toHaveProperty('acknowledged_at');
  });
});
