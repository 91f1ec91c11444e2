import { describe, expect, it } from 'vitest';
import { headCount, joinBlockReason, meetingTiles, roomLoad, tileGrid, typedTones, type TileInputs } from './meeting_rules';
import type { ActiveCall, RemoteVideo, RosterParticipant } from './types';

const call = (over: Partial<ActiveCall> = {}): ActiveCall => ({
  direction: 'out',
  number: '800',
  name: 'Lobby room',
  state: 'active',
  muted: false,
  held: false,
  startedAt: 1,
  video: true,
  offersVideo: false,
  camOn: true,
  meeting: { extension: '800', name: 'Lobby room', recording: false },
  ...over
});
const person = (number: string, name: string, seconds: number, over: Partial<RosterParticipant> = {}): RosterParticipant => ({
  channel: `PJSIP/${number}-1`,
  number,
  name,
  muted: false,
  talking: false,
  seconds,
  ...over
});
const stream = (id: string) => ({ id }) as unknown as MediaStream;
const video = (id: string, live = true): RemoteVideo => ({ id, stream: stream(id), live });
const own = stream('own');

function tiles(over: Partial<TileInputs>) {
  return meetingTiles({ call: call(), participants: [], remote: [], local: own, selfExtension: '204', maxParticipants: 6, ...over });
}
const brief = (t: ReturnType<typeof tiles>) => t.map((x) => [x.key, x.name, (x.stream as unknown as { id: string } | null)?.id ?? null]);

describe('meeting tiles', () => {
  const roster = [
    person('204', 'Me', 900),
    person('2101', 'Amelia', 300, { talking: true }),
    person('2102', 'Bruno', 600, { muted: true }),
    person('2103', 'Chen', 60)
  ];

  it('names each video from the roster when everyone else sends one, longest in the room first', () => {
    const t = tiles({ participants: roster, remote: [video('v1'), video('v2'), video('v3')] });
    expect(brief(t)).toEqual([
      ['self', 'You', 'own'],
      ['PJSIP/2102-1', 'Bruno', 'v1'],
      ['PJSIP/2101-1', 'Amelia', 'v2'],
      ['PJSIP/2103-1', 'Chen', 'v3']
    ]);
    expect(t[1].muted).toBe(true);
    expect(t[2].talking).toBe(true);
  });

  it('with one video fewer shows the videos unnamed, then the last to join by name', () => {
    const t = tiles({ participants: roster, remote: [video('v1'), video('v2'), video('v9', false)] });
    expect(brief(t)).toEqual([
      ['self', 'You', 'own'],
      ['v1', '', 'v1'],
      ['v2', '', 'v2'],
      ['PJSIP/2103-1', 'Chen', null]
    ]);
  });

  it.each([
    ['an empty roster and one video', [], [video('v1')], 2, 2],
    ['an empty roster and no video', [], [], 1, 1],
    ['eight people in the room', Array.from({ length: 8 }, (_, i) => person(String(3000 + i), `P${i}`, 100 - i)), [], 6, 8]
  ])('%s gives %i tiles, head count %i', (_what, participants, remote, count, heads) => {
    const t = tiles({ participants, remote });
    expect(t.length).toBe(count);
    expect(t[0].key).toBe('self');
    expect(headCount(participants, t.length)).toBe(heads);
  });

  it('keys a participant without a channel by number, and shows no own picture while the camera is off', () => {
    const t = tiles({ call: call({ camOn: false, muted: true }), participants: [person('2101', 'Amelia', 5, { channel: '' })] });
    expect(t[0]).toMatchObject({ stream: null, muted: true, self: true });
    expect(t[1].key).toBe('2101');
  });

  it('treats nobody as self without an own extension', () => {
    const t = tiles({ selfExtension: '', participants: [person('204', 'Me', 5)] });
    expect(t.map((x) => x.name)).toEqual(['You', 'Me']);
  });
});

describe('tile grid', () => {
  it.each([
    [1, 1, 1],
    [2, 2, 1],
    [3, 2, 2],
    [4, 2, 2],
    [5, 3, 2],
    [6, 3, 2]
  ])('%i tiles sit in %i columns and %i rows', (n, columns, rows) => {
    expect(tileGrid(n)).toEqual({ columns, rows });
  });
});

describe('joining a room', () => {
  const ctx = { status: 'ready' as const, call: null, message: '', maxParticipants: 6 };
  it.each([
    [ctx, undefined, ''],
    [ctx, { count: 2, full: false }, ''],
    [ctx, { count: 6, full: true }, 'This room is full — 6 people is the limit'],
    [{ ...ctx, call: call() }, { count: 6, full: true }, 'You are already on a call'],
    [{ ...ctx, status: 'connecting' as const }, undefined, 'The phone is not connected'],
    [{ ...ctx, status: 'error' as const, message: 'Registration failed', call: call() }, undefined, 'Registration failed']
  ])('%j with load %j: %j', (c, load, reason) => {
    expect(joinBlockReason(c, load)).toBe(reason);
  });

  it.each([
    [{ count: 3, full: false, participants: [] }, { count: 3, full: false }],
    [{ count: '6', full: true }, { count: 6, full: true }],
    [{ full: 'yes' }, { count: 0, full: false }],
    [null, { count: 0, full: false }]
  ])('the roster answer %j loads the room as %j', (answer, load) => {
    expect(roomLoad(answer)).toEqual(load);
  });
});

describe('keypad tones', () => {
  it('keeps the last twelve keys', () => {
    let t = '';
    for (const k of '1234567890*#12') t = typedTones(t, k);
    expect(t).toBe('34567890*#12');
  });
});
