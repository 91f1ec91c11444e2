// A SIP layer and web platform for the controller's tests: the test plays the
// server (connects and drops transports, answers registrations, moves
// sessions through their states) and reads back what the controller sent.
import type {
  RegistrationState,
  SessionState,
  SipLayer,
  SipRegisterer,
  SipSession,
  SipUserAgent,
  UserAgentSetup
} from './sip_layer';
import type { PhonePlatform } from './phone_platform';

export class FakeUserAgent implements SipUserAgent {
  connected = false;
  stopped = false;
  /** What the next start or reconnect does: connect, or fail with this text. */
  failWith: string | null = null;
  reconnects = 0;
  constructor(readonly setup: UserAgentSetup) {}
  get host() {
    return this.setup.domain;
  }
  async start() {
    if (this.failWith) throw new Error(this.failWith);
    this.connect();
  }
  async stop() {
    this.stopped = true;
    this.connected = false;
  }
  async reconnect() {
    this.reconnects += 1;
    if (this.failWith) throw new Error(this.failWith);
    this.connect();
  }
  isConnected() {
    return this.connected;
  }
  /** The transport comes up: the controller registers. */
  connect() {
    this.connected = true;
    this.setup.delegate.onConnect();
  }
  /** The transport drops. */
  drop() {
    this.connected = false;
    this.setup.delegate.onDisconnect(new Error('closed'));
  }
}

export class FakeRegisterer implements SipRegisterer {
  #listeners: ((s: RegistrationState) => void)[] = [];
  #onFailure: (() => void) | null = null;
  sent = 0;
  unregistered = false;
  disposed = false;
  constructor(readonly ua: FakeUserAgent) {}
  onState(l: (s: RegistrationState) => void) {
    this.#listeners.push(l);
  }
  async register(onFailure: () => void) {
    this.sent += 1;
    this.#onFailure = onFailure;
  }
  async unregister() {
    this.unregistered = true;
  }
  async dispose() {
    this.disposed = true;
    // As the library does: a disposed registerer ends in Terminated at once.
    this.emit('Terminated');
  }
  /** The server answers 200: the registration holds. */
  accept() {
    this.emit('Registered');
  }
  /** The server refuses, or never answers before the request times out. */
  refuse() {
    this.emit('Unregistered');
    this.#onFailure?.();
  }
  emit(s: RegistrationState) {
    for (const l of this.#listeners) l(s);
  }
}

export class FakeSession implements SipSession {
  state: SessionState = 'Initial';
  /** Methods the controller called, in order. */
  sent: string[] = [];
  accepted: MediaStreamConstraints | null = null;
  inviteError: string | null = null;
  /** The other side's answer to a re-INVITE; a text makes sending fail. */
  reinviteAnswer: boolean | string = true;
  dtmf: string[] = [];
  peerConnection: RTCPeerConnection | undefined = undefined;
  #listeners: ((s: SessionState) => void)[] = [];
  constructor(
    readonly kind: 'in' | 'out',
    readonly target: string,
    readonly constraints: MediaStreamConstraints | null,
    readonly remoteUser?: string,
    readonly remoteName?: string,
    readonly offer?: string
  ) {}
  onState(l: (s: SessionState) => void) {
    this.#listeners.push(l);
  }
  moveTo(s: SessionState) {
    this.state = s;
    for (const l of this.#listeners) l(s);
  }
  async invite() {
    this.sent.push('invite');
    if (this.inviteError) throw new Error(this.inviteError);
  }
  async accept(c: MediaStreamConstraints) {
    this.sent.push('accept');
    this.accepted = c;
    this.moveTo('Establishing');
  }
  async reject() {
    this.sent.push('reject');
  }
  async cancel() {
    this.sent.push('cancel');
  }
  async bye() {
    this.sent.push('bye');
  }
  async dispose() {
    this.sent.push('dispose');
  }
  /** How often the controller let the session's media go. */
  released = 0;
  releaseMedia() {
    this.released += 1;
  }
  async reinvite(hold: boolean) {
    this.sent.push(hold ? 'reinvite-hold' : 'reinvite');
    if (typeof this.reinviteAnswer === 'string') throw new Error(this.reinviteAnswer);
    return this.reinviteAnswer;
  }
  sendDtmf(tone: string) {
    this.dtmf.push(tone);
    return true;
  }
}

export class FakeSip implements SipLayer {
  uas: FakeUserAgent[] = [];
  registerers: FakeRegisterer[] = [];
  inviters: FakeSession[] = [];
  /** The next user agent's start fails with this text. */
  startFails: string | null = null;

  userAgent(setup: UserAgentSetup) {
    const ua = new FakeUserAgent(setup);
    ua.failWith = this.startFails;
    this.uas.push(ua);
    return ua;
  }
  registerer(ua: SipUserAgent) {
    const r = new FakeRegisterer(ua as FakeUserAgent);
    this.registerers.push(r);
    return r;
  }
  inviter(ua: SipUserAgent, user: string, constraints: MediaStreamConstraints) {
    const s = new FakeSession('out', `sip:${user}@${ua.host}`, constraints);
    this.inviters.push(s);
    return s;
  }
  get ua() {
    return this.uas[this.uas.length - 1];
  }
  get registerer_() {
    return this.registerers[this.registerers.length - 1];
  }
  /** User agents not stopped: never more than one. */
  get live() {
    return this.uas.filter((u) => !u.stopped);
  }
  /** A call comes in on the current user agent. */
  ring(user = '2002', name = 'Anaïs Dubois', offer = 'v=0\r\nm=audio 4000 RTP/AVP 0\r\n') {
    const s = new FakeSession('in', '', null, user, name, offer);
    this.ua.setup.delegate.onInvite(s);
    return s;
  }
}

export class FakePlatform implements PhonePlatform {
  clock = 1_000_000;
  cams: string[] = [];
  ringing = 0;
  ringsStarted = 0;
  windowShown = 0;
  notices: { title: string; body: string }[] = [];
  now() {
    return this.clock;
  }
  async cameras() {
    return this.cams;
  }
  async capture(): Promise<MediaStream> {
    throw new Error('no camera');
  }
  async microphoneGranted() {}
  newStream(tracks: MediaStreamTrack[] = []): MediaStream {
    const held = [...tracks];
    return {
      getTracks: () => held,
      getVideoTracks: () => held.filter((t) => t.kind === 'video'),
      getTrackById: (id: string) => held.find((t) => t.id === id) ?? null,
      addTrack: (t: MediaStreamTrack) => void held.push(t)
    } as unknown as MediaStream;
  }
  audioElement() {
    return null;
  }
  ring() {
    this.ringing += 1;
    this.ringsStarted += 1;
    return { stop: () => (this.ringing -= 1) };
  }
  async showWindow() {
    this.windowShown += 1;
  }
  async notify(title: string, body: string) {
    this.notices.push({ title, body });
  }
}
