// What the dial panel shows, worked out from the controller's members: the
// status pill, the call time, which pieces are up. Plain functions, so the
// rules are testable without a page.
import type { ActiveCall, PhoneStatus, RemoteVideo } from './types';

export const KEYPAD_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'] as const;

export const STATUS_PILLS: Record<PhoneStatus, { label: string; tone: 'ok' | 'warn' | 'danger' }> = {
  ready: { label: 'Ready', tone: 'ok' },
  connecting: { label: 'Connecting…', tone: 'warn' },
  error: { label: 'Unavailable', tone: 'danger' },
  off: { label: 'Off', tone: 'warn' }
};

/** Number to name, as the phone book answers; empty when the number is unknown. */
export interface PhoneNameLookup {
  name(number: string): string;
}

/** Whole seconds of a call started at `startedAt` (ms), never negative. */
function secondsSince(startedAt: number, now: number): number {
  return Math.max(0, Math.floor((now - startedAt) / 1000));
}

const two = (n: number) => String(n).padStart(2, '0');

/** The time of a call as minutes and seconds; an hour and more stays in minutes (75:03). */
export function callClock(startedAt: number, now: number): string {
  if (!startedAt) return '';
  const s = secondsSince(startedAt, now);
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

/** As `callClock`, but from an hour on with hours in front (1:15:03). */
export function meetingClock(startedAt: number, now: number): string {
  if (!startedAt) return '';
  const s = secondsSince(startedAt, now);
  const m = Math.floor(s / 60);
  return m >= 60 ? `${Math.floor(m / 60)}:${two(m % 60)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

export function callerName(call: ActiveCall | null, names: PhoneNameLookup): string {
  if (!call) return '';
  return names.name(call.number) || call.name;
}

export interface PanelPieces {
  ringingIn: boolean;
  stage: boolean;
  bar: boolean;
}

/** Which of the incoming card, the video stage and the call bar are up. */
export function panelPieces(call: ActiveCall | null, remote: RemoteVideo[]): PanelPieces {
  if (!call || call.meeting) return { ringingIn: false, stage: false, bar: false };
  const ringingIn = call.state === 'ringing' && call.direction === 'in';
  if (ringingIn) return { ringingIn, stage: false, bar: false };
  return { ringingIn, stage: call.video || remote.some((r) => r.live), bar: true };
}

/** The call bar's second line. */
export function barStatus(call: ActiveCall, now: number): string {
  if (call.state === 'dialing') return `Calling ${call.number}…`;
  if (call.state === 'ended') return 'Call ended';
  return callClock(call.startedAt, now) + (call.held ? ' · On hold' : '');
}

/** The text of the video stage's waiting tile. */
export function waitingText(call: ActiveCall, name: string): string {
  if (call.state === 'dialing') return `Calling ${name}…`;
  if (call.state === 'ended') return 'Call ended';
  return `${name} is not sending video`;
}

/** Whether the drawer may dial what is typed: a ready phone, no call, something to dial. */
export function canDial(status: PhoneStatus, call: ActiveCall | null, typed: string): boolean {
  return status === 'ready' && call === null && typed.trim() !== '';
}

/** Whether the drawer shows the controller's message. */
export function showsMessage(status: PhoneStatus, call: ActiveCall | null, message: string): boolean {
  return message !== '' && (status !== 'ready' || call === null);
}

/** Where an Enter press happened, as far as dialling from the drawer cares. */
export interface EnterPlace {
  /** Inside the dial drawer. */
  inDrawer: boolean;
  /** On one of the keypad's keys. */
  keypadKey: boolean;
  /** On another button or a link. */
  button: boolean;
  /** In a field one types into. */
  field: boolean;
  /** Inside another dialog (the palette, say). */
  otherDialog: boolean;
}

/**
 * Whether Enter dials the typed number (while the drawer is open and no call
 * exists). It does from anywhere in the window, a keypad key included, whose
 * own press it replaces, but never from another screen's field, another
 * dialog, or a button other than a key, which keep their own Enter.
 */
export function enterDials(at: EnterPlace): boolean {
  if (at.keypadKey) return true;
  if (at.otherDialog || at.button) return false;
  return at.inDrawer || !at.field;
}
