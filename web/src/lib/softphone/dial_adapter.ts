// The one place screens ask the phone to call a number: they need neither the
// controller's other members nor to know how it places a call.
import { dialFromScreen, softphone } from './softphone.svelte';

export const PHONE_NOT_READY = 'The phone is not ready.';

/** Dials a number; empty text when the call is being placed, else why not. */
export function dialNumber(number: string, name = ''): string {
  return dialFromScreen(number, name);
}

/** Whether a call button may be pressed now. */
export function phoneReady(): boolean {
  return softphone.status === 'ready';
}
