// The softphone's plain rules: what may be dialled, how long to wait before
// reconnecting, what an offer carries, and how the bootstrap's phone and
// meeting settings are read. No SIP, no media: everything here is testable
// in Node.
import type { MeetingRoom, MeetingsConfig, SoftphoneConfig, VideoPolicy, VideoTier } from './types';

export const UNAVAILABLE = 'Softphone is not available for this account.';
export const NO_CAMERA = 'No camera found — calling without video.';
export const ROSTER_UNREADABLE = "Can't read who is in the room.";
export const DEFAULT_POLICY: VideoPolicy = { width: 640, height: 480, framerate: 24, maxBitrateKbps: 600 };
export const DEFAULT_MAX_PARTICIPANTS = 6;

/** The only characters a dialled target keeps; nothing else ever reaches a SIP URI. */
export function dialDigits(target: string): string {
  return String(target ?? '').replace(/[^0-9*#+]/g, '');
}

/** Milliseconds before reconnection attempt number `retry` (counted from 0). */
export function reconnectDelay(retry: number): number {
  return Math.min(30_000, 2_000 * 2 ** retry);
}

/** Whether an SDP offer carries a video stream that was not refused (port 0). */
export function offersVideo(sdp: unknown): boolean {
  return typeof sdp === 'string' && /^m=video\s+[1-9]/m.test(sdp);
}

/** The settings whose change restarts the phone; empty for an unusable configuration. */
export function configKey(cfg: SoftphoneConfig): string {
  return cfg.ok === true ? [cfg.webExtension, cfg.wss, cfg.ha1].join('|') : '';
}

/** The policy with the members the configuration names replaced. */
export function mergePolicy(policy: VideoPolicy, video: unknown): VideoPolicy {
  if (!video || typeof video !== 'object') return policy;
  const out = { ...policy };
  for (const k of Object.keys(DEFAULT_POLICY) as (keyof VideoPolicy)[]) {
    const v = (video as Record<string, unknown>)[k];
    if (typeof v === 'number' && Number.isFinite(v)) out[k] = v;
  }
  return out;
}

export interface MeetingsSetup {
  rooms: MeetingRoom[];
  tiers: VideoTier[];
  maxParticipants: number;
  /** The tier to choose, or null to keep the current one. */
  tier: string | null;
}

export function meetingsSetup(config: MeetingsConfig | null | undefined): MeetingsSetup {
  const c = config ?? {};
  const max = Number(c.maxParticipants);
  return {
    rooms: Array.isArray(c.rooms) ? (c.rooms as MeetingRoom[]) : [],
    tiers: Array.isArray(c.tiers) ? (c.tiers as VideoTier[]) : [],
    maxParticipants: c.maxParticipants != null && Number.isFinite(max) && max !== 0 ? max : DEFAULT_MAX_PARTICIPANTS,
    tier: c.defaultTier != null && c.defaultTier !== '' ? String(c.defaultTier) : null
  };
}

/** The chosen tier, else the first tier, else the ordinary-call policy. */
export function activeTier(tiers: VideoTier[], key: string, policy: VideoPolicy): VideoPolicy {
  return tiers.find((t) => t.tier === key) ?? tiers[0] ?? policy;
}

export function videoConstraints(v: VideoPolicy): MediaTrackConstraints {
  return { width: { ideal: v.width }, height: { ideal: v.height }, frameRate: { ideal: v.framerate } };
}

/** The camera after the current one, wrapping round; the second one when the current is unknown. */
export function nextCamera(ids: string[], current: string | undefined): string | null {
  if (ids.length < 2) return null;
  const at = current === undefined ? -1 : ids.indexOf(current);
  return at < 0 ? ids[1] : ids[(at + 1) % ids.length];
}

/** The caller's number as the call shows it. */
export function callerNumber(user: string | undefined | null): string {
  return user ? user : 'Unknown';
}

export function incomingTitle(video: boolean): string {
  return video ? 'Incoming video call' : 'Incoming call';
}
