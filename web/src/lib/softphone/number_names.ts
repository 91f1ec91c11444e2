// Names for telephone numbers, shared by the dialer and the telephone
// screens: numbers compared by their last ten digits, names from the
// colleague directory and the address book.
import type { Row } from '$lib/api';

export const DIRECTORY_LIMIT = 10_000;
export const CONTACTS_LIMIT = 50_000;

/** The digits of a value; of a longer number only its last ten. */
export function normalizeNumber(value: unknown): string {
  const digits = String(value ?? '').replace(/[^0-9]/g, '');
  return digits.length > 10 ? digits.slice(-10) : digits;
}

/** A contact's name as the phone screens show a caller: person, else company. */
function callerName(c: Row): string {
  const person = [c.first_name, c.last_name]
    .map((p) => String(p ?? '').trim())
    .filter((p) => p)
    .join(' ');
  return person || String(c.company ?? '').trim();
}

/**
 * The number-to-name map: contacts first, in the order given, then the
 * directory's extensions, which win over a contact with the same key.
 */
export function buildNames(directory: Row[], contacts: Row[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const c of contacts) {
    const name = callerName(c);
    for (const value of [c.phone, c.mobile]) {
      const key = normalizeNumber(value);
      if (key && name) names.set(key, name);
    }
  }
  for (const d of directory) {
    if (d.extension === null || d.extension === undefined || d.extension === '') continue;
    names.set(String(d.extension), d.display_name == null ? '' : String(d.display_name));
  }
  return names;
}

/**
 * The name for a number: the entry for the number as it stands, else for
 * its digits (the last ten). Only whole keys match, so a short number never
 * takes the name of a longer one that merely ends with it.
 */
export function nameIn(names: Map<string, string>, number: unknown): string {
  if (number === null || number === undefined || number === '') return '';
  const text = String(number);
  if (names.has(text)) return names.get(text) ?? '';
  return names.get(normalizeNumber(text)) ?? '';
}

export const directorySpec = () => ({ limit: DIRECTORY_LIMIT });
export const contactsSpec = () => ({ limit: CONTACTS_LIMIT });

/** Said where names come from a phone book the query command had to cut. */
export function cutNote(contactsTotal: number, contactsRead: number): string {
  if (contactsTotal <= contactsRead) return '';
  return `Names come from the first ${contactsRead.toLocaleString()} of ${contactsTotal.toLocaleString()} contacts; callers beyond them show as numbers.`;
}
