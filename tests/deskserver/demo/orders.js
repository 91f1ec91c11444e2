// The demo's order screen: the menu with its modifier groups, the reasons for
// discounts and complimentary dishes, the bills, and the server's rules for
// working an order (lines, kitchen, discounts, tables, rooms), billing it with
// tax and settling it. Money is reckoned in whole hundredths, as on the bill.
'use strict';

const { now, rejected } = require('./common');
const restaurant = require('./restaurant');

// Columns this area's rules keep on the hub's tables, added to the hub's own
// list so the two areas can grow them independently.
function withColumns(key, extra) {
  return [...new Set([...restaurant.COLUMNS[key], ...extra])];
}

const COLUMNS = {
  restaurant_menu: ['id', 'item_id', 'outlet_id', 'name', 'price', 'section', 'section_sort', 'is_available', 'is_veg', 'is_hidden', 'modifier_groups'],
  restaurant_modifier_groups: ['id', 'name', 'min_choose', 'max_choose', 'sort_order', 'is_active'],
  restaurant_modifiers: ['id', 'group_id', 'name', 'price', 'sort_order', 'is_active'],
  restaurant_bills: ['id', 'order_id', 'number', 'split_no', 'status', 'subtotal', 'tax_total', 'total', 'paid_total', 'balance', 'currency', 'issued_at'],
  restaurant_orders: withColumns('restaurant_orders', ['bill_printed_at', 'discount_reason', 'void_reason']),
  restaurant_order_lines: withColumns('restaurant_order_lines', ['kot_id', 'note', 'void_reason', 'comp_reason']),
};

// The tax the demo's server puts on a bill, on what is left after comps,
// discount and service charge.
const TAX_PCT = 5;
const CURRENCY = 'EUR';

const vocab = {
  discount_reasons: [{ key: 'regular', label: 'Regular guest' }, { key: 'complaint', label: 'Complaint' }, { key: 'staff', label: 'Staff' }],
  comp_reasons: [{ key: 'quality', label: 'Dish not right' }, { key: 'wait', label: 'Long wait' }, { key: 'chef', label: 'Compliments of the chef' }],
};

function load(d, opts) {
  const menu = [
    [71, 41, 'Tomato soup', 'Starters', 1, 7.5, 1], [72, 41, 'Caesar salad', 'Starters', 1, 9, 0], [73, 41, 'Grilled sea bass', 'Mains', 2, 24, 0],
    [74, 41, 'Mushroom risotto', 'Mains', 2, 18, 1], [75, 41, 'Beef burger', 'Mains', 2, 17, 0], [76, 41, 'Crème brûlée', 'Desserts', 3, 8, 1],
    [77, 42, 'Espresso', 'Drinks', 1, 2.8, 1], [78, 42, 'House red (glass)', 'Drinks', 1, 6.5, 1], [79, 42, 'Sparkling water', 'Drinks', 1, 3.5, 1],
    [80, 41, 'Soupe à l’oignon', 'Starters', 1, 8.25, 1],
  ];
  const groups = { 72: '83', 75: '81,82', 77: '83' };
  for (const [id, outlet, name, section, sectionSort, price, veg] of menu) {
    d.add('restaurant_menu', { id, item_id: id, outlet_id: outlet, name, price, section, section_sort: sectionSort, is_available: id === 80 ? 0 : 1, is_veg: veg, is_hidden: 0, modifier_groups: groups[id] || '' });
  }
  // More dishes for benchmarks, one more copy of the bistro's menu per step of scale.
  for (let s = 2; s <= opts.scale; s++) {
    for (const [id, outlet, name, section, sectionSort, price, veg] of menu.filter((m) => m[1] === 41)) {
      const copy = 10000 + s * 100 + id;
      d.add('restaurant_menu', { id: copy, item_id: copy, outlet_id: outlet, name: `${name} ${s}`, price, section, section_sort: sectionSort, is_available: 1, is_veg: veg, is_hidden: 0, modifier_groups: '' });
    }
  }
  d.add('restaurant_modifier_groups', { id: 81, name: 'Cooking', min_choose: 1, max_choose: 1, sort_order: 1, is_active: 1 });
  d.add('restaurant_modifier_groups', { id: 82, name: 'Extras', min_choose: 0, max_choose: 2, sort_order: 2, is_active: 1 });
  d.add('restaurant_modifier_groups', { id: 83, name: 'Dressing', min_choose: 0, max_choose: 1, sort_order: 3, is_active: 1 });
  ['Rare', 'Medium', 'Well done'].forEach((name, i) => d.add('restaurant_modifiers', { id: 85 + i, group_id: 81, name, price: 0, sort_order: i + 1, is_active: 1 }));
  [['Extra cheese', 1.5], ['Bacon', 2], ['No onion', 0]].forEach(([name, price], i) => d.add('restaurant_modifiers', { id: 88 + i, group_id: 82, name, price, sort_order: i + 4, is_active: 1 }));
  [['Oat milk', 0.4], ['Dressing on the side', 0]].forEach(([name, price], i) => d.add('restaurant_modifiers', { id: 91 + i, group_id: 83, name, price, sort_order: i + 7, is_active: 1 }));
  d.add('restaurant_bills', { id: 1280, order_id: 1100, number: null, split_no: 1, status: 'draft', subtotal: 0, tax_total: 0, total: 0, paid_total: 0, balance: 0, currency: CURRENCY, issued_at: null });
}

const cents = (x) => Math.floor(Number(x) * 100 + 0.5);
const money = (c) => c / 100;
const manager = () => restaurant.bootstrap().vocab.restaurant.is_manager === true;
const discountLimit = () => Number(restaurant.bootstrap().vocab.restaurant.discount_limit ?? 10);

function openOrder(d, ref) {
  const order = d.find('restaurant_orders', d.idOf(ref));
  if (!order) return { refusal: rejected('That order no longer exists.', 'not_found') };
  if (order.status === 'settled' || order.status === 'void') return { refusal: rejected('This order is closed.', 'conflict') };
  return { order };
}

function linesOf(d, order) {
  return d.all('restaurant_order_lines').filter((l) => l.order_id === order.id);
}

function pickLines(d, order, refs) {
  const lines = [];
  for (const ref of Array.isArray(refs) ? refs : []) {
    const l = d.find('restaurant_order_lines', d.idOf(ref));
    if (!l || (order && l.order_id !== order.id)) return { refusal: rejected('A dish on this order no longer exists.', 'not_found') };
    if (l.settled_as) return { refusal: rejected(`${l.name} is already paid for.`, 'conflict') };
    lines.push(l);
  }
  if (!lines.length) return { refusal: rejected('Choose the dishes first.') };
  return { lines };
}

// The chosen modifiers, checked against the dish's groups and their limits.
function chosenModifiers(d, item, ids) {
  const groupIds = String(item.modifier_groups || '').split(',').map((s) => s.trim()).filter(Boolean).map(Number);
  const chosen = [];
  for (const id of Array.isArray(ids) ? ids : []) {
    const m = d.find('restaurant_modifiers', d.idOf(id));
    if (!m || !m.is_active || !groupIds.includes(m.group_id)) return { refusal: rejected(`That choice is not offered for ${item.name}.`) };
    if (!chosen.some((c) => c.id === m.id)) chosen.push(m);
  }
  for (const gid of groupIds) {
    const g = d.find('restaurant_modifier_groups', gid);
    if (!g || !g.is_active) continue;
    const n = chosen.filter((m) => m.group_id === gid).length;
    if (n < (Number(g.min_choose) || 0)) return { refusal: rejected(`Choose ${g.name} for ${item.name}.`) };
    if (n > (Number(g.max_choose) || 0)) return { refusal: rejected(`${item.name} takes at most ${Number(g.max_choose) || 0} of ${g.name}.`) };
  }
  chosen.sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
  return { chosen };
}

// The net of one bill in hundredths: comps out, then discount, then service charge.
function netCents(order, lines, split) {
  let gross = 0;
  let comp = 0;
  for (const l of lines) {
    if (l.status === 'void' || (l.split_no || 1) !== split) continue;
    const c = Math.floor(Number(l.qty) * Number(l.unit_price) * 100 + 0.5);
    gross += c;
    if (l.is_comp) comp += c;
  }
  const discount = Math.floor(((gross - comp) * (Number(order.discount_pct) || 0)) / 100 + 0.5);
  const after = gross - comp - discount;
  return after + Math.floor((after * (Number(order.service_charge_pct) || 0)) / 100 + 0.5);
}

function billFor(d, order, split) {
  return d.all('restaurant_bills').find((b) => b.order_id === order.id && (b.split_no || 1) === split) || null;
}

// Issues (or brings up to date) the bill of one split: numbered, taxed, what was paid kept.
function issueBill(d, order, split) {
  const lines = linesOf(d, order);
  const subtotal = netCents(order, lines, split);
  const tax = Math.floor((subtotal * TAX_PCT) / 100 + 0.5);
  const old = billFor(d, order, split);
  const paid = old ? cents(old.paid_total) : 0;
  const number = old && old.number ? old.number : `INV-${d.count('bill_no', 2040)}`;
  const bill = { id: old ? old.id : d.serial(), order_id: order.id, number, split_no: split, status: 'issued', subtotal: money(subtotal), tax_total: money(tax), total: money(subtotal + tax), paid_total: money(paid), balance: money(subtotal + tax - paid), currency: CURRENCY, issued_at: old && old.issued_at ? old.issued_at : now() };
  d.put('restaurant_bills', bill);
  return bill;
}

function splitsOf(lines) {
  return [...new Set(lines.filter((l) => l.status !== 'void').map((l) => l.split_no || 1))].sort((a, b) => a - b);
}

// Closes the order once every line that counts has been settled.
function closeIfSettled(d, order, kind) {
  const open = linesOf(d, order).filter((l) => l.status !== 'void' && !l.settled_as);
  if (open.length) return;
  d.put('restaurant_orders', { ...d.find('restaurant_orders', order.id), status: 'settled', settlement: kind, closed_at: now(), open_table_id: null });
}

function postToRoom(d, order, stayId, amountCents) {
  const folio = d.all('hotel_folios').find((f) => f.stay_id === stayId);
  if (!folio || amountCents <= 0) return;
  const lineNo = d.all('hotel_folio_lines').filter((l) => l.folio_id === folio.id).length + 1;
  const amount = money(amountCents);
  d.put('hotel_folio_lines', { id: d.serial(), folio_id: folio.id, stay_id: stayId, line_no: lineNo, description: `Restaurant ${order.order_no || ''}`.trim(), quantity: 1, unit_price: amount, line_total: amount, posted_at: now() });
  d.put('hotel_folios', { ...folio, total: money(cents(folio.total) + amountCents), balance: money(cents(folio.balance) + amountCents) });
}

// Settlement nonces already answered: a settlement sent twice is taken once.
const settledNonces = new Set();

const handlers = {
  'order.add_lines'(d, b, ids) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const made = [];
    for (const l of Array.isArray(b.lines) ? b.lines : []) {
      const item = d.find('restaurant_menu', d.idOf(l.item_id));
      if (!item || item.outlet_id !== order.outlet_id) return rejected('A dish on this order is no longer on the menu.', 'not_found');
      if (!item.is_available) return rejected(`${item.name} is not available right now.`, 'conflict');
      const { chosen, refusal: bad } = chosenModifiers(d, item, l.modifier_ids);
      if (bad) return bad;
      const price = money(cents(item.price) + chosen.reduce((s, m) => s + cents(m.price), 0));
      const mods = chosen.length ? JSON.stringify(chosen.map((m) => ({ id: m.id, name: m.name, price: Number(m.price) }))) : null;
      const qty = Number(l.qty) > 0 ? Number(l.qty) : 1;
      made.push({ id: d.nextId(ids, l.ref), order_id: order.id, item_id: item.id, name: item.name, unit_price: price, qty, status: 'new', split_no: 1, course: 1, is_comp: 0, added_at: now(), added_by: 11, modifiers_json: mods, note: l.note || null });
    }
    for (const line of made) d.put('restaurant_order_lines', line);
    // A dish added after the bill was printed opens the order again; the next print re-issues the bill.
    if (made.length && order.status === 'billed') d.put('restaurant_orders', { ...order, status: 'open' });
  },
  'order.update_line'(d, b) {
    const l = d.find('restaurant_order_lines', d.idOf(b.line_id));
    if (!l) return rejected('That dish is no longer on the order.', 'not_found');
    if (l.status !== 'new') return rejected('A dish sent to the kitchen cannot change quantity: cancel it instead.', 'conflict');
    const qty = Number(b.qty);
    if (!Number.isInteger(qty) || qty < 1) return rejected('The quantity must be a whole number of at least 1.');
    d.put('restaurant_order_lines', { ...l, qty });
  },
  'order.remove_line'(d, b) {
    const l = d.find('restaurant_order_lines', d.idOf(b.line_id));
    if (!l) return undefined;
    if (l.status !== 'new') return rejected('A dish sent to the kitchen cannot be removed: cancel it instead.', 'conflict');
    d.remove('restaurant_order_lines', l.id);
  },
  'order.void_lines'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    if (!b.reason) return rejected('Give a reason for cancelling.');
    const { lines, refusal: bad } = pickLines(d, order, b.line_ids);
    if (bad) return bad;
    for (const l of lines) d.put('restaurant_order_lines', { ...l, status: 'void', void_reason: String(b.reason) });
  },
  'order.comp'(d, b) {
    if (!manager()) return rejected('Only a manager can make a dish complimentary.', 'forbidden');
    const { lines, refusal } = pickLines(d, null, [b.line_id]);
    if (refusal) return refusal;
    const on = b.on === true;
    if (on && !b.reason) return rejected('Give a reason for the complimentary dish.');
    d.put('restaurant_order_lines', { ...lines[0], is_comp: on ? 1 : 0, comp_reason: on ? String(b.reason) : null });
  },
  'order.split'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const split = Number(b.split_no);
    if (!Number.isInteger(split) || split < 1) return rejected('That bill number is not valid.');
    const { lines, refusal: bad } = pickLines(d, order, b.line_ids);
    if (bad) return bad;
    for (const l of lines) d.put('restaurant_order_lines', { ...l, split_no: split });
  },
  'order.discount'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const pct = Number(b.pct);
    if (!Number.isFinite(pct) || pct < 0 || pct > 100) return rejected('A discount is between 0 and 100%.');
    if (pct > 0 && !b.reason) return rejected('Choose why the discount is given.');
    if (pct > discountLimit() && !manager()) return rejected(`Above ${discountLimit()}% needs a manager.`, 'forbidden');
    d.put('restaurant_orders', { ...order, discount_pct: pct, discount_reason: pct > 0 ? String(b.reason) : null });
  },
  'order.service_charge'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const outlet = d.find('restaurant_outlets', order.outlet_id);
    d.put('restaurant_orders', { ...order, service_charge_pct: b.on === true ? Number(outlet && outlet.service_charge_pct) || 0 : 0 });
  },
  'order.move_table'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const table = d.find('restaurant_tables', d.idOf(b.table_id));
    if (!table || !table.is_active || table.outlet_id !== order.outlet_id) return rejected('That table is not in this outlet.', 'not_found');
    const taken = d.all('restaurant_orders').some((o) => o.id !== order.id && o.open_table_id === table.id);
    if (taken) return rejected(`Table ${table.label} already has an open order.`, 'conflict');
    d.put('restaurant_orders', { ...order, table_id: table.id, open_table_id: table.id });
  },
  'order.set_room'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const stay = d.find('hotel_stays', d.idOf(b.stay_id));
    if (!stay || stay.status !== 'in_house') return rejected('That guest is not staying in the hotel now.', 'not_found');
    d.put('restaurant_orders', { ...order, stay_id: stay.id, customer_name: stay.guest_name });
  },
  'order.void'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    if (!b.reason) return rejected('Give a reason for cancelling.');
    const paid = d.all('restaurant_bills').some((x) => x.order_id === order.id && cents(x.paid_total) > 0) || linesOf(d, order).some((l) => l.settled_as);
    if (paid) return rejected('Part of this order is paid: it cannot be cancelled.', 'conflict');
    d.put('restaurant_orders', { ...order, status: 'void', void_reason: String(b.reason), open_table_id: null, closed_at: now() });
  },
  'bill.print'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const lines = linesOf(d, order);
    const splits = splitsOf(lines.filter((l) => !l.settled_as));
    if (!splits.length) return rejected('There is nothing to bill.');
    for (const split of splits) issueBill(d, order, split);
    d.put('restaurant_orders', { ...d.find('restaurant_orders', order.id), status: 'billed', bill_printed_at: order.bill_printed_at || now() });
  },
  'bill.settle'(d, b) {
    if (typeof b.nonce === 'string' && b.nonce && settledNonces.has(b.nonce)) return undefined;
    const order = d.find('restaurant_orders', d.idOf(b.order_id));
    if (!order) return rejected('That order no longer exists.', 'not_found');
    if (order.status === 'settled') return rejected('This order is already settled.', 'conflict');
    if (order.status === 'void') return rejected('This order was cancelled.', 'conflict');
    const kind = typeof b.kind === 'string' && b.kind ? b.kind : 'pay';
    const split = Number(b.split) || 1;
    const open = linesOf(d, order).filter((l) => l.status !== 'void' && !l.settled_as && (l.split_no || 1) === split);
    if (!open.length) return rejected('This bill is already settled.', 'conflict');
    if ((kind === 'room' || kind === 'plan') && !order.stay_id) return rejected('This order is not for a guest staying in the hotel.');
    if (kind === 'house' && !manager()) return rejected('Only a manager can settle as a house order.', 'forbidden');
    const bill = issueBill(d, order, split);
    let covered = false;
    if (kind === 'pay') {
      const tenders = (Array.isArray(b.tenders) ? b.tenders : []).map((t) => ({ method: String(t.method || 'cash'), amount: cents(t.amount) }));
      if (tenders.some((t) => !(t.amount > 0))) return rejected('Every payment needs an amount above 0.');
      const paid = tenders.reduce((s, t) => s + t.amount, 0);
      if (paid <= 0) return rejected('Enter what was paid.');
      const balance = cents(bill.balance);
      if (paid > balance) return rejected(`The payment is more than the ${money(balance).toFixed(2)} still owed on this bill.`, 'conflict');
      const left = balance - paid;
      d.put('restaurant_bills', { ...bill, paid_total: money(cents(bill.paid_total) + paid), balance: money(left), status: left === 0 ? 'paid' : 'issued' });
      covered = left === 0;
    } else {
      if (kind === 'room') postToRoom(d, order, order.stay_id, cents(bill.balance));
      d.put('restaurant_bills', { ...bill, balance: 0, status: kind });
      covered = true;
    }
    if (typeof b.nonce === 'string' && b.nonce) settledNonces.add(b.nonce);
    // A part payment keeps the lines open, so the rest of the balance can still be taken.
    if (!covered) return undefined;
    for (const l of open) d.put('restaurant_order_lines', { ...l, settled_as: kind });
    closeIfSettled(d, order, kind);
    return undefined;
  },
};

const actions = {
  'order.add_lines': true, 'order.update_line': true, 'order.remove_line': true, 'order.void_lines': true, 'order.comp': true,
  'order.split': true, 'order.discount': true, 'order.service_charge': true, 'order.move_table': true, 'order.set_room': true,
  'order.void': true, 'bill.print': true, 'bill.settle': true,
};

// The reasons go with the hub's restaurant vocabulary, which this returns whole.
function bootstrap(opts) {
  return { vocab: { restaurant: { ...restaurant.bootstrap(opts).vocab.restaurant, ...vocab } } };
}

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions };
