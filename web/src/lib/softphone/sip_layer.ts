// The few things the controller needs of a SIP stack, as an interface of its
// own: the page runs it on SIP.js (sipjs_layer.ts), the controller's tests on
// a fake that plays the server's part. Session and registerer states use the
// SIP library's own names.

export type SessionState = 'Initial' | 'Establishing' | 'Established' | 'Terminating' | 'Terminated';
export type RegistrationState = 'Initial' | 'Registered' | 'Unregistered' | 'Terminated';

export interface UserAgentDelegate {
  onConnect(): void;
  onDisconnect(error?: Error): void;
  onInvite(invitation: SipSession): void;
}

export interface UserAgentSetup {
  /** The user part and host of the own SIP URI. */
  user: string;
  domain: string;
  /** The relay's WebSocket URL. */
  server: string;
  ha1: string;
  iceServers: RTCIceServer[];
  delegate: UserAgentDelegate;
}

export interface SipUserAgent {
  /** The host of the own URI: the domain of every dialled URI. */
  readonly host: string;
  start(): Promise<void>;
  stop(): Promise<void>;
  reconnect(): Promise<void>;
  isConnected(): boolean;
}

export interface SipRegisterer {
  onState(listener: (state: RegistrationState) => void): void;
  /** Sends a REGISTER; `onFailure` runs when the server refuses it or never answers. */
  register(onFailure: () => void): Promise<void>;
  unregister(): Promise<void>;
  dispose(): Promise<void>;
}

export interface SipSession {
  /** "in" for an invitation, "out" for an inviter. */
  readonly kind: 'in' | 'out';
  readonly state: SessionState;
  onState(listener: (state: SessionState) => void): void;
  /** Incoming only: the caller's user part, display name and offer. */
  readonly remoteUser?: string;
  readonly remoteName?: string;
  readonly offer?: string;
  invite(): Promise<void>;
  accept(constraints: MediaStreamConstraints): Promise<void>;
  reject(): Promise<void>;
  cancel(): Promise<void>;
  bye(): Promise<void>;
  dispose(): Promise<void>;
  /**
   * Stops every microphone and camera track captured for this session, now
   * and should a capture still under way finish later.
   */
  releaseMedia(): void;
  /** A re-INVITE, put on hold or not; true when the other side accepted it. */
  reinvite(hold: boolean): Promise<boolean>;
  sendDtmf(tone: string): boolean;
  readonly peerConnection: RTCPeerConnection | undefined;
}

export interface SipLayer {
  userAgent(setup: UserAgentSetup): SipUserAgent;
  registerer(ua: SipUserAgent): SipRegisterer;
  /** An outgoing call to `sip:<user>@<host>`; null when that is no valid SIP URI. */
  inviter(ua: SipUserAgent, user: string, constraints: MediaStreamConstraints): SipSession | null;
}
