// The demo's order screen: the menu with its modifier groups, the reasons for
// discounts and complimentary dishes, the bills, and the server's rules for
// working an order (lines, kitchen, discounts, tables, rooms), billing it with
// tax and settling it. Money is reckoned in whole hundredths, as on the bill.
// A bill is always worked out from its lines: a change to the dishes turns an
// issued bill back into a draft (stale) until the next print or settlement
// issues it again. What a bill is paid with is booked as food and beverage
// revenue and output tax, counted against the taker's till; a bill put on a
// room goes on the stay's folio.
'use strict';

const { now, rejected, unchanged, eur, money } = require('./common');
const { folioOf, postCharge } = require('./frontdesk');
const restaurant = require('./restaurant');
const { takePayment, saleShare, paidOn } = require('./payments');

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
const FOOD = '4100';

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
  d.add('restaurant_bills', { id: 1280, order_id: 1100, number: null, split_no: 1, status: 'draft', currency: CURRENCY, issued_at: null });
  // Every bill worked out from its lines; the settled ones paid and booked as they were then.
  for (const bill of d.all('restaurant_bills')) {
    const order = d.find('restaurant_orders', bill.order_id);
    const f = billFigures(order, linesOf(d, order), bill.split_no || 1);
    Object.assign(bill, { subtotal: eur(f.subtotal), tax_total: eur(f.tax), total: eur(f.total), paid_total: 0, balance: eur(f.total) });
    const when = `${order.business_date} 13:10:00`;
    if (bill.status === 'paid') {
      const method = bill.id % 2 ? 'card' : 'cash';
      takePayment(d, { amount: f.total, method, received_at: when, restaurant_bill_id: bill.id, narration: `Bill ${bill.number} — ${order.order_no}`, against: saleShare(f.total, f.total, f.tax, FOOD) });
      Object.assign(bill, { paid_total: eur(f.total), balance: 0 });
    } else if (bill.status === 'room') {
      const stay = d.find('hotel_stays', order.stay_id);
      const folio = folioOf(d, stay.id);
      postCharge(d, folio, stay, { description: `Restaurant ${order.order_no}`, quantity: 1, unit_price: eur(f.total), against: saleShare(f.total, f.total, f.tax, FOOD), when });
      bill.balance = 0;
    }
  }
}

const cents = (x) => Math.floor(Number(x) * 100 + 0.5);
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

// One bill's figures in hundredths, from its lines: comps out, then the
// discount, then the service charge (the subtotal), then the tax on that.
function billFigures(order, lines, split) {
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
  const subtotal = after + Math.floor((after * (Number(order.service_charge_pct) || 0)) / 100 + 0.5);
  const tax = Math.floor((subtotal * TAX_PCT) / 100 + 0.5);
  return { subtotal, tax, total: subtotal + tax };
}

function billFor(d, order, split) {
  return d.all('restaurant_bills').find((b) => b.order_id === order.id && (b.split_no || 1) === split) || null;
}

// The bill of one split as its lines and payments now make it: `issue`
// numbers and issues it; otherwise an issued bill whose figures moved turns
// back into a draft until it is issued again. A settled bill keeps its status.
function refigure(d, order, split, issue) {
  const f = billFigures(order, linesOf(d, order), split);
  const old = billFor(d, order, split);
  if (!old && !issue) return null;
  const id = old ? old.id : d.serial();
  const paid = paidOn(d, 'restaurant_bill_id', id);
  const moved = !old || cents(old.total) !== f.total;
  const closed = !!old && ['room', 'house', 'plan'].includes(old.status);
  let status = old ? old.status : 'draft';
  if (closed) status = old.status;
  else if (issue) status = 'issued';
  else if (moved && status !== 'draft') status = 'draft';
  if (!closed && (issue || status === 'paid') && f.total - paid <= 0 && paid > 0) status = 'paid';
  const number = old && old.number ? old.number : issue ? `INV-${d.count('bill_no', 2040)}` : null;
  const issuedAt = issue && !closed ? (old && old.issued_at) || now() : old ? old.issued_at : null;
  const bill = { id, order_id: order.id, number, split_no: split, status, subtotal: eur(f.subtotal), tax_total: eur(f.tax), total: eur(f.total), paid_total: eur(paid), balance: closed ? 0 : eur(f.total - paid), currency: CURRENCY, issued_at: issuedAt };
  d.put('restaurant_bills', bill);
  return bill;
}

// After the dishes or the reckoning of an order changed: every bill of the
// order follows, and a printed order is open again until it is printed anew.
function dishesChanged(d, orderId) {
  const order = d.find('restaurant_orders', orderId);
  for (const bill of d.all('restaurant_bills').filter((b) => b.order_id === order.id)) refigure(d, order, bill.split_no || 1, false);
  const issued = (split) => ['issued', 'paid'].includes(billFor(d, order, split)?.status);
  const unbilled = linesOf(d, order).some((l) => l.status !== 'void' && !l.settled_as && !issued(l.split_no || 1));
  if (order.status === 'billed' && unbilled) d.put('restaurant_orders', { ...order, status: 'open' });
}

function splitsOf(lines) {
  return [...new Set(lines.filter((l) => l.status !== 'void').map((l) => l.split_no || 1))].sort((a, b) => a - b);
}

// The bill new dishes go on: the first that nothing has been paid on yet,
// else a new one.
function splitForNewDishes(d, order) {
  const lines = linesOf(d, order);
  const splits = splitsOf(lines);
  const paid = (split) => lines.some((l) => (l.split_no || 1) === split && l.settled_as) || (billFor(d, order, split) && paidOn(d, 'restaurant_bill_id', billFor(d, order, split).id) > 0);
  return splits.find((s) => !paid(s)) ?? (splits.length ? Math.max(...splits) + 1 : 1);
}

// Whether anything of the order has been paid or put on a room.
function partPaid(d, order) {
  return d.all('restaurant_bills').some((x) => x.order_id === order.id && (cents(x.paid_total) > 0 || ['room', 'house', 'plan'].includes(x.status))) || linesOf(d, order).some((l) => l.settled_as);
}

// Closes the order once every line that counts has been settled.
function closeIfSettled(d, order, kind) {
  const open = linesOf(d, order).filter((l) => l.status !== 'void' && !l.settled_as);
  if (open.length) return;
  d.put('restaurant_orders', { ...d.find('restaurant_orders', order.id), status: 'settled', settlement: kind, closed_at: now(), open_table_id: null });
}

// The tenders of a payment as they are taken. Against a final bill more than
// is owed is refused (the screen gives the change itself); against an
// estimate whatever is over the bill is given back in cash as change.
function takeTenders(tenders, balance, final) {
  const paid = tenders.reduce((s, t) => s + t.amount, 0);
  if (paid <= balance) return { taken: tenders, change: 0 };
  if (final) return { refusal: rejected(`The payment is more than the ${money(eur(balance))} still owed on this bill.`, 'conflict') };
  const change = paid - balance;
  const cash = tenders.filter((t) => t.method === 'cash').reduce((s, t) => s + t.amount, 0);
  if (cash < change) return { refusal: rejected(`The card and other payments come to more than the ${money(eur(balance))} this bill comes to. Take less that way, or the rest in cash.`, 'conflict') };
  let left = change;
  const taken = [...tenders].reverse().map((t) => {
    if (t.method !== 'cash' || !left) return t;
    const back = Math.min(left, t.amount);
    left -= back;
    return { ...t, amount: t.amount - back };
  }).reverse().filter((t) => t.amount > 0);
  return { taken, change };
}

const handlers = {
  'order.add_lines'(d, b, ids) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const split = splitForNewDishes(d, order);
    const made = [];
    for (const l of Array.isArray(b.lines) ? b.lines : []) {
      const item = d.find('restaurant_menu', d.idOf(l.item_id));
      if (!item || item.outlet_id !== order.outlet_id) return rejected('A dish on this order is no longer on the menu.', 'not_found');
      if (!item.is_available) return rejected(`${item.name} is not available right now.`, 'conflict');
      const { chosen, refusal: bad } = chosenModifiers(d, item, l.modifier_ids);
      if (bad) return bad;
      const price = eur(cents(item.price) + chosen.reduce((s, m) => s + cents(m.price), 0));
      const mods = chosen.length ? JSON.stringify(chosen.map((m) => ({ id: m.id, name: m.name, price: Number(m.price) }))) : null;
      const qty = Number(l.qty) > 0 ? Number(l.qty) : 1;
      made.push({ id: d.nextId(ids, l.ref), order_id: order.id, item_id: item.id, name: item.name, unit_price: price, qty, status: 'new', split_no: split, course: 1, is_comp: 0, added_at: now(), added_by: d.user ?? 11, modifiers_json: mods, note: l.note || null });
    }
    if (!made.length) return rejected('Choose the dishes to add first.');
    for (const line of made) d.put('restaurant_order_lines', line);
    // A dish added after the bill was printed opens the order again; the next print issues the bill anew.
    dishesChanged(d, order.id);
  },
  'order.update_line'(d, b) {
    const l = d.find('restaurant_order_lines', d.idOf(b.line_id));
    if (!l) return rejected('That dish is no longer on the order.', 'not_found');
    const { refusal } = openOrder(d, l.order_id);
    if (refusal) return refusal;
    if (l.status !== 'new') return rejected('A dish sent to the kitchen cannot change quantity: cancel it instead.', 'conflict');
    const qty = Number(b.qty);
    if (!Number.isInteger(qty) || qty < 1) return rejected('The quantity must be a whole number of at least 1.');
    d.put('restaurant_order_lines', { ...l, qty });
    dishesChanged(d, l.order_id);
  },
  'order.remove_line'(d, b) {
    const l = d.find('restaurant_order_lines', d.idOf(b.line_id));
    if (!l) return unchanged('That dish is no longer on the order.');
    const { refusal } = openOrder(d, l.order_id);
    if (refusal) return refusal;
    if (l.status !== 'new') return rejected('A dish sent to the kitchen cannot be removed: cancel it instead.', 'conflict');
    d.remove('restaurant_order_lines', l.id);
    dishesChanged(d, l.order_id);
  },
  'order.void_lines'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    if (!b.reason) return rejected('Give a reason for cancelling.');
    const { lines, refusal: bad } = pickLines(d, order, b.line_ids);
    if (bad) return bad;
    for (const l of lines) d.put('restaurant_order_lines', { ...l, status: 'void', void_reason: String(b.reason) });
    dishesChanged(d, order.id);
  },
  'order.comp'(d, b) {
    if (!manager()) return rejected('Only a manager can make a dish complimentary.', 'forbidden');
    const { lines, refusal } = pickLines(d, null, [b.line_id]);
    if (refusal) return refusal;
    const { refusal: closed } = openOrder(d, lines[0].order_id);
    if (closed) return closed;
    const on = b.on === true;
    if (on && !b.reason) return rejected('Give a reason for the complimentary dish.');
    d.put('restaurant_order_lines', { ...lines[0], is_comp: on ? 1 : 0, comp_reason: on ? String(b.reason) : null });
    dishesChanged(d, lines[0].order_id);
  },
  'order.split'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const split = Number(b.split_no);
    if (!Number.isInteger(split) || split < 1) return rejected('That bill number is not valid.');
    const { lines, refusal: bad } = pickLines(d, order, b.line_ids);
    if (bad) return bad;
    const target = billFor(d, order, split);
    if (target && (paidOn(d, 'restaurant_bill_id', target.id) > 0 || ['room', 'house', 'plan'].includes(target.status))) return rejected(`Bill ${split} is already paid in part: move the dishes to a new bill.`, 'conflict');
    for (const l of lines) d.put('restaurant_order_lines', { ...l, split_no: split });
    dishesChanged(d, order.id);
  },
  'order.discount'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const pct = Number(b.pct);
    if (!Number.isFinite(pct) || pct < 0 || pct > 100) return rejected('A discount is between 0 and 100%.');
    if (pct > 0 && !b.reason) return rejected('Choose why the discount is given.');
    if (pct > discountLimit() && !manager()) return rejected(`Above ${discountLimit()}% needs a manager.`, 'forbidden');
    // What was paid was paid on the bill as it stood.
    if (partPaid(d, order)) return rejected('Part of this order is paid: its discount can no longer change.', 'conflict');
    d.put('restaurant_orders', { ...order, discount_pct: pct, discount_reason: pct > 0 ? String(b.reason) : null });
    dishesChanged(d, order.id);
  },
  'order.service_charge'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    if (partPaid(d, order)) return rejected('Part of this order is paid: its service charge can no longer change.', 'conflict');
    const outlet = d.find('restaurant_outlets', order.outlet_id);
    const pct = b.on === true ? Number(outlet && outlet.service_charge_pct) || 0 : 0;
    if (pct === (Number(order.service_charge_pct) || 0)) return unchanged(pct ? 'The service charge is already on.' : 'The service charge is already off.');
    d.put('restaurant_orders', { ...order, service_charge_pct: pct });
    dishesChanged(d, order.id);
  },
  'order.move_table'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const table = d.find('restaurant_tables', d.idOf(b.table_id));
    if (!table || !table.is_active || table.outlet_id !== order.outlet_id) return rejected('That table is not in this outlet.', 'not_found');
    if (order.open_table_id === table.id) return unchanged(`The order is already at table ${table.label}.`);
    const taken = d.all('restaurant_orders').some((o) => o.id !== order.id && o.open_table_id === table.id);
    if (taken) return rejected(`Table ${table.label} already has an open order.`, 'conflict');
    d.put('restaurant_orders', { ...order, table_id: table.id, open_table_id: table.id });
  },
  'order.set_room'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const stay = d.find('hotel_stays', d.idOf(b.stay_id));
    if (!stay || stay.status !== 'in_house') return rejected('That guest is not staying in the hotel now.', 'not_found');
    if (order.stay_id === stay.id && order.customer_name === stay.guest_name) return unchanged(`The order is already for room ${stay.room_number}.`);
    d.put('restaurant_orders', { ...order, stay_id: stay.id, customer_name: stay.guest_name });
  },
  'order.void'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    if (!b.reason) return rejected('Give a reason for cancelling.');
    if (partPaid(d, order)) return rejected('Part of this order is paid: it cannot be cancelled.', 'conflict');
    d.put('restaurant_orders', { ...order, status: 'void', void_reason: String(b.reason), open_table_id: null, closed_at: now() });
  },
  'bill.print'(d, b) {
    const { order, refusal } = openOrder(d, b.order_id);
    if (refusal) return refusal;
    const lines = linesOf(d, order);
    const splits = splitsOf(lines.filter((l) => !l.settled_as));
    if (!splits.length) return rejected('There is nothing to bill.');
    for (const split of splits) refigure(d, order, split, true);
    d.put('restaurant_orders', { ...d.find('restaurant_orders', order.id), status: 'billed', bill_printed_at: order.bill_printed_at || now() });
  },
  'bill.settle'(d, b) {
    const nonces = d.store('settled_nonces');
    if (typeof b.nonce === 'string' && b.nonce && nonces.has(b.nonce)) return unchanged('This settlement was already taken.');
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
    if (!['pay', 'room', 'plan', 'house'].includes(kind)) return rejected('That is not a way this server settles a bill.');
    // Final: the bill the guest was shown is the one issued now.
    const before = billFor(d, order, split);
    const final = !!before && before.status === 'issued' && cents(before.total) === billFigures(order, linesOf(d, order), split).total;
    const bill = refigure(d, order, split, true);
    const balance = cents(bill.balance);
    let covered = true;
    let change = 0;
    if (kind === 'pay') {
      const tenders = (Array.isArray(b.tenders) ? b.tenders : []).map((t) => ({ method: String(t.method || 'cash'), amount: cents(t.amount), reference: t.reference || null }));
      if (tenders.some((t) => !(t.amount > 0))) return rejected('Every payment needs an amount above 0.');
      if (tenders.reduce((s, t) => s + t.amount, 0) <= 0) return rejected('Enter what was paid.');
      const out = takeTenders(tenders, balance, final);
      if (out.refusal) return out.refusal;
      change = out.change;
      for (const t of out.taken) {
        const paid = takePayment(d, { amount: t.amount, method: t.method, reference: t.reference, restaurant_bill_id: bill.id, narration: `Bill ${bill.number} — ${order.order_no}${order.customer_name ? `, ${order.customer_name}` : ''}`, against: saleShare(t.amount, cents(bill.total), cents(bill.tax_total), FOOD) });
        if (paid.error) return rejected(paid.error);
      }
      const after = refigure(d, order, split, true);
      covered = cents(after.balance) <= 0;
    } else {
      if (kind === 'room') {
        const stay = d.find('hotel_stays', order.stay_id);
        if (!stay || stay.status !== 'in_house') return rejected('The guest of this order has checked out: take the payment instead.', 'conflict');
        const folio = folioOf(d, stay.id);
        if (!folio) return rejected('The guest\'s stay has no open folio.', 'not_found');
        if (balance > 0) postCharge(d, folio, stay, { description: `Restaurant ${order.order_no || ''}`.trim(), quantity: 1, unit_price: eur(balance), against: saleShare(balance, cents(bill.total), cents(bill.tax_total), FOOD), when: now() });
      }
      d.put('restaurant_bills', { ...bill, balance: 0, status: kind });
    }
    if (typeof b.nonce === 'string' && b.nonce) nonces.set(b.nonce, true);
    // A part payment keeps the lines open, so the rest of the balance can still be taken.
    if (covered) {
      for (const l of open) d.put('restaurant_order_lines', { ...l, settled_as: kind });
      closeIfSettled(d, order, kind);
    }
    return change ? { status: 'applied', message: `Give ${money(eur(change))} back as change.` } : undefined;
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

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions, TAX_PCT, billFigures };
