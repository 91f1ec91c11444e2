// The Settings screen's rules: the idle-time choices, the PIN form's checks
// and result texts, the web-console link and the update card's result line.
import { api, type UpdateInfo } from '$lib/api';
import { errorText } from '$lib/shell';
import { NO_APP_PUBLISHED } from '$lib/system-texts';
import { MAX_PIN, MIN_PIN } from './pin_lock';

export const LOCK_CHOICES = [1, 2, 5, 10, 15, 30, 60] as const;

export const PIN_RULE = 'A PIN is 4 to 8 digits.';
export const PINS_DIFFER = 'The two PINs are different.';

/** The idle-time choices; a stored time outside them is kept as a choice of its own. */
export function lockChoices(current: number): number[] {
  const list: number[] = [...LOCK_CHOICES];
  if (Number.isInteger(current) && current > 0 && !list.includes(current)) {
    list.push(current);
    list.sort((a, b) => a - b);
  }
  return list;
}

export function minutesText(n: number): string {
  return `${n} minute${n === 1 ? '' : 's'}`;
}

const PIN = new RegExp(`^[0-9]{${MIN_PIN},${MAX_PIN}}$`);

/** The form's own check, before the core is asked; empty when it passes. */
export function pinFormError(pin: string, again: string): string {
  if (!PIN.test(pin)) return PIN_RULE;
  if (again !== pin) return PINS_DIFFER;
  return '';
}

export function pinSetText(hadPin: boolean, minutes: number): string {
  if (hadPin) return 'PIN changed.';
  return `PIN set. Dormelux locks after ${minutesText(minutes)} without use.`;
}

export type Outcome = { ok: true; text: string } | { ok: false; text: string };

/** Sets or changes the PIN: checks the form, then asks the core. */
export async function submitPin(form: {
  pin: string;
  again: string;
  current: string;
  hadPin: boolean;
  minutes: number;
}): Promise<Outcome> {
  const bad = pinFormError(form.pin, form.again);
  if (bad) return { ok: false, text: bad };
  try {
    await api.pinSet(form.pin, form.hadPin ? form.current : null);
  } catch (err) {
    return { ok: false, text: errorText(err) };
  }
  return { ok: true, text: pinSetText(form.hadPin, form.minutes) };
}

export async function removePin(current: string): Promise<Outcome> {
  try {
    await api.pinClear(current);
  } catch (err) {
    return { ok: false, text: errorText(err) };
  }
  return { ok: true, text: 'PIN removed. The app no longer locks.' };
}

/** The web console's sign-in link; null while no server is known. */
export function consoleLink(server: string | null | undefined): string | null {
  const s = String(server ?? '').trim();
  return s ? s.replace(/\/+$/, '') + '/login' : null;
}

/** The update card's line after a check made with its button; empty for none. */
export function updateResult(checked: boolean, update: UpdateInfo | null, error: string): string {
  if (!checked || error || !update || update.available) return '';
  return update.version ? 'You have the newest version.' : NO_APP_PUBLISHED;
}
