// The order screen's menu side: the menu, modifier-group and modifier
// queries, the sections, what a click on a dish does (raise an unsent line,
// open the choice dialog or add a line) and the choice dialog's rules. A
// dish with a required choice cannot be added until every group's minimum is
// met, so the kitchen never gets a burger without its cooking.
import type { QuerySpec, Row } from '$lib/api';
import { formatMoney } from '$lib/money';

export const MENU_LIMIT = 5_000;
export const GROUPS_LIMIT = 500;
export const MODIFIERS_LIMIT = 5_000;

export function menuSpec(outletId: unknown): QuerySpec {
  return {
    where: [
      ['outlet_id', '=', outletId ?? -1],
      ['is_hidden', '=', 0]
    ],
    order: [
      ['section_sort', 'asc'],
      ['section', 'asc'],
      ['name', 'asc']
    ],
    limit: MENU_LIMIT
  };
}

export function groupsSpec(): QuerySpec {
  return { where: [['is_active', '=', 1]], order: [['sort_order', 'asc']], limit: GROUPS_LIMIT };
}

export function modifiersSpec(): QuerySpec {
  return { where: [['is_active', '=', 1]], order: [['sort_order', 'asc']], limit: MODIFIERS_LIMIT };
}

/** The distinct sections in the order of their first dish. */
export function sectionsOf(menu: readonly Row[]): string[] {
  const seen: string[] = [];
  for (const dish of menu) {
    const s = dish.section == null ? '' : String(dish.section);
    if (!seen.includes(s)) seen.push(s);
  }
  return seen;
}

/** The dishes of the chosen section (none = all) whose name holds the search text. */
export function shownDishes(menu: readonly Row[], section: string | null, search: string): Row[] {
  const needle = search.trim().toLocaleLowerCase();
  return menu.filter(
    (d) =>
      (section === null || String(d.section ?? '') === section) &&
      (needle === '' || String(d.name ?? '').toLocaleLowerCase().includes(needle))
  );
}

/** The ids of a dish's modifier groups; empty when it has none. */
export function groupIdsOf(dish: Row): string[] {
  return String(dish.modifier_groups ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export const hasChoices = (dish: Row): boolean => groupIdsOf(dish).length > 0;

/** Only a dish marked 0 is off the menu for now; one with no mark at all is available. */
export function unavailable(dish: Row): boolean {
  const v = dish.is_available;
  return v !== null && v !== undefined && v !== '' && Number(v) === 0;
}

export interface ChoiceGroup {
  group: Row;
  heading: string;
  options: Row[];
}

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

/** The dialog's groups for a dish: its active groups in their own order, each with its options. */
export function choiceGroups(dish: Row, groups: readonly Row[], modifiers: readonly Row[]): ChoiceGroup[] {
  const ids = groupIdsOf(dish);
  return groups
    .filter((g) => ids.includes(String(g.id)))
    .map((group) => {
      const min = num(group.min_choose);
      const max = num(group.max_choose);
      const heading = `${group.name} · ${min !== 0 ? `choose ${min}` : 'optional'}${max > 1 ? `, up to ${max}` : ''}`;
      return { group, heading, options: modifiers.filter((m) => String(m.group_id) === String(group.id)) };
    });
}

export function optionText(modifier: Row): string {
  const price = num(modifier.price);
  return price !== 0 ? `${modifier.name} +${formatMoney(price)}` : String(modifier.name);
}

/** The chosen ids after a click on one option of a group. */
export function toggleChoice(chosen: readonly string[], group: ChoiceGroup, modifierId: string): string[] {
  if (chosen.includes(modifierId)) return chosen.filter((id) => id !== modifierId);
  const inGroup = group.options.map((m) => String(m.id));
  const max = num(group.group.max_choose);
  if (max === 1) return [...chosen.filter((id) => !inGroup.includes(id)), modifierId];
  const taken = chosen.filter((id) => inGroup.includes(id)).length;
  return taken < max ? [...chosen, modifierId] : [...chosen];
}

/** What still has to be chosen before the dish can be added; empty when nothing. */
export function choicesMissing(groups: readonly ChoiceGroup[], chosen: readonly string[]): string {
  for (const g of groups) {
    const min = num(g.group.min_choose);
    const have = g.options.filter((m) => chosen.includes(String(m.id))).length;
    if (have < min) return min === 1 ? `Choose ${g.group.name}.` : `Choose ${min} of ${g.group.name}.`;
  }
  return '';
}

export interface ChosenModifier {
  id: number;
  name: string;
  price: number;
}

/**
 * The chosen modifiers: `ids` in the order they were chosen for the body,
 * `list` in the modifiers' own order for the line, `extra` their price.
 */
export function chosenModifiers(
  chosen: readonly string[],
  modifiers: readonly Row[]
): { ids: unknown[]; list: ChosenModifier[]; extraCents: number } {
  const byId = new Map(modifiers.map((m) => [String(m.id), m]));
  const ids = chosen.filter((id) => byId.has(id)).map((id) => byId.get(id)!.id);
  const list = modifiers
    .filter((m) => chosen.includes(String(m.id)))
    .map((m) => ({ id: num(m.id), name: String(m.name), price: num(m.price) }));
  const extraCents = list.reduce((s, m) => s + Math.round(m.price * 100), 0);
  return { ids, list, extraCents };
}

// Lines that the hub's own rows store with an empty list count as plain too.
function noModifiers(json: unknown): boolean {
  return json == null || String(json).trim() === '' || String(json).replace(/\s/g, '') === '[]';
}

export type DishClick =
  | { kind: 'refused'; text: string }
  | { kind: 'choose' }
  | { kind: 'raise'; line: Row }
  | { kind: 'add' };

/** What a click on a dish does, given the order's lines. */
export function dishClick(dish: Row, lines: readonly Row[]): DishClick {
  if (unavailable(dish)) return { kind: 'refused', text: `${dish.name} is not available right now.` };
  if (hasChoices(dish)) return { kind: 'choose' };
  const same = lines.find(
    (l) =>
      l.status === 'new' &&
      String(l.item_id) === String(dish.item_id) &&
      noModifiers(l.modifiers_json) &&
      (l.note == null || l.note === '') &&
      (num(l.split_no) || 1) === 1
  );
  return same ? { kind: 'raise', line: same } : { kind: 'add' };
}
