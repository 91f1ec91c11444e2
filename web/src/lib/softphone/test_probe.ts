// The phone as the end-to-end tests see it over the program's DevTools port:
// its state, what the call's peer connection sends and receives, and the
// controller's own operations (the tests' stand-in for the call screens). It
// exists only in a run started for automation (the engine's automation switch
// sets `navigator.webdriver`) or when the page's storage asks for it.
import type { Softphone } from './softphone.svelte';

export interface PhoneProbe {
  state(): unknown;
  media(): Promise<unknown>;
  dial(target: string): Promise<void>;
  answer(): Promise<void>;
  hangup(): Promise<void>;
  toggleHold(): Promise<void>;
  /** Sends a key; answers the tones still waiting in the sender (empty once played). */
  dtmf(tone: string): string;
  tonesWaiting(): string;
  /** The call's tone sender, to watch the tones it plays. */
  senderDtmf(): RTCDTMFSender | null;
  /** Answers the ringing call and declines it while the answer is under way. */
  answerThenDecline(): Promise<string | null>;
  /** The kinds of the tracks the page captured that are still live. */
  liveCaptures(): string[];
}

declare global {
  interface Window {
    __dormeluxPhone?: PhoneProbe;
  }
}

function wanted(): boolean {
  try {
    return navigator.webdriver === true || localStorage.getItem('dormelux.test-hooks') === '1';
  } catch {
    return false;
  }
}

/** What the peer connection has sent and received, and the directions it negotiated. */
async function mediaOf(pc: RTCPeerConnection | undefined): Promise<unknown> {
  if (!pc) return null;
  const out = {
    audioPacketsReceived: 0,
    audioPacketsSent: 0,
    candidates: [] as string[],
    directions: pc.getTransceivers().map((t) => t.currentDirection ?? null),
    videoFramesSent: 0,
    videoFramesReceived: 0,
    senders: pc.getSenders().map((x) => ({
      kind: x.track?.kind ?? null,
      enabled: x.track?.enabled ?? null,
      maxBitrate: x.getParameters().encodings?.map((e) => e.maxBitrate ?? null) ?? []
    })),
    localSdp: pc.localDescription?.sdp ?? '',
    remoteSdp: pc.remoteDescription?.sdp ?? '',
    connection: pc.connectionState
  };
  const stats = await pc.getStats();
  stats.forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') out.audioPacketsReceived += s.packetsReceived ?? 0;
    if (s.type === 'outbound-rtp' && s.kind === 'audio') out.audioPacketsSent += s.packetsSent ?? 0;
    if (s.type === 'outbound-rtp' && s.kind === 'video') out.videoFramesSent += s.framesSent ?? 0;
    if (s.type === 'inbound-rtp' && s.kind === 'video') out.videoFramesReceived += s.framesReceived ?? 0;
    if (s.type === 'local-candidate' || s.type === 'remote-candidate') out.candidates.push(String(s.address ?? s.ip));
  });
  return out;
}

/** Every track the page captures from the microphone or a camera, from now on. */
function watchCaptures(): MediaStreamTrack[] {
  const captured: MediaStreamTrack[] = [];
  const devices = navigator.mediaDevices;
  if (!devices?.getUserMedia) return captured;
  const capture = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    const stream = await capture(constraints);
    captured.push(...stream.getTracks());
    return stream;
  };
  return captured;
}

export function installPhoneProbe(phone: Softphone): void {
  if (typeof window === 'undefined' || !wanted()) return;
  const captured = watchCaptures();
  window.__dormeluxPhone = {
    state: () => ({
      status: phone.status,
      message: phone.message,
      call: phone.call ? { ...phone.call } : null,
      busy: phone.busy,
      retries: phone.retries,
      relay: phone.relayUrl
    }),
    media: () => mediaOf(phone.peerConnection),
    dial: (target) => phone.dial(target),
    answer: () => phone.answer(),
    hangup: () => phone.hangup(),
    toggleHold: () => phone.toggleHold(),
    dtmf(tone) {
      phone.dtmf(tone);
      return this.tonesWaiting();
    },
    tonesWaiting: () => phone.peerConnection?.getSenders().find((s) => s.dtmf)?.dtmf?.toneBuffer ?? '',
    senderDtmf: () => phone.peerConnection?.getSenders().find((s) => s.dtmf)?.dtmf ?? null,
    async answerThenDecline() {
      const answering = phone.answer();
      while (phone.sessionState === 'Initial') await new Promise((r) => setTimeout(r, 0));
      const state = phone.sessionState;
      await phone.hangup();
      await answering;
      return state;
    },
    liveCaptures: () => captured.filter((t) => t.readyState === 'live').map((t) => t.kind)
  };
}
