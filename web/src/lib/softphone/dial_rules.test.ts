import { describe, expect, it } from 'vitest';
import { barStatus, callClock, callerName, canDial, enterDials, meetingClock, panelPieces, showsMessage, waitingText, type EnterPlace } from './dial_rules';
import type { ActiveCall, RemoteVideo } from './types';

const call = (over: Partial<ActiveCall> = {}): ActiveCall => ({
  direction: 'out',
  number: '2045',
  name: '2045',
  state: 'active',
  muted: false,
  held: false,
  startedAt: 1_000_000,
  video: false,
  offersVideo: false,
  camOn: false,
  meeting: null,
  ...over
});
const video = (live: boolean): RemoteVideo => ({ id: 't' + String(live), stream: {} as MediaStream, live });

describe('call time', () => {
  const start = 1_000_000;
  it.each([
    [0, '0:00', '0:00'],
    [999, '0:00', '0:00'],
    [59_999, '0:59', '0:59'],
    [61_000, '1:01', '1:01'],
    [(59 * 60 + 59) * 1000, '59:59', '59:59'],
    [(75 * 60 + 3) * 1000, '75:03', '1:15:03'],
    [(125 * 60 + 9) * 1000 + 500, '125:09', '2:05:09'],
    [-5_000, '0:00', '0:00']
  ])('%i ms into the call shows %s in the bar and %s in a meeting', (ms, bar, meeting) => {
    expect(callClock(start, start + ms)).toBe(bar);
    expect(meetingClock(start, start + ms)).toBe(meeting);
  });

  it('is empty until the call is answered', () => {
    expect(callClock(0, 5_000_000)).toBe('');
    expect(meetingClock(0, 5_000_000)).toBe('');
  });
});

describe('the pieces of the panel', () => {
  const meeting = { extension: '800', name: 'Lobby', recording: false };
  it.each([
    ['no call', null, [], { ringingIn: false, stage: false, bar: false }],
    ['ringing in', call({ direction: 'in', state: 'ringing', offersVideo: true }), [], { ringingIn: true, stage: false, bar: false }],
    ['dialling by voice', call({ state: 'dialing' }), [], { ringingIn: false, stage: false, bar: true }],
    ['dialling with video', call({ state: 'dialing', video: true }), [], { ringingIn: false, stage: true, bar: true }],
    ['voice call receiving video', call(), [video(true)], { ringingIn: false, stage: true, bar: true }],
    ['voice call with a paused video', call(), [video(false)], { ringingIn: false, stage: false, bar: true }],
    ['ended', call({ state: 'ended', video: true }), [], { ringingIn: false, stage: true, bar: true }],
    ['a meeting call', call({ video: true, meeting }), [video(true)], { ringingIn: false, stage: false, bar: false }],
    ['a ringing meeting call', call({ state: 'ringing', direction: 'in', meeting }), [], { ringingIn: false, stage: false, bar: false }]
  ])('%s', (_what, c, remote, pieces) => {
    expect(panelPieces(c, remote as RemoteVideo[])).toEqual(pieces);
  });
});

describe('texts of the call', () => {
  it.each([
    [call({ state: 'dialing' }), 5_000, 'Calling 2045…', 'Calling Ana…'],
    [call({ state: 'ended' }), 5_000, 'Call ended', 'Call ended'],
    [call({ startedAt: 1000 }), 76_000, '1:15', 'Ana is not sending video'],
    [call({ startedAt: 1000, held: true }), 76_000, '1:15 · On hold', 'Ana is not sending video']
  ])('bar and waiting tile of %j', (c, now, bar, waiting) => {
    expect(barStatus(c, now)).toBe(bar);
    expect(waitingText(c, 'Ana')).toBe(waiting);
  });

  it('names the caller from the phone book first, else from the call', () => {
    const book = { name: (n: string) => (n === '2045' ? 'Front desk' : '') };
    expect(callerName(call(), book)).toBe('Front desk');
    expect(callerName(call({ number: '7', name: 'Bar' }), book)).toBe('Bar');
    expect(callerName(null, book)).toBe('');
  });
});

describe('the drawer', () => {
  it.each([
    ['ready', null, '204', true],
    ['ready', null, '   ', false],
    ['ready', call(), '204', false],
    ['connecting', null, '204', false],
    ['error', null, '204', false]
  ] as const)('status %s with call %j and %j typed may dial: %s', (status, c, typed, ok) => {
    expect(canDial(status, c, typed)).toBe(ok);
  });

  it.each([
    ['error', null, 'Registration failed', true],
    ['error', call(), 'Registration failed', true],
    ['ready', null, 'Bo answered without video.', true],
    ['ready', call(), 'Bo answered without video.', false],
    ['ready', null, '', false]
  ] as const)('status %s with call %j shows %j: %s', (status, c, message, shown) => {
    expect(showsMessage(status, c, message)).toBe(shown);
  });
});

describe('Enter dials the typed number', () => {
  const nowhere: EnterPlace = { inDrawer: false, keypadKey: false, button: false, field: false, otherDialog: false };
  it.each<[string, Partial<EnterPlace>, boolean]>([
    ['on a keypad key just clicked (instead of pressing it again)', { inDrawer: true, keypadKey: true, button: true }, true],
    ['in the number field', { inDrawer: true, field: true }, true],
    ['in the drawer itself', { inDrawer: true }, true],
    ['with nothing focused', {}, true],
    ['on the page outside any field', {}, true],
    ['on the drawer’s Close or ⌫ button', { inDrawer: true, button: true }, false],
    ['in another screen’s field', { field: true }, false],
    ['on another screen’s button', { button: true }, false],
    ['in the palette’s field', { field: true, otherDialog: true }, false],
    ['inside another dialog', { otherDialog: true }, false]
  ])('%s dials: %s', (_where, place, dials) => {
    expect(enterDials({ ...nowhere, ...place })).toBe(dials);
  });
});
