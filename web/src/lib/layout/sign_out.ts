// The sign-out step. The core refuses a sign-out while changes wait, naming
// how many; only that refusal may lead to the dialog that offers to discard
// them. Anything else (a lock, a broken bridge) is shown as it stands, so a
// user is never asked to throw away changes for an unrelated failure.

import { api } from '$lib/api';
import { errorText } from '$lib/shell';
import { appStore } from '$lib/stores/app.svelte';
import { unsentCount } from './nav';

export interface SignOutOutcome {
  /** Changes still waiting, when the core refused for them; else null. */
  unsent: number | null;
  /** Any other failure's text; empty on success or for the refusal above. */
  error: string;
}

export async function signOutStep(discard: boolean): Promise<SignOutOutcome> {
  try {
    await api.logout(discard);
  } catch (err) {
    const text = errorText(err);
    const n = discard ? null : unsentCount(text);
    return n !== null ? { unsent: n, error: '' } : { unsent: null, error: text };
  }
  appStore.boot = null;
  appStore.view = 'home';
  return { unsent: null, error: '' };
}
