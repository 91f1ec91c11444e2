// The one place screens ask the phone to call a number. The softphone is not
// part of this build yet, so every call answers that the phone is not ready;
// when it arrives, this forwards to its controller and nothing else changes.

export const PHONE_NOT_READY = 'The phone is not ready.';

/** Dials a number; empty text when the call was placed, else why not. */
export function dialNumber(number: string): string {
  void number;
  return PHONE_NOT_READY;
}

/** Whether a call button may be pressed now. */
export function phoneReady(): boolean {
  return false;
}
