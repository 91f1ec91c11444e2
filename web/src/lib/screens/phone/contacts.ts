// The address book's rules: the editable fields, a contact's name, what an
// edit changed, and the three changes the editor sends.
import type { PerformOptions, Row } from '$lib/api';
import { isLocalRow, refOf } from '$lib/live_query.svelte';

export interface ContactField {
  col: string;
  label: string;
  type: 'text' | 'tel' | 'email';
  wide?: boolean;
}

export const contactFields: ContactField[] = [
  { col: 'first_name', label: 'First name', type: 'text' },
  { col: 'last_name', label: 'Last name', type: 'text' },
  { col: 'company', label: 'Company', type: 'text' },
  { col: 'title', label: 'Job title', type: 'text' },
  { col: 'phone', label: 'Phone', type: 'tel' },
  { col: 'mobile', label: 'Mobile', type: 'tel' },
  { col: 'email', label: 'Email', type: 'email' },
  { col: 'website', label: 'Website', type: 'text' },
  { col: 'address', label: 'Address', type: 'text', wide: true },
  { col: 'city', label: 'City', type: 'text' },
  { col: 'state', label: 'State', type: 'text' },
  { col: 'zip', label: 'Postcode', type: 'text' },
  { col: 'country', label: 'Country (2 letters)', type: 'text' },
  { col: 'tax_ref', label: 'Tax number', type: 'text' }
];

const TEXT_COLUMNS = [...contactFields.map((f) => f.col), 'contact_type', 'contact_group', 'notes'];

export const NAME_NEEDED = 'Give the contact a name or a company.';

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** Person, else company, else "Unnamed". */
export function contactName(c: Row | null | undefined): string {
  if (!c) return 'Unnamed';
  const person = [c.first_name, c.last_name]
    .map((p) => text(p).trim())
    .filter((p) => p)
    .join(' ');
  return person || text(c.company).trim() || 'Unnamed';
}

/** Title and, for a person, the company, as the list's second line. */
export function contactLine(c: Row): string {
  return [text(c.title), text(c.first_name) ? text(c.company) : '']
    .filter((p) => p)
    .join(' · ');
}

export function isFavourite(c: Row | null | undefined): boolean {
  const n = Number(c?.favorite);
  return Number.isFinite(n) && n !== 0;
}

/** The draft's values that differ from the contact (everything set, when new). */
export function changedFields(draft: Row, contact: Row | null): Record<string, unknown> {
  const base = contact ?? {};
  const out: Record<string, unknown> = {};
  for (const col of TEXT_COLUMNS) {
    if (text(draft[col]) !== text(base[col])) out[col] = text(draft[col]);
  }
  const fav = (v: unknown) => (Number(v) ? 1 : 0);
  if (fav(draft.favorite) !== fav(base.favorite)) out.favorite = fav(draft.favorite);
  return out;
}

/** Why the draft cannot be saved, or ''. */
export function contactError(draft: Row): string {
  return text(draft.first_name).trim() || text(draft.company).trim() ? '' : NAME_NEEDED;
}

export function newDraft(group: string): Row {
  return { contact_type: 'personal', contact_group: group, favorite: 0 };
}

export interface ContactOp {
  action: string;
  body: Record<string, unknown>;
  options: PerformOptions;
}

export function createOp(draft: Row, ref: string): ContactOp {
  const fields = changedFields(draft, null);
  return {
    action: 'contact.create',
    body: { ref, fields },
    options: {
      label: `New contact ${contactName(draft)}`,
      patches: [{ key: 'contacts', row_id: ref, values: { ...fields, id: null } }]
    }
  };
}

/** null when nothing changed: then nothing is sent. */
export function updateOp(draft: Row, contact: Row): ContactOp | null {
  const fields = changedFields(draft, contact);
  if (Object.keys(fields).length === 0) return null;
  const rid = String(contact._rid);
  return {
    action: 'contact.update',
    body: { id: refOf(contact), fields },
    options: {
      label: `Edit contact ${contactName(draft)}`,
      patches: [{ key: 'contacts', row_id: rid, values: fields }],
      baseRows: isLocalRow(contact) ? [] : [['contacts', rid]]
    }
  };
}

export function deleteOp(contact: Row): ContactOp {
  return {
    action: 'contact.delete',
    body: { id: refOf(contact) },
    options: {
      label: `Delete contact ${contactName(contact)}`,
      patches: [{ key: 'contacts', row_id: String(contact._rid), delete: true }]
    }
  };
}

export function contactsSpec(search: string, group: string, favourites: boolean) {
  const where: [string, '=', unknown][] = [];
  if (group) where.push(['contact_group', '=', group]);
  if (favourites) where.push(['favorite', '=', 1]);
  return {
    ...(where.length ? { where } : {}),
    search: { text: search, cols: ['first_name', 'last_name', 'company', 'phone', 'mobile', 'email'] },
    order: [
      ['first_name', 'asc'],
      ['last_name', 'asc']
    ] as [string, string][],
    limit: 50_000
  };
}

export const groupsSpec = () => ({ order: [['group_name', 'asc']] as [string, string][], limit: 500 });

export function newRowId(): string {
  return `local:${crypto.randomUUID()}`;
}
