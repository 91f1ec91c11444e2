// The one place screens ask the phone to call a number. The softphone is not
// part of this build yet, so every call answers that the phone is not ready;
// when it arrives, this forwards to its controller and nothing else changes.

/** Dials a number; empty text when the call was placed, else why not. */
export function dialNumber(number: string): string {
  void number;
  return 'The phone is not ready.';
}

/** Whether a call button may be pressed now. */
export function phoneReady(): boolean {
  return false;
}
