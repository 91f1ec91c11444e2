// The front desk's call buttons: pressable only while the phone is ready and
// no call is under way, and the call carries the guest's name so the call
// panel shows who is being rung.
import { dialNumber, phoneReady } from '$lib/softphone/dial_adapter';
import { softphone } from '$lib/softphone/softphone.svelte';

export function canCallGuest(): boolean {
  return phoneReady() && !softphone.busy;
}

/** Rings a guest; empty text when the call is being placed, else why not. */
export function callGuest(number: unknown, guestName: unknown): string {
  return dialNumber(String(number ?? ''), String(guestName ?? ''));
}
