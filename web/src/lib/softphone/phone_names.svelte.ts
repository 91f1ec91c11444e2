// The live number-to-name lookup of a telephone screen or panel: it follows
// the directory and the address book as they change.
import { liveQuery } from '$lib/live_query.svelte';
import { buildNames, contactsSpec, cutNote, directorySpec, nameIn } from './number_names';

export interface PhoneNames {
  name(number: unknown): string;
  /** Non-empty when the address book was too large to read whole. */
  readonly note: string;
}

/** Call while a component is being set up; it lives as long as that component. */
export function phoneNames(): PhoneNames {
  const directory = liveQuery(() => 'directory', directorySpec);
  const contacts = liveQuery(() => 'contacts', contactsSpec);
  const names = $derived(buildNames(directory.rows, contacts.rows));
  const note = $derived(cutNote(contacts.total, contacts.rows.length));
  return {
    name: (number) => nameIn(names, number),
    get note() {
      return note;
    }
  };
}
