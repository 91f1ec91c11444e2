// The web platform as the softphone uses it beyond SIP: cameras, the
// ringing tone, the audio element for the other side's sound, the window and
// the notification of an incoming call. The controller's tests put a fake in
// its place; the page uses `webPlatform`.

import { api } from '$lib/api';
import { notify } from '$lib/shell';

export interface Ringer {
  stop(): void;
}

export interface PhonePlatform {
  now(): number;
  /** The ids of the video inputs; rejects when devices cannot be listed. */
  cameras(): Promise<string[]>;
  capture(constraints: MediaStreamConstraints): Promise<MediaStream>;
  /**
   * Makes sure the page holds the microphone grant before a call's peer
   * connection is made; failures are left to the call itself.
   */
  microphoneGranted(): Promise<void>;
  newStream(tracks?: MediaStreamTrack[]): MediaStream;
  /** The one element that plays the other side's sound. */
  audioElement(): HTMLAudioElement | null;
  /** Starts the ringing tone; null when no audio context can be made. */
  ring(): Ringer | null;
  showWindow(): Promise<unknown>;
  notify(title: string, body: string): Promise<unknown>;
}

const BURST_S = 1.2;
const RING_EVERY_MS = 3_000;

function ringTone(): Ringer | null {
  let ctx: AudioContext;
  try {
    ctx = new AudioContext();
  } catch {
    return null;
  }
  const burst = () => {
    try {
      const t = ctx.currentTime;
      for (const hz of [440, 480]) {
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = 'sine';
        osc.frequency.value = hz;
        gain.gain.value = 0.06;
        osc.connect(gain).connect(ctx.destination);
        osc.start(t);
        osc.stop(t + BURST_S);
      }
    } catch {
      // No tone is no error.
    }
  };
  burst();
  const timer = setInterval(burst, RING_EVERY_MS);
  return {
    stop() {
      clearInterval(timer);
      ctx.close().catch(() => {});
    }
  };
}

let audio: HTMLAudioElement | null = null;
let granted = false;

// The web engine decides which network interfaces a peer connection may use
// when the connection is made: one made before the page was granted the
// microphone (the SIP library makes it before it captures) gathers no
// candidate at all and the call has no media. Capturing once beforehand
// settles the grant for the rest of the run.
async function microphoneGranted(): Promise<void> {
  if (granted) return;
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const t of stream.getTracks()) t.stop();
    granted = true;
  } catch {
    // The call's own capture reports the problem.
  }
}

export const webPlatform: PhonePlatform = {
  now: () => Date.now(),
  async cameras() {
    const devices = await navigator.mediaDevices.enumerateDevices();
    return devices.filter((d) => d.kind === 'videoinput').map((d) => d.deviceId);
  },
  capture: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  microphoneGranted,
  newStream: (tracks) => new MediaStream(tracks ?? []),
  audioElement() {
    if (typeof document === 'undefined') return null;
    if (!audio) {
      audio = document.createElement('audio');
      audio.autoplay = true;
    }
    return audio;
  },
  ring: ringTone,
  showWindow: () => api.showWindow(),
  notify: (title, body) => notify(title, { body })
};

