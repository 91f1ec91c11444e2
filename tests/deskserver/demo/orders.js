// The demo's order screen: the menu with its modifier groups, bills, and the
// server's rules for adding dishes to an order and settling it.
'use strict';

const { now, rejected } = require('./common');

const COLUMNS = {
  restaurant_menu: ['id', 'item_id', 'outlet_id', 'name', 'price', 'section', 'section_sort', 'is_available', 'is_veg', 'is_hidden', 'modifier_groups'],
  restaurant_modifier_groups: ['id', 'name', 'min_choose', 'max_choose', 'sort_order', 'is_active'],
  restaurant_modifiers: ['id', 'group_id', 'name', 'price', 'sort_order', 'is_active'],
  restaurant_bills: ['id', 'order_id', 'number', 'split_no', 'status', 'subtotal', 'tax_total', 'total', 'paid_total', 'balance', 'currency'],
};

function load(d) {
  const menu = [
    [71, 41, 'Tomato soup', 'Starters', 1, 7.5, 1], [72, 41, 'Caesar salad', 'Starters', 1, 9, 0], [73, 41, 'Grilled sea bass', 'Mains', 2, 24, 0],
    [74, 41, 'Mushroom risotto', 'Mains', 2, 18, 1], [75, 41, 'Beef burger', 'Mains', 2, 17, 0], [76, 41, 'Crème brûlée', 'Desserts', 3, 8, 1],
    [77, 42, 'Espresso', 'Drinks', 1, 2.8, 1], [78, 42, 'House red (glass)', 'Drinks', 1, 6.5, 1], [79, 42, 'Sparkling water', 'Drinks', 1, 3.5, 1],
  ];
  for (const [id, outlet, name, section, sectionSort, price, veg] of menu) d.add('restaurant_menu', { id, item_id: id, outlet_id: outlet, name, price, section, section_sort: sectionSort, is_available: 1, is_veg: veg, is_hidden: 0, modifier_groups: id === 75 ? '81' : '' });
  d.add('restaurant_modifier_groups', { id: 81, name: 'Cooking', min_choose: 1, max_choose: 1, sort_order: 1, is_active: 1 });
  ['Rare', 'Medium', 'Well done'].forEach((name, i) => d.add('restaurant_modifiers', { id: 85 + i, group_id: 81, name, price: 0, sort_order: i + 1, is_active: 1 }));
}

const handlers = {
  'order.add_lines'(d, b, ids) {
    const order = d.find('restaurant_orders', d.idOf(b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    if (order.status !== 'open') return rejected('This order is closed.', 'conflict');
    for (const l of Array.isArray(b.lines) ? b.lines : []) {
      const item = d.find('restaurant_menu', d.idOf(l.item_id));
      if (!item) return rejected('A dish on this order is no longer on the menu.', 'not_found');
      d.put('restaurant_order_lines', { id: d.nextId(ids, l.ref), order_id: order.id, item_id: item.id, name: item.name, unit_price: item.price, qty: Number(l.qty) || 1, status: 'new', split_no: 1, course: 1, is_comp: 0, added_at: now(), added_by: 11, modifiers_json: '[]' });
    }
  },
  'bill.settle'(d, b) {
    const order = d.find('restaurant_orders', d.idOf(b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    if (order.status === 'settled') return rejected('This order is already settled.', 'conflict');
    const kind = typeof b.kind === 'string' && b.kind ? b.kind : 'pay';
    const split = Number(b.split) || 1;
    let open = 0;
    for (const l of d.all('restaurant_order_lines')) {
      if (l.order_id !== order.id || l.settled_as || l.status === 'void') continue;
      if ((l.split_no || 1) === split) d.put('restaurant_order_lines', { ...l, settled_as: kind });
      else open++;
    }
    if (!open) d.put('restaurant_orders', { ...order, status: 'settled', settlement: kind, closed_at: now(), open_table_id: null });
  },
};

const actions = { 'order.add_lines': true, 'order.update_line': true, 'order.remove_line': true, 'bill.settle': false, 'bill.print': true };

module.exports = { COLUMNS, load, handlers, actions };
