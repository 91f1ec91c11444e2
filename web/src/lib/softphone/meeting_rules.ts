// The meeting rooms' rules: why a room cannot be joined, what a roster answer
// says about a room's load, and which tiles a meeting call shows.
import type { ActiveCall, PhoneStatus, RemoteVideo, RosterParticipant, VideoTier } from './types';

export interface RoomLoad {
  count: number;
  full: boolean;
}

/** A room's load from its roster answer. */
export function roomLoad(answer: unknown): RoomLoad {
  const a = (answer ?? {}) as { count?: unknown; full?: unknown };
  const count = Number(a.count);
  return { count: Number.isFinite(count) && count > 0 ? count : 0, full: a.full === true };
}

export interface JoinContext {
  status: PhoneStatus;
  call: ActiveCall | null;
  message: string;
  maxParticipants: number;
}

/** Why the room cannot be joined now; empty when it can. */
export function joinBlockReason(ctx: JoinContext, load: RoomLoad | undefined): string {
  if (ctx.status !== 'ready') return ctx.message || 'The phone is not connected';
  if (ctx.call) return 'You are already on a call';
  if (load?.full) return `This room is full — ${ctx.maxParticipants} people is the limit`;
  return '';
}

export interface MeetingTile {
  key: string;
  name: string;
  muted: boolean;
  talking: boolean;
  stream: MediaStream | null;
  self: boolean;
}

export interface TileInputs {
  call: ActiveCall;
  participants: RosterParticipant[];
  remote: RemoteVideo[];
  local: MediaStream | null;
  selfExtension: string;
  maxParticipants: number;
}

export function isSelf(p: RosterParticipant, selfExtension: string): boolean {
  return selfExtension !== '' && String(p.number) === selfExtension;
}

/**
 * The own tile first; then the others paired with the live videos when there
 * are exactly as many of each (the roster cannot say whose video is whose, so
 * only then are names put on pictures); otherwise the videos unnamed and the
 * roster's remaining people by name.
 */
export function meetingTiles(t: TileInputs): MeetingTile[] {
  const others = t.participants
    .filter((p) => !isSelf(p, t.selfExtension))
    .sort((a, b) => (Number(b.seconds) || 0) - (Number(a.seconds) || 0));
  const videos = t.remote.filter((r) => r.live);
  const tiles: MeetingTile[] = [
    {
      key: 'self',
      name: 'You',
      muted: t.call.muted,
      talking: false,
      stream: t.call.camOn ? t.local : null,
      self: true
    }
  ];
  const named = (p: RosterParticipant, stream: MediaStream | null): MeetingTile => ({
    key: p.channel || String(p.number),
    name: p.name ?? '',
    muted: p.muted === true,
    talking: p.talking === true,
    stream,
    self: false
  });
  if (others.length > 0 && others.length === videos.length) {
    others.forEach((p, i) => tiles.push(named(p, videos[i].stream)));
  } else {
    for (const v of videos) tiles.push({ key: v.id, name: '', muted: false, talking: false, stream: v.stream, self: false });
    for (const p of others.slice(videos.length)) tiles.push(named(p, null));
  }
  return tiles.slice(0, Math.max(1, t.maxParticipants));
}

/** Columns and rows of the tile grid for `n` tiles. */
export function tileGrid(n: number): { columns: number; rows: number } {
  if (n <= 1) return { columns: 1, rows: 1 };
  if (n === 2) return { columns: 2, rows: 1 };
  if (n <= 4) return { columns: 2, rows: 2 };
  return { columns: 3, rows: 2 };
}

/** How many people the view says are in the room. */
export function headCount(participants: RosterParticipant[], tiles: number): number {
  return participants.length > 0 ? participants.length : tiles;
}

export function currentTier(tiers: VideoTier[], key: string): VideoTier | null {
  return tiers.find((t) => t.tier === key) ?? null;
}

/** The tones typed into the meeting keypad, keeping the last twelve. */
export function typedTones(before: string, key: string): string {
  return (before + key).slice(-12);
}
