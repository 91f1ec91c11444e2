import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { choiceGroups, choicesMissing, chosenModifiers, dishClick, sectionsOf, shownDishes, toggleChoice } from './order_menu';

const dish = (over: Row = {}): Row => ({ item_id: 71, name: 'Tomato soup', price: 7.5, section: 'Starters', is_available: 1, modifier_groups: '', ...over });
const line = (over: Row = {}): Row => ({ _rid: 'l1', item_id: 71, status: 'new', qty: 1, split_no: 1, modifiers_json: null, note: null, ...over });

const groups: Row[] = [
  { id: 81, name: 'Cooking', min_choose: 1, max_choose: 1 },
  { id: 82, name: 'Extras', min_choose: 0, max_choose: 2 },
  { id: 83, name: 'Sauce', min_choose: 2, max_choose: 3 },
  { id: 84, name: 'Closed', min_choose: 0, max_choose: 0 }
];
const modifiers: Row[] = [
  { id: 85, group_id: 81, name: 'Rare', price: 0 },
  { id: 86, group_id: 81, name: 'Medium', price: 0 },
  { id: 88, group_id: 82, name: 'Extra cheese', price: 1.5 },
  { id: 89, group_id: 82, name: 'Bacon', price: 2 },
  { id: 90, group_id: 82, name: 'No onion', price: 0 },
  { id: 93, group_id: 84, name: 'Nothing', price: 0 }
];
const burger = dish({ item_id: 75, name: 'Beef burger', price: 17, modifier_groups: '81, 82' });

describe('a click on a dish', () => {
  it.each([
    ['a repeated plain dish raises its unsent line', dish(), [line()], 'raise'],
    ['a first plain dish is a new line', dish(), [], 'add'],
    ['a dish with choices opens the dialog, even when already on the order', burger, [line({ item_id: 75 })], 'choose'],
    ['a sent line is not raised', dish(), [line({ status: 'sent' })], 'add'],
    ['a line with modifiers is not raised', dish(), [line({ modifiers_json: '[{"id":1,"name":"Hot","price":0}]' })], 'add'],
    ['a line with the hub’s empty list is plain', dish(), [line({ modifiers_json: '[]' })], 'raise'],
    ['a line with a note is not raised', dish(), [line({ note: 'no salt' })], 'add'],
    ['a line on bill 2 is not raised', dish(), [line({ split_no: 2 })], 'add'],
    ['another dish’s line is not raised', dish(), [line({ item_id: 72 })], 'add'],
    ['a dish with no availability mark is available', dish({ is_available: null }), [], 'add'],
    ['a dish without the availability column is available', dish({ is_available: undefined }), [], 'add'],
    ['a dish marked "0" is not', dish({ is_available: '0' }), [], 'refused']
  ] as const)('%s', (_name, d, lines, kind) => {
    expect(dishClick(d, lines as readonly Row[]).kind).toBe(kind);
  });

  it('refuses a dish that is not available, by name', () => {
    expect(dishClick(dish({ name: 'Soupe à l’oignon', is_available: 0 }), [])).toEqual({
      kind: 'refused',
      text: 'Soupe à l’oignon is not available right now.'
    });
  });
});

describe('the choice dialog', () => {
  const all = choiceGroups(dish({ modifier_groups: '81,82,83,84' }), groups, modifiers);

  it('heads each group with what it asks for', () => {
    expect(all.map((g) => g.heading)).toEqual(['Cooking · choose 1', 'Extras · optional, up to 2', 'Sauce · choose 2, up to 3', 'Closed · optional']);
    expect(choiceGroups(burger, groups, modifiers).map((g) => g.group.id)).toEqual([81, 82]);
  });

  it.each([
    ['a second cooking replaces the first', [], [[0, '85'], [0, '86']], ['86']],
    ['a chosen option unchooses', [], [[0, '85'], [0, '85']], []],
    ['extras stop at their maximum', [], [[1, '88'], [1, '89'], [1, '90']], ['88', '89']],
    ['a group with no maximum takes nothing', [], [[3, '93']], []],
    ['groups keep their own choices', [], [[0, '85'], [1, '88']], ['85', '88']]
  ] as const)('%s', (_name, start, clicks, want) => {
    let chosen: string[] = [...start];
    for (const [g, id] of clicks) chosen = toggleChoice(chosen, all[g], id);
    expect(chosen).toEqual(want);
  });

  it('keeps Add back until every minimum is met', () => {
    const two = choiceGroups(burger, groups, modifiers);
    expect(choicesMissing(two, [])).toBe('Choose Cooking.');
    expect(choicesMissing(two, ['88'])).toBe('Choose Cooking.');
    expect(choicesMissing(two, ['86'])).toBe('');
    const sauce = choiceGroups(dish({ modifier_groups: '83' }), groups, [{ id: 95, group_id: 83, name: 'A' }, { id: 96, group_id: 83, name: 'B' }]);
    expect(choicesMissing(sauce, ['95'])).toBe('Choose 2 of Sauce.');
    expect(choicesMissing(sauce, ['95', '96'])).toBe('');
  });

  it('sends the ids as chosen and lists them in the modifiers’ order, with their prices', () => {
    const picked = chosenModifiers(['89', '86', '88'], modifiers);
    expect(picked.ids).toEqual([89, 86, 88]);
    expect(picked.list).toEqual([
      { id: 86, name: 'Medium', price: 0 },
      { id: 88, name: 'Extra cheese', price: 1.5 },
      { id: 89, name: 'Bacon', price: 2 }
    ]);
    expect(picked.extraCents).toBe(350);
  });
});

describe('the menu', () => {
  const menu = [
    dish({ name: 'Tomato soup', section: 'Starters' }),
    dish({ name: 'Beef burger', section: 'Mains' }),
    dish({ name: 'Caesar salad', section: 'Starters' }),
    dish({ name: 'Crème brûlée', section: 'Desserts' })
  ];
  it('lists sections by their first dish and filters by section and name', () => {
    expect(sectionsOf(menu)).toEqual(['Starters', 'Mains', 'Desserts']);
    expect(shownDishes(menu, 'Starters', '').map((d) => d.name)).toEqual(['Tomato soup', 'Caesar salad']);
    expect(shownDishes(menu, null, 'BRÛ').map((d) => d.name)).toEqual(['Crème brûlée']);
    expect(shownDishes(menu, 'Mains', 'soup')).toEqual([]);
  });
});
