import { describe, expect, it } from 'vitest';
import {
  DEFAULT_POLICY,
  activeTier,
  configKey,
  dialDigits,
  meetingsSetup,
  mergePolicy,
  nextCamera,
  offersVideo,
  reconnectDelay
} from './phone_rules';

describe('dialDigits', () => {
  it.each([
    ['(0) 22-4455 6677', '02244556677'],
    ['+91 98 7654', '+91987654'],
    ['*72#', '*72#'],
    ['Room 204', '204'],
    ['(204) 5-', '2045'],
    ['sip:evil@elsewhere;transport=tcp', ''],
    ['1001@other.example', '1001'],
    ['no digits', ''],
    ['', '']
  ])('%j dials %j', (target, digits) => {
    expect(dialDigits(target)).toBe(digits);
  });
});

describe('reconnectDelay', () => {
  it('doubles from two seconds up to thirty', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(reconnectDelay)).toEqual([2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  });
});

describe('offersVideo', () => {
  it.each([
    ['v=0\r\nm=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVP 96\r\n', true],
    ['v=0\r\nm=audio 4000 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n', false],
    ['v=0\r\nm=audio 4000 RTP/AVP 0\r\n', false],
    ['v=0\r\na=x m=video 4002\r\n', false],
    [undefined, false]
  ])('%j: %s', (sdp, offers) => {
    expect(offersVideo(sdp)).toBe(offers);
  });
});

describe('configKey', () => {
  it('joins the three settings of a usable account, and is empty otherwise', () => {
    expect(configKey({ ok: true, webExtension: '9001', wss: 'wss://pbx/ws', ha1: 'ab' })).toBe('9001|wss://pbx/ws|ab');
    expect(configKey({ ok: false, webExtension: '9001', wss: 'w', ha1: 'ab' })).toBe('');
  });
});

describe('mergePolicy', () => {
  it('replaces only the members given', () => {
    expect(mergePolicy(DEFAULT_POLICY, { width: 1280, maxBitrateKbps: 1200, bogus: 1 })).toEqual({
      width: 1280,
      height: 480,
      framerate: 24,
      maxBitrateKbps: 1200
    });
  });
});

describe('meetingsSetup', () => {
  it.each([
    [{ maxParticipants: '8' }, 8],
    [{ maxParticipants: 12 }, 12],
    [{ maxParticipants: 0 }, 6],
    [{ maxParticipants: 'many' }, 6],
    [{}, 6],
    [null, 6]
  ])('participant limit of %j is %d', (config, max) => {
    expect(meetingsSetup(config).maxParticipants).toBe(max);
  });

  it('takes lists only when they are lists, and a default tier only when given', () => {
    const s = meetingsSetup({ rooms: 'x', tiers: [{ tier: 'hd' }] });
    expect(s.rooms).toEqual([]);
    expect(s.tiers).toEqual([{ tier: 'hd' }]);
    expect(s.tier).toBeNull();
    expect(meetingsSetup({ defaultTier: 'low' }).tier).toBe('low');
  });
});

describe('activeTier and nextCamera', () => {
  const low = { tier: 'low', width: 320, height: 240, framerate: 15, maxBitrateKbps: 250 };
  const hd = { tier: 'hd', width: 1280, height: 720, framerate: 30, maxBitrateKbps: 1500 };

  it('uses the chosen tier, else the first, else the policy', () => {
    expect(activeTier([low, hd], 'hd', DEFAULT_POLICY)).toBe(hd);
    expect(activeTier([low, hd], 'medium', DEFAULT_POLICY)).toBe(low);
    expect(activeTier([], 'hd', DEFAULT_POLICY)).toBe(DEFAULT_POLICY);
  });

  it.each([
    [['a', 'b', 'c'], 'a', 'b'],
    [['a', 'b', 'c'], 'c', 'a'],
    [['a', 'b', 'c'], 'gone', 'b'],
    [['a'], 'a', null],
    [[], undefined, null]
  ])('cameras %j after %j: %j', (ids, current, next) => {
    expect(nextCamera(ids, current)).toBe(next);
  });
});
