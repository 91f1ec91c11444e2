import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { Softphone } from './softphone.svelte';
import { FakePlatform, FakeSession, FakeSip } from './fake_sip';
import type { SoftphoneConfig } from './types';
import type { RegistrationState, SessionState } from './sip_layer';

const RELAY = 'ws://127.0.0.1:40123/0123456789abcdef0123456789abcdef';
const account = (more: Partial<SoftphoneConfig> = {}): SoftphoneConfig => ({
  ok: true,
  extension: 204,
  webExtension: '9204',
  domain: 'pbx.dormelux.test',
  wss: 'wss://pbx.dormelux.test:8089/ws',
  ha1: '5f4dcc3b5aa765d61d8327deb882cf99',
  ...more
});

let bridge: FakeBridge;
let sip: FakeSip;
let platform: FakePlatform;
let phone: Softphone;

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge().answer('sip_relay', RELAY);
  installFakeBridge(bridge);
  sip = new FakeSip();
  platform = new FakePlatform();
  phone = new Softphone(async () => sip, platform);
});
afterEach(() => {
  installFakeBridge(null);
  vi.useRealTimers();
});

async function ready(cfg = account()) {
  await phone.start(cfg);
  sip.registerer_.accept();
  expect(phone.status).toBe('ready');
}

describe('start and stop', () => {
  it('registers through a relay to the account’s endpoint', async () => {
    await phone.start(account({ iceServers: undefined }));
    expect(bridge.callsOf('sip_relay')).toEqual([{ upstream: 'wss://pbx.dormelux.test:8089/ws' }]);
    const { setup } = sip.ua;
    expect([setup.user, setup.domain, setup.server, setup.ha1, setup.iceServers]).toEqual([
      '9204',
      'pbx.dormelux.test',
      RELAY,
      '5f4dcc3b5aa765d61d8327deb882cf99',
      []
    ]);
    expect(phone.status).toBe('connecting');
    expect(sip.registerers).toHaveLength(1);
    sip.registerer_.accept();
    expect([phone.status, phone.message, phone.selfExtension]).toEqual(['ready', '', '204']);
  });

  it.each([
    [{ ok: false, message: 'Your plan has no phone.' }, 'Your plan has no phone.'],
    [{ ok: false }, 'Softphone is not available for this account.'],
    [{}, 'Softphone is not available for this account.']
  ])('an unusable account %j says why and builds nothing', async (cfg, text) => {
    await phone.start(cfg);
    expect([phone.status, phone.message]).toEqual(['error', text]);
    expect(bridge.callsOf('sip_relay')).toEqual([]);
    expect(sip.uas).toEqual([]);
  });

  it('a relay refusal is an error, and the next start tries again', async () => {
    bridge.refuse('sip_relay', 'The relay is not available.');
    await phone.start(account());
    expect([phone.status, phone.message]).toEqual(['error', 'The relay is not available.']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('sip_relay')).toHaveLength(1);
    bridge.answer('sip_relay', RELAY);
    await phone.start(account());
    expect(sip.uas).toHaveLength(1);
    expect(phone.status).toBe('connecting');
  });

  it('the same account again only refreshes the video settings; a changed one restarts completely', async () => {
    await ready();
    await phone.start(account({ videoEnabled: true, extension: '205', video: { width: 1280 } }));
    expect(sip.uas).toHaveLength(1);
    expect(phone.status).toBe('ready');
    expect([phone.videoAllowed, phone.selfExtension, phone.policy.width, phone.policy.height]).toEqual([
      true,
      '205',
      1280,
      480
    ]);

    const first = sip.registerer_;
    await phone.start(account({ ha1: 'ffffffffffffffffffffffffffffffff' }));
    expect(first.unregistered).toBe(true);
    expect(sip.uas[0].stopped).toBe(true);
    expect(bridge.callsOf('sip_relay')).toHaveLength(2);
    expect(sip.live).toHaveLength(1);
    expect(sip.ua.setup.ha1).toBe('ffffffffffffffffffffffffffffffff');
    expect(phone.status).toBe('connecting');
  });

  it('starts in quick succession leave one user agent, for the last account', async () => {
    bridge.hold('sip_relay');
    const a = phone.start(account());
    const b = phone.start(account({ webExtension: '9205' }));
    const c = phone.stop();
    const d = phone.start(account({ webExtension: '9206' }));
    while (bridge.held.length || !sip.uas.some((u) => u.setup.user === '9206')) {
      await settle();
      bridge.held.shift()?.resolve(RELAY);
    }
    await Promise.all([a, b, c, d]);
    expect(sip.live.map((u) => u.setup.user)).toEqual(['9206']);
    // Only the live one's registerer may move the status.
    for (const r of sip.registerers.slice(0, -1)) r.accept();
    expect(phone.status).toBe('connecting');
    sip.registerer_.accept();
    expect(phone.status).toBe('ready');
  });

  it('stop ends a call in progress and turns the phone off', async () => {
    await ready();
    const call = sip.ring();
    await phone.stop();
    expect(phone.status).toBe('off');
    expect(call.sent).toContain('dispose');
    expect(phone.call?.state).toBe('ended');
    expect(platform.ringing).toBe(0);
  });
});

describe('reconnection', () => {
  it('waits 2, 4, 8, 16, 30, 30 s between failed attempts and starts again at 2 s after a registration', async () => {
    await ready();
    const ua = sip.ua;
    ua.failWith = 'connection refused';
    ua.drop();
    expect(phone.status).toBe('connecting');
    const waits: number[] = [];
    let last = 0;
    for (let i = 0; i < 6; i++) {
      let waited = 0;
      while (ua.reconnects === last) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1000;
      }
      last = ua.reconnects;
      waits.push(waited);
    }
    expect(waits).toEqual([2000, 4000, 8000, 16000, 30000, 30000]);

    ua.failWith = null;
    await vi.advanceTimersByTimeAsync(30_000);
    sip.registerer_.accept();
    expect(phone.status).toBe('ready');
    ua.drop();
    await vi.advanceTimersByTimeAsync(1999);
    const before = ua.reconnects;
    await vi.advanceTimersByTimeAsync(1);
    expect(ua.reconnects).toBe(before + 1);
  });

  it('a refused or unanswered registration is retried with the same back-off', async () => {
    await phone.start(account());
    const first = sip.registerer_;
    first.refuse();
    expect([phone.status, phone.message]).toEqual(['error', 'Registration failed']);
    await vi.advanceTimersByTimeAsync(1999);
    expect(sip.registerers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sip.registerers).toHaveLength(2);
    expect(first.disposed).toBe(true);
    sip.registerer_.refuse();
    await vi.advanceTimersByTimeAsync(3999);
    expect(sip.registerers).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(sip.registerers).toHaveLength(3);
    sip.registerer_.accept();
    expect([phone.status, phone.message]).toEqual(['ready', '']);
  });

  it('each connection disposes the previous registerer, whose events no longer count', async () => {
    await ready();
    const old = sip.registerer_;
    sip.ua.drop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(sip.registerers).toHaveLength(2);
    expect(old.disposed).toBe(true);
    sip.registerer_.accept();
    old.emit('Unregistered');
    expect(phone.status).toBe('ready');
  });

  it.each<[string, RegistrationState, boolean, 'register' | 'reconnect' | null]>([
    ['a refresh refused or unanswered on an open socket', 'Unregistered', true, 'register'],
    ['a registration ended by the library', 'Terminated', true, 'register'],
    ['a registration run out with the socket down', 'Unregistered', false, 'reconnect'],
    ['a repeated Registered', 'Registered', true, null],
    ['the registerer starting over', 'Initial', true, null]
  ])('%s: the back-off retry is %s', async (_what, state, connected, retry) => {
    await ready();
    const ua = sip.ua;
    ua.connected = connected;
    sip.registerer_.emit(state);
    expect(phone.status).toBe(retry ? 'connecting' : 'ready');
    await vi.advanceTimersByTimeAsync(1999);
    expect([sip.registerers.length, ua.reconnects]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(1);
    expect([sip.registerers.length, ua.reconnects]).toEqual(retry === 'register' ? [2, 0] : retry === 'reconnect' ? [2, 1] : [1, 0]);
    if (!retry) return;
    sip.registerer_.accept();
    expect([phone.status, phone.retries]).toEqual(['ready', 0]);
    // Nothing further is scheduled once registered again.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sip.registerers).toHaveLength(2);
  });

  it('a refresh refused while the first retry waits is one retry, not two', async () => {
    await ready();
    sip.registerer_.emit('Unregistered');
    sip.registerer_.emit('Unregistered');
    await vi.advanceTimersByTimeAsync(2000);
    expect(sip.registerers).toHaveLength(2);
    expect(phone.retries).toBe(1);
  });

  it('a relay that refuses the reconnection is replaced by the one the core hands out', async () => {
    await ready();
    const first = sip.ua;
    first.failWith = 'connection refused';
    first.drop();
    // The core still names the same relay: the back-off goes on with it.
    await vi.advanceTimersByTimeAsync(2000);
    expect([first.reconnects, sip.uas.length, bridge.callsOf('sip_relay').length]).toEqual([1, 1, 2]);
    const NEW_RELAY = 'ws://127.0.0.1:40999/fedcba9876543210fedcba9876543210';
    bridge.answer('sip_relay', NEW_RELAY);
    await vi.advanceTimersByTimeAsync(4000);
    expect(first.reconnects).toBe(2);
    expect(bridge.callsOf('sip_relay')).toHaveLength(3);
    expect(sip.uas).toHaveLength(2);
    expect([first.stopped, sip.ua.setup.server, sip.live.length]).toEqual([true, NEW_RELAY, 1]);
    sip.registerer_.accept();
    expect([phone.status, phone.retries]).toEqual(['ready', 0]);
    // The old agent's late events change nothing.
    first.setup.delegate.onDisconnect();
    expect(phone.status).toBe('ready');
  });

  it('a user agent that cannot start is retried', async () => {
    sip.startFails = 'WebSocket closed';
    await phone.start(account());
    expect([phone.status, phone.message]).toEqual(['error', 'WebSocket closed']);
    sip.ua.failWith = null;
    await vi.advanceTimersByTimeAsync(2000);
    expect(sip.ua.reconnects).toBe(1);
    sip.registerer_.accept();
    expect(phone.status).toBe('ready');
  });
});

describe('outgoing calls', () => {
  it.each([
    ['(0) 22-4455', '0224455'],
    ['+91 98', '+9198'],
    ['*72#', '*72#']
  ])('%j calls sip:%s at the own domain', async (target, digits) => {
    await ready();
    await phone.dial(target, '');
    expect(sip.inviters.map((s) => s.target)).toEqual([`sip:${digits}@pbx.dormelux.test`]);
    expect(sip.inviters[0].sent).toEqual(['invite']);
    expect(sip.inviters[0].constraints).toEqual({ audio: true, video: false });
    expect(phone.call).toMatchObject({ direction: 'out', number: digits, name: digits, state: 'dialing' });
  });

  it('does nothing without digits, before the phone is ready, or while a call exists', async () => {
    await phone.start(account());
    await phone.dial('204');
    await sip.registerer_.accept();
    await phone.dial('reception');
    expect(sip.inviters).toHaveLength(0);
    expect(phone.message).toBe('');
    await phone.dial('204', 'Room 204');
    await phone.dial('205');
    sip.ring();
    expect(sip.inviters.map((s) => s.target)).toEqual(['sip:204@pbx.dormelux.test']);
    expect(phone.call?.name).toBe('Room 204');
  });

  it('a failed INVITE shows the library’s text and ends the call', async () => {
    await ready();
    const next = vi.spyOn(sip, 'inviter').mockImplementationOnce((ua, user, c) => {
      const s = new FakeSession('out', user, c);
      s.inviteError = 'Transport error';
      return s;
    });
    await phone.dial('204');
    expect(next).toHaveBeenCalled();
    expect([phone.message, phone.call?.state, phone.busy]).toEqual(['Transport error', 'ended', false]);
  });

  it('a video call without a camera goes ahead with sound only', async () => {
    await ready(account({ videoEnabled: true }));
    await phone.dial('204', '', true);
    expect(sip.inviters[0].constraints).toEqual({ audio: true, video: false });
    expect(phone.message).toBe('No camera found — calling without video.');
    await phone.hangup();
    platform.cams = ['cam-1'];
    await vi.advanceTimersByTimeAsync(1500);
    await phone.dial('204', '', true);
    expect(sip.inviters[1].constraints).toEqual({
      audio: true,
      video: { width: { ideal: 640 }, height: { ideal: 480 }, frameRate: { ideal: 24 } }
    });
    expect(phone.call).toMatchObject({ video: true, camOn: true });
  });
});

describe('incoming calls', () => {
  it('rings, brings the window forward and notifies', async () => {
    await ready();
    sip.ring('2002', 'Anaïs Dubois');
    await settle();
    expect(phone.call).toMatchObject({ direction: 'in', number: '2002', name: 'Anaïs Dubois', state: 'ringing' });
    expect([platform.ringing, platform.windowShown]).toEqual([1, 1]);
    expect(platform.notices).toEqual([{ title: 'Incoming call', body: 'Anaïs Dubois (2002)' }]);
  });

  it('an offer with video is announced as a video call; a caller with no user part is Unknown', async () => {
    await ready();
    const s = new FakeSession('in', '', null, undefined, '', 'v=0\r\nm=audio 1 RTP/AVP 0\r\nm=video 9 RTP/AVP 96\r\n');
    sip.ua.setup.delegate.onInvite(s);
    await settle();
    expect(phone.call).toMatchObject({ number: 'Unknown', name: 'Unknown', offersVideo: true });
    expect(platform.notices[0]).toEqual({ title: 'Incoming video call', body: 'Unknown (Unknown)' });
  });

  it('a second call during a call is refused and changes nothing', async () => {
    await ready();
    const first = sip.ring('2002');
    await settle();
    const second = sip.ring('3003');
    await settle();
    expect(second.sent).toEqual(['reject']);
    expect(first.sent).toEqual([]);
    expect(phone.call?.number).toBe('2002');
    expect([platform.ringsStarted, platform.windowShown, platform.notices.length]).toEqual([1, 1, 1]);
  });

  it('answering stops the tone; established makes the call active', async () => {
    await ready();
    const s = sip.ring();
    await phone.answer();
    expect(platform.ringing).toBe(0);
    expect(s.accepted).toEqual({ audio: true, video: false });
    platform.clock = 2_000_000;
    s.moveTo('Established');
    expect(phone.call).toMatchObject({ state: 'active', startedAt: 2_000_000 });
  });

  it('a call coming in during the moments after a call ended is kept', async () => {
    await ready();
    const s = sip.ring('2002');
    s.moveTo('Terminated');
    expect(phone.call?.state).toBe('ended');
    await vi.advanceTimersByTimeAsync(1000);
    sip.ring('3003');
    await vi.advanceTimersByTimeAsync(1000);
    expect(phone.call).toMatchObject({ number: '3003', state: 'ringing' });
    s.moveTo('Terminated');
    await vi.advanceTimersByTimeAsync(2000);
    expect(phone.call?.number).toBe('3003');
  });
});

describe('hang up', () => {
  it.each<['in' | 'out', SessionState, string[]]>([
    ['in', 'Initial', ['reject']],
    // Being accepted: ended for real, not only on screen.
    ['in', 'Establishing', ['dispose']],
    ['in', 'Established', ['bye']],
    ['out', 'Initial', ['cancel']],
    ['out', 'Establishing', ['cancel']],
    ['out', 'Established', ['bye']],
    ['in', 'Terminating', []]
  ])('%s call in state %s sends %j', async (kind, state, sent) => {
    await ready();
    let s: FakeSession;
    if (kind === 'in') s = sip.ring();
    else {
      await phone.dial('204');
      s = sip.inviters[0];
      s.sent = [];
    }
    s.state = state;
    await phone.hangup();
    expect(s.sent).toEqual(sent);
    expect([phone.call?.state, phone.busy, platform.ringing]).toEqual(['ended', false, 0]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(phone.call).toBeNull();
  });

  it('a call hung up while being accepted that still comes up is ended with BYE', async () => {
    await ready();
    const s = sip.ring();
    await phone.answer();
    expect(s.state).toBe('Establishing');
    await phone.hangup();
    expect(s.sent).toEqual(['accept', 'dispose']);
    s.moveTo('Established');
    expect(s.sent).toEqual(['accept', 'dispose', 'bye']);
    expect([phone.call?.state, phone.busy]).toEqual(['ended', false]);
  });
});

describe('in a call', () => {
  async function established() {
    await ready();
    await phone.dial('204');
    const s = sip.inviters[0];
    const tracks = [
      { kind: 'audio', enabled: true },
      { kind: 'video', enabled: true }
    ];
    s.peerConnection = {
      getSenders: () => tracks.map((track) => ({ track })),
      getReceivers: () => [],
      getTransceivers: () => [],
      addEventListener: () => {}
    } as unknown as RTCPeerConnection;
    s.moveTo('Established');
    return { s, tracks };
  }

  it('mute and hold switch the sending tracks; hold re-invites', async () => {
    const { s, tracks } = await established();
    phone.toggleMute();
    expect(tracks.map((t) => t.enabled)).toEqual([false, false]);
    phone.toggleMute();
    await phone.toggleHold();
    expect(s.sent).toEqual(['invite', 'reinvite-hold']);
    expect(phone.call?.held).toBe(true);
    expect(tracks.map((t) => t.enabled)).toEqual([false, false]);
    await phone.toggleHold();
    expect(s.sent.at(-1)).toBe('reinvite');
    expect(phone.call?.held).toBe(false);
    expect(tracks[0].enabled).toBe(true);
  });

  it.each([[false], ['Transport error']])('a hold the other side answers %j fails and keeps the call', async (answer) => {
    const { s } = await established();
    s.reinviteAnswer = answer;
    await phone.toggleHold();
    expect([phone.message, phone.call?.held]).toEqual(['Hold failed', false]);
  });

  it('sends keys as tones and nothing else', async () => {
    const { s } = await established();
    for (const k of ['1', '#', '*', 'x', '12']) phone.dtmf(k);
    expect(s.dtmf).toEqual(['1', '#', '*']);
  });
});

describe('media is let go', () => {
  it('Answer pressed twice accepts once and leaves no message', async () => {
    await ready();
    const s = sip.ring();
    let granted!: () => void;
    platform.microphoneGranted = () => new Promise<void>((r) => (granted = r));
    const first = phone.answer();
    const second = phone.answer();
    granted();
    await Promise.all([first, second]);
    await phone.answer();
    expect(s.sent).toEqual(['accept']);
    expect(phone.message).toBe('');
  });

  it.each<[string, (s: FakeSession) => Promise<void> | void]>([
    ['declined while being accepted', () => phone.hangup()],
    ['hung up in the call', async (s) => {
      s.moveTo('Established');
      await phone.hangup();
    }],
    ['ended by the other side', (s) => s.moveTo('Terminated')]
  ])('a call %s lets its microphone and camera go', async (_what, end) => {
    await ready();
    const s = sip.ring();
    await phone.answer();
    await end(s);
    expect([phone.call?.state, phone.busy, s.released > 0]).toEqual(['ended', false, true]);
  });

  it('a call declined while being accepted that comes up later lets go again what was captured meanwhile', async () => {
    await ready();
    const s = sip.ring();
    await phone.answer();
    await phone.hangup();
    const before = s.released;
    s.moveTo('Established');
    expect(s.sent.at(-1)).toBe('bye');
    expect(s.released).toBe(before + 1);
  });

  describe('switching camera', () => {
    type Track = { kind: string; enabled: boolean; readyState: string; stop(): void; getSettings(): { deviceId: string } };
    const track = (deviceId: string): Track => ({
      kind: 'video',
      enabled: true,
      readyState: 'live',
      stop() {
        this.readyState = 'ended';
      },
      getSettings: () => ({ deviceId })
    });

    async function videoCall(replace: (t: Track) => Promise<void>) {
      await ready(account({ videoEnabled: true }));
      platform.cams = ['front', 'back'];
      await phone.dial('204', '', true);
      const s = sip.inviters[0];
      const sender = { track: track('front') as Track, replaceTrack: replace, getParameters: () => ({ encodings: [] }), setParameters: async () => {} };
      sender.replaceTrack = async (t: Track) => {
        await replace(t);
        sender.track = t;
      };
      s.peerConnection = {
        getSenders: () => [sender],
        getReceivers: () => [],
        getTransceivers: () => [{ sender, receiver: { track: null }, currentDirection: 'sendrecv' }],
        addEventListener: () => {}
      } as unknown as RTCPeerConnection;
      s.moveTo('Established');
      let captured!: (t: Track) => void;
      const next = track('back');
      platform.capture = () =>
        new Promise((r) => (captured = (t) => r({ getVideoTracks: () => [t], getTracks: () => [t] } as unknown as MediaStream)));
      return { s, sender, next, old: sender.track, capture: () => captured(next) };
    }

    it('the call ending while the new camera opens stops the new camera', async () => {
      const c = await videoCall(async () => {});
      const flip = phone.flipCamera();
      await settle();
      await phone.hangup();
      c.capture();
      await flip;
      expect([c.next.readyState, c.sender.track]).toEqual(['ended', c.old]);
      expect(phone.local).toBeNull();
    });

    it('a swap that fails stops the new camera and keeps the old one', async () => {
      const c = await videoCall(async () => {
        throw new Error('refused');
      });
      const flip = phone.flipCamera();
      await settle();
      c.capture();
      await flip;
      expect([c.next.readyState, c.old.readyState, phone.message]).toEqual(['ended', 'live', 'Could not switch camera.']);
    });

    it('a swap that works sends the new camera and stops the old one', async () => {
      const c = await videoCall(async () => {});
      const flip = phone.flipCamera();
      await settle();
      c.capture();
      await flip;
      expect([c.sender.track, c.next.readyState, c.old.readyState, phone.message]).toEqual([c.next, 'live', 'ended', '']);
    });
  });
});

describe('meetings', () => {
  const room = { extension: '8100', name: 'Salle Étoile', video: false, recording: true };

  it('joins the room and refreshes who is in it until the call ends', async () => {
    bridge.on('meeting_roster', () => ({
      count: 1,
      full: true,
      readable: true,
      participants: [{ channel: 'c1', number: '204', name: 'Mía', muted: false, talking: true, seconds: 5 }]
    }));
    await ready();
    await phone.join(room);
    await settle();
    expect(sip.inviters[0].target).toBe('sip:8100@pbx.dormelux.test');
    expect(phone.call?.meeting).toEqual({ extension: '8100', name: 'Salle Étoile', recording: true });
    expect([phone.participants.length, phone.roomFull]).toEqual([1, true]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(bridge.callsOf('meeting_roster')).toHaveLength(2);
    bridge.refuse('meeting_roster', 'offline');
    await vi.advanceTimersByTimeAsync(4000);
    expect([phone.rosterNote, phone.participants.length]).toEqual(["Can't read who is in the room.", 1]);
    await phone.hangup();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(bridge.callsOf('meeting_roster')).toHaveLength(3);
    expect(phone.participants).toEqual([]);
  });

  it('a tier sets the camera’s size and caps its bit-rate at the tier’s kbps × 1000, in the call and at once', async () => {
    const tiers = [
      { tier: 'low', width: 320, height: 240, framerate: 15, maxBitrateKbps: 250 },
      { tier: 'medium', width: 640, height: 480, framerate: 24, maxBitrateKbps: 600 },
      { tier: 'high', width: 1280, height: 720, framerate: 30, maxBitrateKbps: 1500 }
    ];
    phone.configureMeetings({ rooms: [], tiers, maxParticipants: 6, defaultTier: 'medium' });
    platform.cams = ['cam-1'];
    await ready(account({ videoEnabled: true }));
    await phone.join({ ...room, video: true }, true);
    const s = sip.inviters[0];
    expect(s.constraints?.video).toEqual({ width: { ideal: 640 }, height: { ideal: 480 }, frameRate: { ideal: 24 } });
    // One sender with no encodings yet, one with two: every encoding gets the cap.
    const applied: MediaTrackConstraints[] = [];
    const params = [{ encodings: [] as RTCRtpEncodingParameters[] }, { encodings: [{}, {}] as RTCRtpEncodingParameters[] }];
    const video = { kind: 'video', enabled: true, readyState: 'live', applyConstraints: async (c: MediaTrackConstraints) => void applied.push(c) };
    const senders = [
      { track: { kind: 'audio', enabled: true, readyState: 'live' } },
      ...params.map((p) => ({ track: video, getParameters: () => p, setParameters: async (next: typeof p) => void (p.encodings = next.encodings) }))
    ];
    s.peerConnection = {
      getSenders: () => senders,
      getReceivers: () => [],
      getTransceivers: () => [{ sender: { track: video }, receiver: { track: null }, currentDirection: 'sendrecv' }],
      addEventListener: () => {}
    } as unknown as RTCPeerConnection;
    s.moveTo('Established');
    const caps = () => params.map((p) => p.encodings.map((e) => e.maxBitrate));
    expect(caps()).toEqual([[600_000], [600_000, 600_000]]);

    phone.setTier('high');
    expect(phone.tier).toBe('high');
    expect(caps()).toEqual([[1_500_000], [1_500_000, 1_500_000]]);
    expect(applied.at(-1)).toEqual({ width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } });
    phone.setTier('low');
    expect(caps()).toEqual([[250_000], [250_000, 250_000]]);
    const before = applied.length;
    phone.setTier('ultra');
    expect([phone.tier, applied.length, caps()[0]]).toEqual(['low', before, [250_000]]);
  });

  it('chooses only tiers that exist', () => {
    phone.configureMeetings({ tiers: [{ tier: 'hd', width: 1280, height: 720, framerate: 30, maxBitrateKbps: 1500 }] });
    expect(phone.tier).toBe('medium');
    phone.setTier('ultra');
    expect(phone.tier).toBe('medium');
    phone.setTier('hd');
    expect(phone.tier).toBe('hd');
    phone.configureMeetings({ defaultTier: 'low' });
    expect([phone.tier, phone.tiers, phone.maxParticipants]).toEqual(['low', [], 6]);
  });
});
