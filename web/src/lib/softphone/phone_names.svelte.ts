// The live number-to-name lookup of a telephone screen or panel: it follows
// the directory and the address book as they change. One lookup serves every
// holder at once: the dial panel holds it while the shell is up, so a
// telephone screen opened meanwhile reads neither the address book (thousands
// of contacts, megabytes of answer) nor the directory again, and a change to
// them is read once, not once a holder.
import { liveQuery } from '$lib/live_query.svelte';
import { buildNames, contactsSpec, cutNote, directorySpec, nameIn } from './number_names';

export interface PhoneNames {
  name(number: unknown): string;
  /** Non-empty when the address book was too large to read whole. */
  readonly note: string;
}

function readNames(): PhoneNames {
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

interface Shared {
  lookup: PhoneNames;
  holders: number;
  stop: () => void;
}
let shared: Shared | null = null;

/**
 * Call while a component is being set up; the lookup lives while any
 * component that asked for it is there, and its queries stop with the last.
 */
export function phoneNames(): PhoneNames {
  if (!shared) {
    let lookup!: PhoneNames;
    // A root of its own: it outlives the component that happened to make it.
    const stop = $effect.root(() => {
      lookup = readNames();
    });
    shared = { lookup, holders: 0, stop };
  }
  const held = shared;
  held.holders++;
  $effect(() => () => {
    if (--held.holders > 0) return;
    held.stop();
    if (shared === held) shared = null;
  });
  return held.lookup;
}
