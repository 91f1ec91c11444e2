// The softphone controller: the one owner of the page's SIP user agent. It
// registers the signed-in user's web extension through the core's local relay,
// places and takes calls (one at a time), and keeps everything the telephone
// screens show in observable members. The root layout starts and stops it;
// every call button in the program goes through `dial`.
//
// Starts and stops run one after another, so at most one user agent exists
// and registers, however quickly the bootstrap and the status change. Each
// connection gets a fresh registerer and the previous one is disposed, so an
// old registerer's refreshes can never move `status`.
import { api } from '$lib/api';
import { errorText } from '$lib/shell';
import type {
  ActiveCall,
  CallMeeting,
  MeetingRoom,
  MeetingsConfig,
  PhoneStatus,
  RemoteVideo,
  RosterParticipant,
  SoftphoneConfig,
  VideoPolicy,
  VideoTier
} from './types';
import type { SipLayer, SipRegisterer, SipSession, SipUserAgent } from './sip_layer';
import { webPlatform, type PhonePlatform, type Ringer } from './phone_platform';
import {
  DEFAULT_POLICY,
  NO_CAMERA,
  ROSTER_UNREADABLE,
  UNAVAILABLE,
  activeTier,
  callerNumber,
  configKey,
  dialDigits,
  incomingTitle,
  meetingsSetup,
  mergePolicy,
  nextCamera,
  offersVideo,
  reconnectDelay,
  videoConstraints
} from './phone_rules';

const ENDED_KEPT_MS = 1_500;
const ROSTER_EVERY_MS = 4_000;
const ignore = () => {};

export class Softphone {
  status = $state<PhoneStatus>('off');
  message = $state('');
  call = $state<ActiveCall | null>(null);
  videoAllowed = $state(false);
  selfExtension = $state('');
  local = $state.raw<MediaStream | null>(null);
  remote = $state<RemoteVideo[]>([]);
  rooms = $state.raw<MeetingRoom[]>([]);
  tiers = $state.raw<VideoTier[]>([]);
  maxParticipants = $state(6);
  tier = $state('medium');
  participants = $state.raw<RosterParticipant[]>([]);
  rosterNote = $state('');
  roomFull = $state(false);

  #sip: () => Promise<SipLayer>;
  #platform: PhonePlatform;
  #ua: SipUserAgent | null = null;
  #registerer: SipRegisterer | null = null;
  #session: SipSession | null = null;
  #ring: Ringer | null = null;
  #policy: VideoPolicy = { ...DEFAULT_POLICY };
  #cfgKey = '';
  /** The configuration and relay URL of the running user agent. */
  #cfg: SoftphoneConfig | null = null;
  #server = '';
  #retry = 0;
  #reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  #rosterTimer: ReturnType<typeof setTimeout> | null = null;
  #queue: Promise<void> = Promise.resolve();
  /** Sessions hung up while being accepted: should one still come up, it is ended at once. */
  #abandoned = new WeakSet<SipSession>();
  /** Incoming sessions whose answer has begun. */
  #answering = new WeakSet<SipSession>();

  constructor(sip: () => Promise<SipLayer>, platform: PhonePlatform = webPlatform) {
    this.#sip = sip;
    this.#platform = platform;
  }

  /** The video policy of ordinary calls, as merged from the configurations seen so far. */
  get policy(): VideoPolicy {
    return { ...this.#policy };
  }

  /** Reconnection attempts since the last successful registration. */
  get retries(): number {
    return this.#retry;
  }

  /** Whether a SIP session (ringing, dialling or in progress) exists. */
  get busy(): boolean {
    return this.#session !== null;
  }

  /** The SIP state of the current session, for the tests' probe. */
  get sessionState(): string | null {
    return this.#session?.state ?? null;
  }

  /** The relay URL the running user agent connects to. */
  get relayUrl(): string {
    return this.#ua ? this.#server : '';
  }

  /** The current call's peer connection, for the call screens and the tests' probe. */
  get peerConnection(): RTCPeerConnection | undefined {
    return this.#session?.peerConnection;
  }

  // ---- start and stop -------------------------------------------------------

  /** Brings the phone up for `config`, or only refreshes the video settings when it already runs with it. */
  start(config: SoftphoneConfig): Promise<void> {
    return this.#serialised(() => this.#start(config));
  }

  /** Ends the ringing tone, unregisters and stops the user agent. */
  stop(): Promise<void> {
    return this.#serialised(() => this.#stop());
  }

  #serialised(step: () => Promise<void>): Promise<void> {
    const run = this.#queue.then(step, step);
    this.#queue = run.catch(ignore);
    return this.#queue;
  }

  async #start(cfg: SoftphoneConfig) {
    this.videoAllowed = cfg.ok === true && cfg.videoEnabled === true;
    this.selfExtension = cfg.extension == null ? '' : String(cfg.extension);
    if (cfg.video) this.#policy = mergePolicy(this.#policy, cfg.video);
    const key = configKey(cfg);
    if (key === this.#cfgKey && this.#ua) return;
    await this.#stop();
    this.#cfgKey = key;
    if (cfg.ok !== true) {
      this.status = 'error';
      this.message = cfg.message || UNAVAILABLE;
      return;
    }
    this.status = 'connecting';
    this.message = '';
    try {
      const server = await api.sipRelay(cfg.wss ?? '');
      await this.#startAgent(await this.#sip(), cfg, server);
    } catch (err) {
      this.status = 'error';
      this.message = errorText(err);
      this.#scheduleReconnect();
    }
  }

  /** Makes the user agent for `cfg` on the relay at `server` and starts it; throws what the start threw. */
  async #startAgent(sip: SipLayer, cfg: SoftphoneConfig, server: string) {
    const ua = sip.userAgent({
      user: cfg.webExtension ?? '',
      domain: cfg.domain ?? '',
      server,
      ha1: cfg.ha1 ?? '',
      iceServers: Array.isArray(cfg.iceServers) ? cfg.iceServers : [],
      delegate: {
        onConnect: () => {
          if (this.#ua === ua) this.#register(sip, ua);
        },
        onDisconnect: () => {
          if (this.#ua !== ua) return;
          this.status = 'connecting';
          this.#scheduleReconnect();
        },
        onInvite: (invitation) => {
          if (this.#ua === ua) this.#incoming(invitation);
          else invitation.reject().catch(ignore);
        }
      }
    });
    this.#ua = ua;
    this.#cfg = cfg;
    this.#server = server;
    await ua.start();
  }

  async #stop() {
    this.#stopRing();
    this.#clearReconnect();
    const reg = this.#registerer;
    const ua = this.#ua;
    this.#registerer = null;
    this.#ua = null;
    this.status = 'off';
    if (reg) {
      await reg.unregister().catch(ignore);
      await reg.dispose().catch(ignore);
    }
    if (ua) await ua.stop().catch(ignore);
    // Stopping the user agent ends its calls; a session it left behind ends here.
    if (this.#session) {
      this.#session.dispose().catch(ignore);
      this.#ended();
    }
  }

  #register(sip: SipLayer, ua: SipUserAgent) {
    const old = this.#registerer;
    const reg = sip.registerer(ua);
    // The new registerer is the current one before the old one is disposed,
    // so the old one's last state changes do not count.
    this.#registerer = reg;
    if (old) old.dispose().catch(ignore);
    const current = () => this.#registerer === reg && this.#ua === ua;
    reg.onState((state) => {
      if (!current()) return;
      if (state === 'Registered') {
        this.status = 'ready';
        this.message = '';
        this.#retry = 0;
        this.#clearReconnect();
        return;
      }
      if (state === 'Initial') return;
      // A refresh refused or unanswered, or a registration that ran out while
      // the socket stays open: nothing else would bring the phone back.
      if (this.status === 'ready') this.status = 'connecting';
      this.#scheduleReconnect();
    });
    const failed = () => {
      if (!current()) return;
      this.status = 'error';
      this.message = 'Registration failed';
      this.#scheduleReconnect();
    };
    reg.register(failed).catch(failed);
  }

  #scheduleReconnect() {
    if (this.#reconnectTimer !== null) return;
    const delay = reconnectDelay(this.#retry);
    this.#retry += 1;
    this.#reconnectTimer = setTimeout(() => {
      this.#reconnectTimer = null;
      const ua = this.#ua;
      if (!ua || this.status === 'ready') return;
      if (ua.isConnected()) {
        // Connected but not registered: a new registration is the retry.
        void this.#sip().then((sip) => {
          if (this.#ua === ua && this.status !== 'ready') this.#register(sip, ua);
        });
        return;
      }
      ua.reconnect().catch(() => {
        if (this.#ua === ua) void this.#serialised(() => this.#renewRelay(ua));
      });
    }, delay);
  }

  /**
   * The transport could not reconnect: the relay's listener may have ended.
   * The core hands out a new relay for a dead one, and the user agent is made
   * again on its URL; with the same URL the back-off simply goes on.
   */
  async #renewRelay(ua: SipUserAgent) {
    const cfg = this.#cfg;
    if (this.#ua !== ua || !cfg || this.status === 'ready') return;
    let server: string;
    try {
      server = await api.sipRelay(cfg.wss ?? '');
    } catch {
      server = this.#server;
    }
    if (this.#ua !== ua) return;
    if (server === this.#server) {
      this.#scheduleReconnect();
      return;
    }
    this.#ua = null;
    this.#registerer = null;
    await ua.stop().catch(ignore);
    try {
      await this.#startAgent(await this.#sip(), cfg, server);
    } catch (err) {
      this.status = 'error';
      this.message = errorText(err);
      this.#scheduleReconnect();
    }
  }

  #clearReconnect() {
    if (this.#reconnectTimer !== null) clearTimeout(this.#reconnectTimer);
    this.#reconnectTimer = null;
  }

  // ---- calls ----------------------------------------------------------------

  #incoming(inv: SipSession) {
    if (this.#session) {
      inv.reject().catch(ignore);
      return;
    }
    const number = callerNumber(inv.remoteUser);
    const name = inv.remoteName || number;
    const video = offersVideo(inv.offer);
    this.#session = inv;
    this.call = {
      direction: 'in',
      number,
      name,
      state: 'ringing',
      muted: false,
      held: false,
      startedAt: 0,
      video: false,
      offersVideo: video,
      camOn: false,
      meeting: null
    };
    this.#watch(inv);
    this.#startRing();
    this.#platform.showWindow().catch(ignore);
    this.#platform.notify(incomingTitle(video), `${name} (${number})`).catch(ignore);
  }

  /** Places a call to the digits of `target`; does nothing unless the phone is ready and free. */
  async dial(target: string, name = '', video = false, meeting: CallMeeting | null = null): Promise<void> {
    const digits = dialDigits(target);
    const ua = this.#ua;
    if (!ua || this.status !== 'ready' || !digits || this.#session) return;
    const sip = await this.#sip();
    const wantVideo = video && this.videoAllowed && (await this.#videoOk());
    await this.#platform.microphoneGranted();
    if (this.#session || this.#ua !== ua) return;
    const constraints: MediaStreamConstraints = {
      audio: true,
      video: wantVideo ? this.#videoConstraints(meeting !== null) : false
    };
    const inviter = sip.inviter(ua, digits, constraints);
    if (!inviter) return;
    this.#session = inviter;
    this.call = {
      direction: 'out',
      number: digits,
      name: name || digits,
      state: 'dialing',
      muted: false,
      held: false,
      startedAt: 0,
      video: wantVideo,
      offersVideo: false,
      camOn: wantVideo,
      meeting
    };
    this.#watch(inviter);
    try {
      await inviter.invite();
      if (wantVideo && this.#session === inviter) this.#attachLocal(inviter);
    } catch (err) {
      if (this.#session !== inviter) return;
      this.message = errorText(err);
      this.#ended();
    }
  }

  /** Answers the ringing incoming call, with video when asked and possible. */
  async answer(video = false): Promise<void> {
    const s = this.#session;
    // A second press while the first is still under way is not a new answer.
    if (!s || s.kind !== 'in' || !this.call || this.#answering.has(s) || s.state !== 'Initial') return;
    this.#answering.add(s);
    this.#stopRing();
    const want = video && this.videoAllowed && this.call.offersVideo && (await this.#videoOk());
    await this.#platform.microphoneGranted();
    if (this.#session !== s || !this.call) return;
    this.call.video = want;
    this.call.camOn = want;
    try {
      await s.accept({ audio: true, video: want ? this.#videoConstraints(false) : false });
    } catch (err) {
      this.message = 'Could not answer: ' + errorText(err);
    }
  }

  /** Declines, cancels or ends the current call. */
  async hangup(): Promise<void> {
    const s = this.#session;
    if (!s) return;
    this.#stopRing();
    const send = (): Promise<void> | null => {
      if (s.state === 'Established') return s.bye();
      if (s.kind === 'in') {
        if (s.state === 'Initial') return s.reject();
        // Being accepted: ending only the record would leave the call up with
        // no interface and a live microphone.
        if (s.state === 'Establishing') {
          this.#abandoned.add(s);
          return s.dispose();
        }
        return null;
      }
      if (s.state === 'Initial' || s.state === 'Establishing') return s.cancel();
      return null;
    };
    try {
      await send()?.catch(ignore);
    } catch {
      // Failures to end a call are not reported.
    }
    if (this.#session === s) this.#ended();
  }

  toggleMute(): void {
    if (!this.call) return;
    this.call.muted = !this.call.muted;
    this.#syncSenders();
  }

  toggleCamera(): void {
    if (!this.call?.video) return;
    this.call.camOn = !this.call.camOn;
    this.#syncSenders();
  }

  async toggleHold(): Promise<void> {
    const s = this.#session;
    if (!s || s.state !== 'Established' || !this.call) return;
    const hold = !this.call.held;
    let ok = false;
    try {
      ok = await s.reinvite(hold);
    } catch {
      ok = false;
    }
    if (this.#session !== s || !this.call) return;
    if (!ok) {
      this.message = 'Hold failed';
      return;
    }
    this.call.held = hold;
    this.#syncSenders();
  }

  /** Sends one key as an RTP telephone event into the current call. */
  dtmf(tone: string): void {
    const s = this.#session;
    if (!s || !/^[0-9*#]$/.test(tone)) return;
    try {
      s.sendDtmf(tone);
    } catch {
      // A tone that cannot be sent is not reported.
    }
  }

  #watch(s: SipSession) {
    s.onState((state) => {
      if (this.#session !== s) {
        if (!this.#abandoned.has(s)) return;
        if (state === 'Established') s.bye().catch(ignore);
        // Whatever the library captured meanwhile is let go as well.
        s.releaseMedia();
        return;
      }
      if (state === 'Established') {
        this.#stopRing();
        if (this.call) {
          this.call.state = 'active';
          this.call.startedAt = this.#platform.now();
        }
        this.#attachMedia(s);
      } else if (state === 'Terminated') {
        this.#ended();
      }
    });
  }

  #ended() {
    this.#stopRing();
    this.#stopRoster();
    this.participants = [];
    this.rosterNote = '';
    this.roomFull = false;
    const el = this.#platform.audioElement();
    if (el) el.srcObject = null;
    for (const t of this.local?.getTracks() ?? []) t.stop();
    this.local = null;
    this.remote = [];
    // No microphone or camera outlives the call, whatever state the SIP
    // exchange was left in.
    this.#session?.releaseMedia();
    this.#session = null;
    const record = this.call;
    if (!record || record.state === 'ended') return;
    record.state = 'ended';
    setTimeout(() => {
      if (this.call === record) this.call = null;
    }, ENDED_KEPT_MS);
  }

  // ---- media ----------------------------------------------------------------

  #attachMedia(s: SipSession) {
    const pc = s.peerConnection;
    if (!pc) return;
    const sound = this.#platform.newStream();
    const el = this.#platform.audioElement();
    const take = (track: MediaStreamTrack) => {
      if (this.#session !== s) return;
      if (track.kind === 'audio') {
        if (sound.getTrackById(track.id)) return;
        sound.addTrack(track);
        if (el) {
          el.srcObject = sound;
          el.play()?.catch(ignore);
        }
      } else if (track.kind === 'video' && !this.remote.some((r) => r.id === track.id)) {
        this.remote.push({ id: track.id, stream: this.#platform.newStream([track]), live: !track.muted });
        const update = () => {
          const r = this.remote.find((v) => v.id === track.id);
          if (r) r.live = !track.muted && track.readyState !== 'ended';
        };
        track.addEventListener('mute', update);
        track.addEventListener('unmute', update);
        track.addEventListener('ended', update);
      }
    };
    for (const r of pc.getReceivers()) if (r.track) take(r.track);
    pc.addEventListener('track', (e) => take((e as RTCTrackEvent).track));

    if (this.call?.video) {
      const sendsVideo = pc
        .getTransceivers()
        .some(
          (t) =>
            (t.receiver.track?.kind === 'video' || t.sender.track?.kind === 'video') &&
            (t.currentDirection === 'sendrecv' || t.currentDirection === 'sendonly')
        );
      if (!sendsVideo) {
        for (const sender of pc.getSenders()) if (sender.track?.kind === 'video') sender.track.stop();
        this.call.video = false;
        this.call.camOn = false;
        this.message = `${this.call.name} answered without video.`;
      }
    }
    this.#attachLocal(s);
    this.#syncSenders();
    this.#capBitrate(pc);
  }

  #attachLocal(s: SipSession) {
    const pc = s.peerConnection;
    const tracks = (pc?.getSenders() ?? [])
      .map((x) => x.track)
      .filter((t): t is MediaStreamTrack => t !== null && t.kind === 'video' && t.readyState !== 'ended');
    this.local = tracks.length ? this.#platform.newStream(tracks) : null;
  }

  #syncSenders() {
    const pc = this.#session?.peerConnection;
    const c = this.call;
    if (!pc || !c) return;
    for (const sender of pc.getSenders()) {
      const t = sender.track;
      if (!t) continue;
      t.enabled = !c.held && (t.kind === 'audio' ? !c.muted : t.kind === 'video' ? c.camOn : true);
    }
  }

  #currentVideo(meeting: boolean): VideoPolicy {
    return meeting ? activeTier(this.tiers, this.tier, this.#policy) : this.#policy;
  }

  #videoConstraints(meeting: boolean): MediaTrackConstraints {
    return videoConstraints(this.#currentVideo(meeting));
  }

  #capBitrate(pc: RTCPeerConnection) {
    const kbps = this.#currentVideo(this.call?.meeting != null).maxBitrateKbps;
    if (!kbps) return;
    for (const sender of pc.getSenders()) {
      if (sender.track?.kind !== 'video') continue;
      try {
        const params = sender.getParameters();
        if (!params.encodings || params.encodings.length === 0) params.encodings = [{}];
        for (const e of params.encodings) e.maxBitrate = kbps * 1000;
        sender.setParameters(params).catch(ignore);
      } catch {
        // A sender that refuses limits keeps its own.
      }
    }
  }

  async #videoOk(): Promise<boolean> {
    try {
      if ((await this.#platform.cameras()).length > 0) return true;
      this.message = NO_CAMERA;
      return false;
    } catch {
      return false;
    }
  }

  #startRing() {
    this.#stopRing();
    try {
      this.#ring = this.#platform.ring();
    } catch {
      this.#ring = null;
    }
  }

  #stopRing() {
    try {
      this.#ring?.stop();
    } catch {
      // A tone that will not stop is not reported.
    }
    this.#ring = null;
  }

  // ---- meetings -------------------------------------------------------------

  configureMeetings(config: MeetingsConfig | null | undefined): void {
    const m = meetingsSetup(config);
    this.rooms = m.rooms;
    this.tiers = m.tiers;
    this.maxParticipants = m.maxParticipants;
    if (m.tier !== null) this.tier = m.tier;
  }

  async join(room: MeetingRoom, video = true): Promise<void> {
    if (this.call || !room.extension) return;
    this.participants = [];
    this.rosterNote = '';
    this.roomFull = false;
    await this.dial(room.extension, room.name, video && room.video === true, {
      extension: room.extension,
      name: room.name,
      recording: room.recording === true
    });
    this.#pollRoster();
  }

  #pollRoster() {
    this.#stopRoster();
    void this.#refreshRoster();
  }

  async #refreshRoster() {
    const ext = this.call?.meeting?.extension;
    if (!ext) {
      this.#stopRoster();
      return;
    }
    try {
      const r = await api.meetingRoster(ext);
      this.participants = Array.isArray(r?.participants) ? r.participants : [];
      this.roomFull = r?.full === true;
      this.rosterNote = r?.readable === false ? ROSTER_UNREADABLE : '';
    } catch {
      this.rosterNote = ROSTER_UNREADABLE;
    }
    if (this.call?.meeting && this.call.state !== 'ended' && this.#rosterTimer === null) {
      this.#rosterTimer = setTimeout(() => {
        this.#rosterTimer = null;
        void this.#refreshRoster();
      }, ROSTER_EVERY_MS);
    }
  }

  #stopRoster() {
    if (this.#rosterTimer !== null) clearTimeout(this.#rosterTimer);
    this.#rosterTimer = null;
  }

  setTier(key: string): void {
    if (!this.tiers.some((t) => t.tier === key)) return;
    this.tier = key;
    const pc = this.#session?.peerConnection;
    if (!pc) return;
    const v = activeTier(this.tiers, this.tier, this.#policy);
    for (const sender of pc.getSenders()) {
      if (sender.track?.kind !== 'video') continue;
      sender.track.applyConstraints(videoConstraints(v)).catch(ignore);
    }
    this.#capBitrate(pc);
  }

  async flipCamera(): Promise<void> {
    const s = this.#session;
    const pc = s?.peerConnection;
    const sender = pc?.getSenders().find((x) => x.track?.kind === 'video');
    if (!s || !sender?.track || !this.call?.video) return;
    let track: MediaStreamTrack | undefined;
    try {
      const next = nextCamera(await this.#platform.cameras(), sender.track.getSettings().deviceId);
      if (next === null || this.#session !== s) return;
      const v = activeTier(this.tiers, this.tier, this.#policy);
      const stream = await this.#platform.capture({
        video: { deviceId: { exact: next }, width: { ideal: v.width }, height: { ideal: v.height } }
      });
      for (const t of stream.getTracks()) if (t !== stream.getVideoTracks()[0]) t.stop();
      track = stream.getVideoTracks()[0];
      if (!track) throw new Error('no camera track');
      if (this.#session !== s) throw new Error('the call ended');
      await sender.replaceTrack(track);
      if (this.#session !== s) throw new Error('the call ended');
      for (const t of this.local?.getVideoTracks() ?? []) if (t !== track) t.stop();
      this.local = this.#platform.newStream([track]);
      this.#syncSenders();
    } catch {
      // The new camera is let go unless it is the one sending now.
      if (track && (this.#session !== s || sender.track !== track)) track.stop();
      if (this.#session === s) this.message = 'Could not switch camera.';
    }
  }
}

/** The page's one softphone, on SIP.js (loaded only when the phone first starts). */
export const softphone = new Softphone(() => import('./sipjs_layer').then((m) => m.sipJsLayer));

/**
 * What the screens' call buttons run: places the call, or says why it cannot.
 * An empty text means the call is being placed.
 */
export function dialFromScreen(number: string, name = ''): string {
  if (softphone.status !== 'ready') return 'The phone is not ready.';
  if (softphone.busy) return 'Another call is in progress.';
  if (!dialDigits(number)) return 'There is no number to call.';
  void softphone.dial(number, name);
  return '';
}
