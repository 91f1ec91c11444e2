// What the party picker asks of the mirror and how it shows a party.
import type { QuerySpec, Row } from '$lib/api';

export const PARTY_SEARCH_COLS = ['name', 'company', 'phone', 'email', 'tax_ref'];

export function partyResultsSpec(text: string): QuerySpec {
  const spec: QuerySpec = { order: [['name', 'asc']], limit: 40 };
  if (text.trim() !== '') spec.search = { text, cols: PARTY_SEARCH_COLS };
  return spec;
}

export function chosenPartySpec(value: string): QuerySpec {
  const id = value === '' ? -1 : Number(value);
  return { where: [['id', '=', Number.isFinite(id) ? id : -1]], limit: 1 };
}

/** The company beside the name, when it says something the name does not. */
export function partyCompany(row: Row): string {
  const company = row.company == null ? '' : String(row.company);
  return company !== '' && company !== String(row.name ?? '') ? company : '';
}

/** The muted line under a result: company, phone and group. */
export function partyDetails(row: Row): string {
  return [row.company, row.phone, row.group_name]
    .map((v) => (v == null ? '' : String(v)))
    .filter((v) => v !== '')
    .join(' · ');
}
