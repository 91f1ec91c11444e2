// The shapes the softphone reads from the bootstrap and shows to the screens.
import type { MeetingParticipant } from '$lib/api';

export interface VideoPolicy {
  width: number;
  height: number;
  framerate: number;
  maxBitrateKbps: number;
}

export interface SoftphoneConfig {
  ok?: boolean;
  message?: string;
  extension?: string | number | null;
  webExtension?: string;
  domain?: string;
  wss?: string;
  ha1?: string;
  iceServers?: RTCIceServer[];
  videoEnabled?: boolean;
  video?: Partial<VideoPolicy>;
}

export interface MeetingRoom {
  extension: string;
  name: string;
  video?: boolean;
  recording?: boolean;
  pin?: boolean;
}

export interface VideoTier extends VideoPolicy {
  tier: string;
  label?: string;
  detail?: string;
}

export interface MeetingsConfig {
  rooms?: unknown;
  tiers?: unknown;
  maxParticipants?: unknown;
  defaultTier?: string;
}

export interface CallMeeting {
  extension: string;
  name: string;
  recording: boolean;
}

export type CallState = 'ringing' | 'dialing' | 'active' | 'ended';

export interface ActiveCall {
  direction: 'in' | 'out';
  number: string;
  name: string;
  state: CallState;
  muted: boolean;
  held: boolean;
  startedAt: number;
  video: boolean;
  offersVideo: boolean;
  camOn: boolean;
  meeting: CallMeeting | null;
}

export interface RemoteVideo {
  id: string;
  stream: MediaStream;
  live: boolean;
}

/** One caller in a meeting room, as `meeting_roster` answers. */
export type RosterParticipant = MeetingParticipant;

export type PhoneStatus = 'off' | 'connecting' | 'ready' | 'error';
