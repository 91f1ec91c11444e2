// The SIP layer on SIP.js: a user agent over the relay's WebSocket with
// digest answers from the HA1, one registerer per connection, inviters and
// invitations wrapped to the controller's small interface. The library keeps
// its defaults (its transport, its WebRTC description handler, no
// reconnection of its own, its 60 s no-answer timer) apart from what is set
// here.
import {
  Invitation,
  Inviter,
  Registerer,
  UserAgent,
  Web,
  type Session,
  type SessionDescriptionHandlerOptions
} from 'sip.js';
import type { RegistrationState, SessionState, SipLayer, SipRegisterer, SipSession, SipUserAgent } from './sip_layer';

class SipJsUserAgent implements SipUserAgent {
  constructor(readonly ua: UserAgent) {}
  get host() {
    return this.ua.configuration.uri.host;
  }
  start() {
    return this.ua.start();
  }
  stop() {
    return this.ua.stop();
  }
  reconnect() {
    return this.ua.reconnect();
  }
  isConnected() {
    return this.ua.isConnected();
  }
}

class SipJsRegisterer implements SipRegisterer {
  #r: Registerer;
  constructor(ua: UserAgent) {
    this.#r = new Registerer(ua, { expires: 300 });
  }
  onState(listener: (state: RegistrationState) => void) {
    this.#r.stateChange.addListener((s) => listener(s as RegistrationState));
  }
  register(onFailure: () => void) {
    // A refusal and a request that times out (a silent server) both end in onReject.
    return this.#r.register({ requestDelegate: { onReject: () => onFailure() } }).then(() => undefined);
  }
  unregister() {
    return this.#r.unregister().then(() => undefined);
  }
  dispose() {
    return this.#r.dispose();
  }
}

const sdhOptions = (constraints: MediaStreamConstraints) =>
  ({ constraints }) as SessionDescriptionHandlerOptions;

// What each session's description handler captured, and the handlers whose
// session let its media go: a capture that finishes after that is stopped at
// once. The library closes a handler only on the paths it expects (a decline
// between the answer and its acknowledgement is not one of them), so the
// controller releases the media itself.
const captured = new WeakMap<object, MediaStreamTrack[]>();
const released = new WeakSet<object>();
const captureFor = Web.defaultMediaStreamFactory();
const mediaStreamFactory: Web.MediaStreamFactory = (constraints, sdh, options) =>
  captureFor(constraints, sdh, options).then((stream) => {
    if (released.has(sdh)) {
      for (const t of stream.getTracks()) t.stop();
      throw new Error('The call has ended.');
    }
    captured.set(sdh, [...(captured.get(sdh) ?? []), ...stream.getTracks()]);
    return stream;
  });

class SipJsSession implements SipSession {
  readonly kind: 'in' | 'out';
  constructor(readonly s: Session) {
    this.kind = s instanceof Invitation ? 'in' : 'out';
  }
  get state() {
    return this.s.state as SessionState;
  }
  onState(listener: (state: SessionState) => void) {
    this.s.stateChange.addListener((st) => listener(st as SessionState));
  }
  get remoteUser() {
    return this.s.remoteIdentity?.uri?.user;
  }
  get remoteName() {
    return this.s.remoteIdentity?.displayName;
  }
  get offer() {
    return this.s instanceof Invitation ? this.s.request.body : undefined;
  }
  async invite() {
    if (this.s instanceof Inviter) await this.s.invite();
  }
  async accept(constraints: MediaStreamConstraints) {
    if (this.s instanceof Invitation) await this.s.accept({ sessionDescriptionHandlerOptions: sdhOptions(constraints) });
  }
  async reject() {
    if (this.s instanceof Invitation) await this.s.reject();
  }
  async cancel() {
    if (this.s instanceof Inviter) await this.s.cancel();
  }
  async bye() {
    await this.s.bye();
  }
  dispose() {
    return this.s.dispose();
  }
  releaseMedia() {
    const sdh = this.s.sessionDescriptionHandler as Web.SessionDescriptionHandler | undefined;
    if (!sdh) return;
    released.add(sdh);
    for (const t of captured.get(sdh) ?? []) t.stop();
    for (const sender of sdh.peerConnection?.getSenders() ?? []) sender.track?.stop();
  }
  reinvite(hold: boolean) {
    return new Promise<boolean>((resolve, reject) => {
      this.s
        .invite({
          sessionDescriptionHandlerModifiers: hold ? [Web.holdModifier] : [],
          requestDelegate: { onAccept: () => resolve(true), onReject: () => resolve(false) }
        })
        .catch(reject);
    });
  }
  sendDtmf(tone: string) {
    const sdh = this.s.sessionDescriptionHandler as Web.SessionDescriptionHandler | undefined;
    if (!sdh) return false;
    // The sender replaces the tones still waiting with each new insert, so
    // keys pressed faster than they play would be lost: the new key goes
    // after those still to be played.
    const waiting = sdh.peerConnection?.getSenders()[0]?.dtmf?.toneBuffer ?? '';
    return sdh.sendDtmf(waiting + tone);
  }
  get peerConnection() {
    return (this.s.sessionDescriptionHandler as Web.SessionDescriptionHandler | undefined)?.peerConnection;
  }
}

// One contact address per account for the page's life: a user agent made
// again (on a new relay, say) then replaces its predecessor's registration at
// the server instead of leaving a contact behind that nobody answers.
const contacts = new Map<string, { contactName: string; viaHost: string }>();
const randomLabel = (n: number) => Array.from(crypto.getRandomValues(new Uint8Array(n)), (b) => 'abcdefghijklmnopqrstuvwxyz0123456789'[b % 36]).join('');

function contactFor(user: string, domain: string) {
  const key = `${user}@${domain}`;
  let c = contacts.get(key);
  if (!c) {
    c = { contactName: randomLabel(8), viaHost: `${randomLabel(12)}.invalid` };
    contacts.set(key, c);
  }
  return c;
}

export const sipJsLayer: SipLayer = {
  userAgent(setup) {
    const uri = UserAgent.makeURI(`sip:${setup.user}@${setup.domain}`);
    if (!uri) throw 'The softphone settings name no valid SIP address.';
    const ua = new UserAgent({
      uri,
      ...contactFor(setup.user, setup.domain),
      transportOptions: { server: setup.server, connectionTimeout: 15 },
      authorizationUsername: setup.user,
      authorizationHa1: setup.ha1,
      logBuiltinEnabled: false,
      sessionDescriptionHandlerFactory: Web.defaultSessionDescriptionHandlerFactory(mediaStreamFactory),
      sessionDescriptionHandlerFactoryOptions: {
        constraints: { audio: true, video: false },
        iceGatheringTimeout: 2000,
        peerConnectionConfiguration: { iceServers: setup.iceServers }
      },
      delegate: {
        onConnect: () => setup.delegate.onConnect(),
        onDisconnect: (error) => setup.delegate.onDisconnect(error),
        onInvite: (invitation) => setup.delegate.onInvite(new SipJsSession(invitation))
      }
    });
    return new SipJsUserAgent(ua);
  },
  registerer(ua) {
    return new SipJsRegisterer((ua as SipJsUserAgent).ua);
  },
  inviter(ua, user, constraints) {
    const agent = (ua as SipJsUserAgent).ua;
    const target = UserAgent.makeURI(`sip:${user}@${ua.host}`);
    if (!target) return null;
    return new SipJsSession(
      new Inviter(agent, target, { sessionDescriptionHandlerOptions: sdhOptions(constraints) })
    );
  }
};
