// The demo's books add up after any sequence of actions. Seeded random
// sequences of the front desk, restaurant, till, accounting and stock actions
// (refusals included) run through the server's own verdict code, in process,
// and after every action the rows must still agree with each other the way a
// real hotel server's would. A sequence that breaks an invariant prints its
// seed and its steps. Run: node --test tests/deskserver/books.test.js
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { DeskServer } = require('./server');
const { zoneNow, TIMEZONE } = require('./demo/wakeups');
const { TAX_PCT } = require('./demo/orders');

const SEQUENCES = 200; // per scale
const STEPS = 50;
const SCALES = [1, 3];

// ------------------------------------------------------------ randomness

function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => (list.length ? list[Math.floor(next() * list.length)] : undefined);
  return { next, int, pick, chance: (p) => next() < p, money: (lo, hi) => int(lo * 100, hi * 100) / 100 };
}

// ------------------------------------------------------------ the state

const cents = (x) => Math.round(Number(x || 0) * 100);

// Each sequence starts from a copy of one freshly loaded demo, so the data
// set is built once per scale while every sequence still starts clean.
function copyState(src) {
  const st = Object.assign(Object.create(Object.getPrototypeOf(src)), src);
  st.tables = new Map([...src.tables].map(([key, t]) => [key, { ...t, rows: new Map([...t.rows].map(([rid, r]) => [rid, r.slice()])) }]));
  st.changes = [];
  st.waiters = new Set();
  st.opResults = new Map();
  st.verdicts = new Map();
  st.counters = { ...(src.counters || {}) };
  st.refs = new Map(src.refs || []);
  st.stores = Object.fromEntries(Object.entries(src.stores || {}).map(([k, m]) => [k, new Map(m)]));
  return st;
}

// Rows as objects, and the raw rows with their column positions for the
// large tables. A row the server changes is a new array, so the object of a
// row that stayed as it was is made once per sequence, not after every action.
function reader(st) {
  st.objects ||= new Map();
  const cache = new Map();
  const rows = (key) => {
    if (!cache.has(key)) {
      const t = st.tables.get(key);
      const out = [];
      if (t) {
        for (const r of t.rows.values()) {
          let o = st.objects.get(r);
          if (!o) {
            o = {};
            for (let i = 0; i < t.columns.length; i++) o[t.columns[i]] = r[i];
            st.objects.set(r, o);
          }
          out.push(o);
        }
      }
      cache.set(key, out);
    }
    return cache.get(key);
  };
  rows.raw = (key) => {
    const t = st.tables.get(key);
    return { rows: t ? t.rows.values() : [], at: Object.fromEntries((t ? t.columns : []).map((c, i) => [c, i])) };
  };
  rows.state = st;
  return rows;
}

function groupSum(rows, keyOf, valueOf) {
  const out = new Map();
  for (const r of rows) {
    const k = keyOf(r);
    out.set(k, (out.get(k) || 0) + valueOf(r));
  }
  return out;
}

// ------------------------------------------------------------ invariants

// The net of one restaurant bill in hundredths, as the restaurant reckons it
// (comps out, then the discount, then the service charge), and its tax.
function billFigures(order, lines, split) {
  let gross = 0;
  let comp = 0;
  for (const l of lines) {
    if (l.status === 'void' || (Number(l.split_no) || 1) !== split) continue;
    const c = Math.floor(Number(l.qty) * Number(l.unit_price) * 100 + 0.5);
    gross += c;
    if (Number(l.is_comp)) comp += c;
  }
  const discount = Math.floor(((gross - comp) * (Number(order.discount_pct) || 0)) / 100 + 0.5);
  const after = gross - comp - discount;
  const subtotal = after + Math.floor((after * (Number(order.service_charge_pct) || 0)) / 100 + 0.5);
  const tax = Math.floor((subtotal * TAX_PCT) / 100 + 0.5);
  return { subtotal, tax, total: subtotal + tax };
}

const CONTROL = { receivable: '1100', guests: '1150', payable: '2000' };

// The journal in sums: each entry's net, each account's net, and each
// account's net without the vouchers' entries. Worked out from every line at
// the start of a sequence, then kept up to date from the change feed's
// record of the rows each action wrote, so a check costs what changed.
function ledgerSums(rows) {
  const st = rows.state;
  if (!st.books) {
    const books = { seen: 0, lines: new Map(), voucher: new Set(), perEntry: new Map(), perAccount: new Map(), onDocuments: new Map() };
    const entries = rows.raw('acct_journal_entries');
    for (const e of entries.rows) if (e[entries.at.source_type] === 'voucher') books.voucher.add(e[entries.at.id]);
    const lines = st.tables.get('acct_journal_lines');
    for (const [rid, r] of lines.rows) addLine(books, lines.columns, rid, r);
    st.books = books;
  }
  const books = st.books;
  const entryCols = st.tables.get('acct_journal_entries').columns;
  const lineCols = st.tables.get('acct_journal_lines').columns;
  for (; books.seen < st.changes.length; books.seen++) {
    const ch = st.changes[books.seen];
    if (ch.key === 'acct_journal_entries' && ch.row && ch.row[entryCols.indexOf('source_type')] === 'voucher') books.voucher.add(ch.row[entryCols.indexOf('id')]);
    if (ch.key !== 'acct_journal_lines') continue;
    dropLine(books, ch.rid);
    if (ch.kind === 'upsert') addLine(books, lineCols, ch.rid, ch.row);
  }
  return books;
}

const bump = (map, key, by) => map.set(key, (map.get(key) || 0) + by);
function addLine(books, columns, rid, r) {
  const l = { entry: r[columns.indexOf('entry_id')], account: r[columns.indexOf('account_id')], net: cents(r[columns.indexOf('debit')]) - cents(r[columns.indexOf('credit')]) };
  l.onDocuments = !books.voucher.has(l.entry);
  books.lines.set(rid, l);
  bump(books.perEntry, l.entry, l.net);
  bump(books.perAccount, l.account, l.net);
  if (l.onDocuments) bump(books.onDocuments, l.account, l.net);
}
function dropLine(books, rid) {
  const l = books.lines.get(rid);
  if (!l) return;
  books.lines.delete(rid);
  bump(books.perEntry, l.entry, -l.net);
  bump(books.perAccount, l.account, -l.net);
  if (l.onDocuments) bump(books.onDocuments, l.account, -l.net);
}

const IN_BOOKS = ['recorded', 'part_paid', 'paid'];

// Every invariant as [name, check]; a check returns the texts of what it found wrong.
const INVARIANTS = [
  ['every folio\'s balance is its charges minus its payments', (rows) => {
    const out = [];
    const charges = groupSum(rows('hotel_folio_lines'), (l) => l.folio_id, (l) => cents(l.line_total));
    const paid = groupSum(rows('acct_payments').filter((p) => p.document_id != null), (p) => p.document_id, (p) => cents(p.amount));
    const docs = new Map(rows('acct_documents').map((x) => [x.id, x]));
    for (const f of rows('hotel_folios')) {
      const total = charges.get(f.id) || 0;
      const payments = paid.get(f.id) || 0;
      if (cents(f.total) !== total) out.push(`folio ${f.number}: total ${f.total}, its charges ${total / 100}`);
      if (cents(f.paid_total) !== payments) out.push(`folio ${f.number}: paid ${f.paid_total}, its payments ${payments / 100}`);
      if (cents(f.balance) !== cents(f.total) - cents(f.paid_total)) out.push(`folio ${f.number}: balance ${f.balance} is not ${f.total} − ${f.paid_total}`);
      const doc = docs.get(f.id);
      if (!doc || doc.doc_type !== 'folio') out.push(`folio ${f.number} has no bill document`);
      else if (cents(doc.total) !== cents(f.total) || cents(doc.paid_total) !== cents(f.paid_total)) out.push(`folio ${f.number}: its document says ${doc.total} paid ${doc.paid_total}`);
    }
    return out;
  }],
  ['every bill is its lines plus service plus tax, and its balance the total minus its payments', (rows) => {
    const out = [];
    const orders = new Map(rows('restaurant_orders').map((o) => [o.id, o]));
    const linesOf = new Map();
    for (const l of rows('restaurant_order_lines')) (linesOf.get(l.order_id) || linesOf.set(l.order_id, []).get(l.order_id)).push(l);
    const paid = groupSum(rows('acct_payments').filter((p) => p.restaurant_bill_id != null), (p) => p.restaurant_bill_id, (p) => cents(p.amount));
    for (const b of rows('restaurant_bills')) {
      const order = orders.get(b.order_id);
      if (!order) { out.push(`bill ${b.id} belongs to no order`); continue; }
      const f = billFigures(order, linesOf.get(order.id) || [], Number(b.split_no) || 1);
      if (cents(b.subtotal) !== f.subtotal || cents(b.tax_total) !== f.tax || cents(b.total) !== f.total) {
        out.push(`bill ${b.number || b.id} of ${order.order_no}: ${b.subtotal} + ${b.tax_total} = ${b.total}, its lines make ${f.subtotal / 100} + ${f.tax / 100} = ${f.total / 100}`);
      }
      const payments = paid.get(b.id) || 0;
      if (cents(b.paid_total) !== payments) out.push(`bill ${b.number || b.id}: paid ${b.paid_total}, its payments ${payments / 100}`);
      const due = ['room', 'house', 'plan'].includes(b.status) ? 0 : cents(b.total) - payments;
      if (cents(b.balance) !== due) out.push(`bill ${b.number || b.id} (${b.status}): balance ${b.balance}, should be ${due / 100}`);
    }
    return out;
  }],
  ['every till\'s expected cash is its float plus its cash payments minus its cash refunds', (rows, ctx) => {
    const out = [];
    const byTill = new Map();
    for (const p of rows('acct_payments')) if (p.till_id != null) (byTill.get(p.till_id) || byTill.set(p.till_id, []).get(p.till_id)).push(p);
    const cashOf = (id) => (byTill.get(id) || []).filter((p) => p.method === 'cash').reduce((s, p) => s + cents(p.amount), 0);
    for (const t of rows('tills_open')) {
      const mine = byTill.get(t.id) || [];
      if (cents(t.expected_cash) !== cents(t.opening_float) + cashOf(t.id)) out.push(`till ${t.id}: expected ${t.expected_cash}, float ${t.opening_float} + cash ${cashOf(t.id) / 100}`);
      if (Number(t.payments) !== mine.length) out.push(`till ${t.id}: ${t.payments} payments, ${mine.length} counted against it`);
      const takings = JSON.parse(t.takings_json || '{}');
      for (const [method, amount] of groupSum(mine, (p) => p.method, (p) => cents(p.amount))) {
        if (cents(takings[method]) !== amount) out.push(`till ${t.id}: ${method} takings ${takings[method]}, its payments ${amount / 100}`);
      }
    }
    // A till closed in this sequence: its difference is against the server's own expected cash.
    for (const s of rows('tills_shifts')) {
      const ours = ctx.openedAtStart.has(s.id) || ctx.opened.has(s.id);
      if (s.status !== 'closed' || !ours || !ctx.closed.has(s.id)) continue;
      const counted = cents(JSON.parse(s.counted_json || '{}').cash);
      if (cents(s.variance) !== counted - cents(s.opening_float) - cashOf(s.id)) out.push(`till ${s.id} closed with a difference of ${s.variance}`);
    }
    return out;
  }],
  ['the ledger balances, and each account\'s balance is the sum of its lines', (rows) => {
    const out = [];
    const { perEntry, perAccount } = ledgerSums(rows);
    for (const [entry, net] of perEntry) if (net !== 0) out.push(`entry ${entry} is off by ${net / 100}`);
    const balances = new Map(rows('acct_balances').map((b) => [String(b.id), b]));
    for (const a of rows('acct_accounts')) {
      const b = balances.get(a.code);
      const shown = b ? cents(b.debit) - cents(b.credit) : 0;
      const lines = perAccount.get(a.id) || 0;
      if (shown !== lines) out.push(`account ${a.code}: balance ${shown / 100}, its lines ${lines / 100}`);
    }
    const all = rows('acct_balances');
    const dr = all.reduce((s, b) => s + cents(b.debit), 0);
    const cr = all.reduce((s, b) => s + cents(b.credit), 0);
    if (dr !== cr) out.push(`trial balance: debits ${dr / 100}, credits ${cr / 100}`);
    return out;
  }],
  ['customers owed and suppliers owing equal the receivable and payable accounts', (rows) => {
    const out = [];
    const accounts = new Map(rows('acct_accounts').map((a) => [a.code, a.id]));
    // What vouchers and journals put on a control account without naming a
    // document (advances, money owed on account) is the party's, not a document's.
    const { onDocuments: sums } = ledgerSums(rows);
    const onDocuments = (code) => sums.get(accounts.get(code)) || 0;
    const docs = rows('acct_documents');
    const credited = new Map();
    const byId = new Map(docs.map((x) => [x.id, x]));
    for (const n of rows('acct_credit_notes')) {
      const note = byId.get(n.credit_doc_id);
      if (note && note.status !== 'draft') credited.set(n.original_doc_id, (credited.get(n.original_doc_id) || 0) + cents(note.total));
    }
    const owed = docs.filter((x) => ['invoice', 'folio'].includes(x.doc_type) && !['draft', 'void'].includes(x.status))
      .reduce((s, x) => s + cents(x.total) - cents(x.paid_total) - (credited.get(x.id) || 0), 0);
    if (onDocuments(CONTROL.receivable) !== owed) out.push(`customers owe ${owed / 100} on documents, the receivable account holds ${onDocuments(CONTROL.receivable) / 100} for them`);
    const guests = rows('hotel_folios').filter((f) => byId.get(f.id)?.status === 'draft').reduce((s, f) => s + cents(f.balance), 0);
    if (onDocuments(CONTROL.guests) !== guests) out.push(`open folios hold ${guests / 100}, the guest ledger ${onDocuments(CONTROL.guests) / 100}`);
    const bills = rows('acct_bills').filter((b) => IN_BOOKS.includes(b.status));
    const suppliers = bills.reduce((s, b) => s + (b.doc_kind === 'debit_note' ? -cents(b.total) : cents(b.total) - cents(b.paid_total)), 0);
    if (-onDocuments(CONTROL.payable) !== suppliers) out.push(`suppliers are owed ${suppliers / 100} on bills, the payable account holds ${-onDocuments(CONTROL.payable) / 100} for them`);
    return out;
  }],
  ['on hand equals the sum of the moves, in each store', (rows, ctx) => {
    const out = [];
    const moved = groupSum(rows('stock_moves'), (m) => `${m.inventory_id}:${m.store_id}`, (m) => Math.round(Number(m.qty) * 10000));
    const held = new Map(rows('stock_on_hand').map((r) => [`${r.inventory_id}:${r.store_id}`, Math.round(Number(r.on_hand) * 10000)]));
    for (const key of new Set([...moved.keys(), ...held.keys()])) {
      if ((moved.get(key) || 0) !== (held.get(key) || 0)) out.push(`item:store ${key}: on hand ${(held.get(key) || 0) / 10000}, moves ${(moved.get(key) || 0) / 10000}`);
    }
    // A count sheet started now expects what the moves give.
    for (const l of rows('stock_count_lines')) {
      if (!ctx.newCounts.has(l.count_id)) continue;
      const count = rows('stock_counts').find((c) => c.id === l.count_id);
      const key = `${l.inventory_id}:${count.store_id}`;
      if (Math.round(Number(l.expected) * 10000) !== (moved.get(key) || 0)) out.push(`count ${count.id} expects ${l.expected} of item ${l.inventory_id}, the moves give ${(moved.get(key) || 0) / 10000}`);
    }
    return out;
  }],
  ['no room is occupied by two stays, and every stay in house has a room', (rows) => {
    const out = [];
    const rooms = new Map(rows('hotel_rooms').map((r) => [r.id, r]));
    const seen = new Map();
    for (const s of rows('hotel_stays').filter((x) => x.status === 'in_house')) {
      if (!rooms.has(s.room_id)) out.push(`stay ${s.id} (${s.guest_name}) is in house in no room`);
      if (seen.has(s.room_id)) out.push(`room ${rooms.get(s.room_id)?.room_number} holds ${seen.get(s.room_id)} and ${s.guest_name}`);
      seen.set(s.room_id, s.guest_name);
    }
    return out;
  }],
];

// What one action's answer must say about the rows it changed.
const CHANGED = 'an applied action changed at least one row, or says in its result why it changed none';
const UNCHANGED = 'a refused action changes nothing';
const SENTENCE = 'a refusal is a sentence a user can act on';
const PAID = 'every payment is in the day book and in its taker\'s open till';

function answerFaults(result, changed, action) {
  const out = [];
  if (result.status === 'applied' && !changed && !result.message) out.push([CHANGED, `${action} was applied, changed no row and said nothing about why`]);
  if (result.status === 'rejected' && changed) out.push([UNCHANGED, `${action} was refused but changed ${changed} row(s)`]);
  if (result.status === 'rejected') {
    const m = String(result.message || '');
    // A sentence: a capital (or a figure, a currency sign or a quote) to start, a stop to end, words between.
    if (!/^[A-Z0-9€"“'(]/.test(m) || !/[.?!]$/.test(m) || !/\s/.test(m)) out.push([SENTENCE, `${action} was refused with "${m}"`]);
    if (/(^|[^€\d.,])\d+\.\d{2}(?!\d)/.test(m)) out.push([SENTENCE, `${action} was refused with "${m}", an amount without its currency`]);
  }
  return out;
}

// ------------------------------------------------------------ the actions

function generators(r) {
  const today = zoneNow(TIMEZONE).date;
  const later = (days) => new Date(Date.parse(`${today}T00:00:00Z`) + days * 86400000).toISOString().slice(0, 10);
  let n = 0;
  const ref = () => `local:books-${++n}`;
  const inHouse = (rows) => rows('hotel_stays').filter((s) => s.status === 'in_house');
  const openOrders = (rows) => rows('restaurant_orders').filter((o) => ['open', 'billed'].includes(o.status));
  const linesOf = (rows, order) => rows('restaurant_order_lines').filter((l) => l.order_id === order.id);
  const someId = (rows, key, filter = () => true) => r.pick(rows(key).filter(filter))?.id ?? 999999;
  const method = () => r.pick(['cash', 'cash', 'card', 'upi', 'bank transfer']);
  const qty = () => (r.chance(0.1) ? r.pick([0, -1]) : r.int(1, 4));

  return {
    // Front desk
    'room.status': (rows) => ({ room_id: someId(rows, 'hotel_rooms'), status: r.chance(0.1) ? 'sparkling' : r.pick(['ready', 'dirty', 'cleaning', 'out_of_order']) }),
    'task.assign': (rows) => ({ room_id: someId(rows, 'hotel_rooms'), kind: r.pick(['clean', 'turndown', 'inspect']), attendant_id: r.pick([0, 21, 22]), note: '' }),
    'task.transition': (rows) => ({ task_id: someId(rows, 'hotel_room_tasks'), action: r.pick(['start', 'done', 'cancel']) }),
    'stay.walkin': (rows) => ({ ref: ref(), room_id: someId(rows, 'hotel_rooms', (x) => r.chance(0.8) ? x.status !== 'occupied' : true), guest: { guest_name: r.chance(0.1) ? '' : r.pick(['Ada Lovelace', 'Jörg Brandt', 'Ngozi Eze']), expected_checkout: later(2), adults: 2 }, advance: r.chance(0.4) ? { amount: r.money(10, 120), method: method(), reference: '' } : {} }),
    'stay.arrive': (rows) => ({ ref: ref(), reservation_id: someId(rows, 'hotel_reservations'), room_id: someId(rows, 'hotel_rooms', (x) => x.status !== 'occupied'), guest: {}, advance: r.chance(0.3) ? { amount: r.money(20, 80), method: 'card', reference: 'Visa' } : {} }),
    'stay.checkout': (rows) => ({ room_id: r.pick(inHouse(rows))?.room_id ?? someId(rows, 'hotel_rooms'), settle: r.chance(0.6) }),
    'folio.charge': (rows) => {
      const item = r.chance(0.3) ? null : r.pick(rows('hotel_items').filter((i) => i.is_active !== 0));
      return { stay_id: r.pick(inHouse(rows))?.id ?? 999999, item_id: item ? item.id : null, description: item ? item.name : 'Late check-out', quantity: r.int(1, 3), unit_price: item ? item.unit_price : r.pick([0, 15, 22.5, -3]) };
    },
    'folio.payment': (rows) => {
      const stay = r.pick(inHouse(rows));
      const folio = stay && rows('hotel_folios').find((f) => f.stay_id === stay.id);
      const amount = r.chance(0.1) ? 0 : folio && folio.balance > 0 && r.chance(0.6) ? folio.balance : r.money(5, 80);
      return { stay_id: stay?.id ?? 999999, window_id: folio?.window_id ?? 0, amount, method: method(), reference: '', target: 'account' };
    },
    'reservation.book': () => ({ ref: ref(), fields: { guest_name: 'Lin Wei', room_type_id: r.pick([1, 2, 3, 4]), rate_plan_id: r.pick(['', 35, 37]), checkin: later(r.int(1, 20)), checkout: later(r.int(0, 25)), rooms: 1, adults: 2, children: 0, pay_on_arrival: 1 } }),
    'reservation.cancel': (rows) => ({ id: someId(rows, 'hotel_reservations'), reason: r.chance(0.8) ? 'Plans changed' : ' ' }),
    'reservation.noshow': (rows) => ({ id: someId(rows, 'hotel_reservations') }),
    'wakeup.set': (rows) => ({ ref: ref(), extension: r.chance(0.1) ? '7' : String(r.pick(rows('hotel_rooms')).extension), time: r.pick(['05:45', '06:30', '07:15']), date: later(r.chance(0.9) ? r.int(1, 4) : -1) }),
    'wakeup.cancel': (rows) => ({ id: someId(rows, 'wakeup_calls') }),
    'wakeup.ack': (rows) => ({ id: someId(rows, 'wakeup_calls', (c) => c.status === 'escalated') }),
    'stay.id_scan': (rows) => ({ stay_id: r.pick(inHouse(rows))?.id ?? 999999, name: 'passport.png', data: r.chance(0.9) ? 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==' : 'not base64!' }),
    // Restaurant
    'order.open': (rows) => {
      const outlet = r.pick(rows('restaurant_outlets'));
      const type = r.pick(['dine_in', 'dine_in', 'takeaway', 'room_service']);
      const table = type === 'dine_in' ? r.pick(rows('restaurant_tables').filter((t) => t.outlet_id === outlet.id)) : null;
      const stay = type === 'room_service' ? r.pick(inHouse(rows)) : null;
      return { ref: ref(), fields: { outlet_id: r.chance(0.05) ? 999 : outlet.id, order_type: type, table_id: table ? table.id : null, covers: r.int(1, 4), waiter_user_id: r.pick([0, 11, 12]), stay_id: stay ? stay.id : null, customer_name: stay ? stay.guest_name : null, notes: null } };
    },
    'order.add_lines': (rows) => {
      const order = r.pick(openOrders(rows));
      const dishes = rows('restaurant_menu').filter((m) => !order || m.outlet_id === order.outlet_id);
      const dish = r.pick(dishes.length ? dishes : rows('restaurant_menu'));
      const groups = String(dish?.modifier_groups || '').split(',').filter(Boolean).map(Number);
      const mods = groups.flatMap((g) => (r.chance(0.8) ? [rows('restaurant_modifiers').find((m) => m.group_id === g)?.id].filter(Boolean) : []));
      return { order_id: order?.id ?? 999999, lines: [{ ref: ref(), item_id: dish?.item_id, qty: 1, modifier_ids: mods }] };
    },
    'order.update_line': (rows) => ({ line_id: someId(rows, 'restaurant_order_lines', (l) => l.status === 'new' || r.chance(0.2)), qty: qty() }),
    'order.remove_line': (rows) => ({ line_id: someId(rows, 'restaurant_order_lines', (l) => l.status === 'new' || r.chance(0.2)) }),
    'order.send': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999 }),
    'kitchen.bump': (rows) => ({ line_ids: [someId(rows, 'restaurant_order_lines', (l) => ['sent', 'preparing'].includes(l.status) || r.chance(0.1))], to: r.pick(['preparing', 'ready', 'ready']) }),
    'order.serve': (rows) => ({ line_ids: [someId(rows, 'restaurant_order_lines', (l) => ['sent', 'preparing', 'ready'].includes(l.status) || r.chance(0.1))] }),
    'order.void_lines': (rows) => {
      const order = r.pick(openOrders(rows));
      const line = order && r.pick(linesOf(rows, order).filter((l) => l.status !== 'void'));
      return { order_id: order?.id ?? 999999, line_ids: line ? [line.id] : [], reason: r.chance(0.85) ? 'mistake' : '' };
    },
    'order.comp': (rows) => ({ line_id: someId(rows, 'restaurant_order_lines', (l) => l.status !== 'void'), on: r.chance(0.7), reason: r.chance(0.85) ? 'wait' : '' }),
    'order.split': (rows) => {
      const order = r.pick(openOrders(rows));
      const line = order && r.pick(linesOf(rows, order).filter((l) => l.status !== 'void' && !l.settled_as));
      return { order_id: order?.id ?? 999999, line_ids: line ? [line.id] : [], split_no: r.int(1, 3) };
    },
    'order.discount': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999, pct: r.pick([0, 5, 10, 15, 150]), reason: r.chance(0.85) ? 'regular' : '' }),
    'order.service_charge': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999, on: r.chance(0.5) }),
    'order.move_table': (rows) => {
      const order = r.pick(openOrders(rows));
      return { order_id: order?.id ?? 999999, table_id: someId(rows, 'restaurant_tables', (t) => !order || t.outlet_id === order.outlet_id || r.chance(0.2)) };
    },
    'order.set_room': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999, stay_id: r.pick(inHouse(rows))?.id ?? 999999 }),
    'order.void': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999, reason: r.chance(0.8) ? 'guest' : '' }),
    'bill.print': (rows) => ({ order_id: r.pick(openOrders(rows))?.id ?? 999999 }),
    'bill.settle': (rows) => {
      const order = r.pick(openOrders(rows));
      const lines = order ? linesOf(rows, order).filter((l) => l.status !== 'void' && !l.settled_as) : [];
      const split = Number(r.pick(lines)?.split_no) || 1;
      const bill = order && rows('restaurant_bills').find((b) => b.order_id === order.id && (Number(b.split_no) || 1) === split);
      const estimate = order ? billFigures(order, lines, split).subtotal / 100 : 10;
      const due = bill && bill.status !== 'draft' ? Number(bill.balance) : estimate;
      const kind = r.pick(['pay', 'pay', 'pay', 'room', 'house']);
      const amount = r.pick([due, due, Math.ceil(due) + r.int(0, 20), Math.round(due * 50) / 100, 0]);
      const tenders = r.chance(0.2) ? [{ method: 'card', amount: Math.round(amount * 40) / 100 }, { method: 'cash', amount: Math.round(amount * 60) / 100 }] : [{ method: r.pick(['cash', 'card', 'upi']), amount }];
      return { order_id: order?.id ?? 999999, split, kind, tenders: kind === 'pay' ? tenders : [], nonce: ref().replace(/\W/g, '').slice(-20) };
    },
    // Tills
    'till.open': (rows) => ({ ref: ref(), user_id: r.pick([11, 12, 13, 14]), opening_float: r.pick([null, 100, 150]), rollover_from: r.chance(0.3) ? someId(rows, 'tills_rollover') : 0 }),
    'till.close': (rows) => ({ shift_id: someId(rows, 'tills_open'), counted: r.chance(0.1) ? {} : { cash: r.money(50, 500), card: 0, upi: 0 }, notes: '' }),
    'till.handover': (rows) => ({ shift_id: someId(rows, 'tills_open'), to_user: r.pick([11, 12, 13, 14]), counted: { cash: r.money(50, 500) }, notes: '', opening_float: r.pick([null, 80]) }),
    // Accounting
    'invoice.create': (rows) => ({ ref: ref(), party_id: r.chance(0.9) ? someId(rows, 'acct_parties') : 0, due_date: later(14), notes: null }),
    'invoice.add_line': (rows) => {
      const item = r.chance(0.7) ? r.pick(rows('acct_items').filter((i) => i.is_active)) : null;
      return { ref: ref(), document_id: someId(rows, 'acct_documents', (x) => x.status === 'draft' && x.doc_type === 'invoice' || r.chance(0.05)), item_id: item ? item.id : null, description: item ? item.name : 'Flowers for the lobby', quantity: qty(), unit_price: item ? null : r.money(5, 90), tax_percent: item ? null : r.pick([0, 5, 18]) };
    },
    'invoice.remove_line': (rows) => {
      const line = r.pick(rows('acct_document_lines'));
      return { document_id: line?.document_id ?? 999999, line_id: line?.id ?? 999999 };
    },
    'invoice.issue': (rows) => ({ document_id: someId(rows, 'acct_documents', (x) => (x.status === 'draft' && x.doc_type === 'invoice') || r.chance(0.05)), issue_date: today, paid_method: r.chance(0.3) ? r.pick(['cash', 'card']) : null, reference: null }),
    'invoice.pay': (rows) => {
      const doc = r.pick(rows('acct_documents').filter((x) => ['issued', 'part_paid'].includes(x.status) || r.chance(0.03)));
      const owed = doc ? Math.max(0, cents(doc.total) - cents(doc.paid_total)) / 100 : 10;
      return { document_id: doc?.id ?? 999999, amount: r.pick([owed, Math.round(owed * 40) / 100, owed + 1, 0]), method: r.pick(['cash', 'card', 'bank', 'upi']), reference: null, notes: null };
    },
    'invoice.void': (rows) => ({ document_id: someId(rows, 'acct_documents', (x) => x.doc_type === 'invoice' || r.chance(0.1)), reason: r.chance(0.85) ? 'Keyed twice' : ' ' }),
    'purchase.save': (rows) => ({ ref: ref(), fields: { doc_kind: r.chance(0.2) ? 'debit_note' : 'bill', party_id: someId(rows, 'acct_parties', (p) => p.group_name === 'Suppliers'), vendor_ref: `B-${r.int(1, 400)}`, vendor_date: today, due_date: '', itc_status: r.pick(['eligible', 'ineligible', 'nonsense']), itc_reason: '', notes: '', against_bill_id: r.chance(0.5) ? someId(rows, 'acct_bills', (b) => b.doc_kind === 'bill') : null } }),
    'purchase.add_line': (rows) => ({ ref: ref(), bill_id: someId(rows, 'acct_bills', (b) => b.status === 'draft' || r.chance(0.05)), inventory_id: null, description: r.chance(0.9) ? 'Napkins' : ' ', expense_account: r.pick(['5000', '5200', '5950']), unit: 'each', quantity: qty(), unit_price: r.money(1, 60), tax_percent: r.pick([0, 5, 12]) }),
    'purchase.remove_line': (rows) => {
      const line = r.pick(rows('acct_bill_lines'));
      return { bill_id: line?.bill_id ?? 999999, line_id: line?.id ?? 999999 };
    },
    'purchase.record': (rows) => {
      const bill = r.pick(rows('acct_bills').filter((b) => b.status === 'draft' || r.chance(0.05)));
      return { bill_id: bill?.id ?? 999999, pay: r.chance(0.4) ? { amount: r.money(1, 100), method: r.pick(['bank', 'cash']), reference: '', paid_at: today, notes: '' } : null };
    },
    'purchase.pay': (rows) => {
      const bill = r.pick(rows('acct_bills').filter((b) => ['recorded', 'part_paid'].includes(b.status) || r.chance(0.05)));
      const owed = bill ? Math.max(0, cents(bill.total) - cents(bill.paid_total)) / 100 : 5;
      return { bill_id: bill?.id ?? 999999, amount: r.pick([owed, Math.round(owed * 30) / 100, owed + 5]), method: r.pick(['bank', 'cash', 'card']), reference: '', paid_at: today, notes: '' };
    },
    'purchase.void': (rows) => ({ bill_id: someId(rows, 'acct_bills'), reason: r.chance(0.85) ? 'Keyed twice' : '' }),
    'purchase.discard': (rows) => ({ bill_id: someId(rows, 'acct_bills') }),
    'voucher.record': (rows) => {
      const kind = r.pick(['receipt', 'payment', 'contra']);
      const doc = r.pick(rows('acct_documents').filter((x) => x.party_id != null && (['issued', 'part_paid'].includes(x.status) || (x.doc_type === 'folio' && x.status === 'draft'))));
      const bill = r.pick(rows('acct_bills').filter((b) => b.doc_kind === 'bill' && ['recorded', 'part_paid'].includes(b.status)));
      const purpose = r.pick(kind === 'receipt' ? ['trade', 'document', 'deposit'] : ['trade', 'document', 'drawings']);
      const party = purpose === 'document' ? (kind === 'receipt' ? doc?.party_id : bill?.party_id) : someId(rows, 'acct_parties');
      return {
        kind, narration: r.chance(0.9) ? 'Voucher from the random walk' : ' ', reference: '', business_date: today, amount: r.pick([r.money(1, 60), 0]),
        party_id: party ?? 0, channel: r.pick(['cash', 'bank', 'card', 'not_yet']), purpose, account: kind === 'receipt' ? '4200' : '5900',
        document_id: doc?.id ?? 0, bill_id: r.chance(0.8) ? bill?.id ?? 0 : 0, from_account: '1000', to_account: r.pick(['1010', '1000']),
      };
    },
    'journal.post': (rows) => {
      const amount = r.money(1, 90);
      const party = someId(rows, 'acct_parties');
      return { business_date: today, narration: 'Correction from the random walk', lines: [
        { account: r.pick(['1100', '2000', '5200', '4200']), debit: amount, credit: 0, party_id: party, memo: null },
        { account: r.pick(['5900', '1010', '9999']), debit: 0, credit: r.chance(0.9) ? amount : amount + 1, party_id: null, memo: null },
      ] };
    },
    // Stock
    'stock.opening': (rows) => ({ inventory_id: someId(rows, 'stock_inventory'), store_id: r.pick([7001, 7002, 7003]), qty: qty(), unit_cost: r.money(0, 20) }),
    'stock.wastage': (rows) => ({ inventory_id: someId(rows, 'stock_inventory'), store_id: r.pick([7001, 7002]), qty: qty(), reason: r.chance(0.85) ? 'Spoiled' : '' }),
    'stock.transfer': (rows) => ({ inventory_id: someId(rows, 'stock_inventory'), from_store: r.pick([7001, 7002]), to_store: r.pick([7001, 7002]), qty: qty() }),
    'stock.count_start': () => ({ ref: ref(), store_id: r.pick([7001, 7002, 7003]) }),
    'stock.count_save': (rows) => {
      const count = r.pick(rows('stock_counts').filter((c) => c.status === 'draft')) || { id: 999999 };
      const line = r.pick(rows('stock_count_lines').filter((l) => l.count_id === count.id));
      return { count_id: count.id, counted: line ? { [line.inventory_id]: r.chance(0.9) ? r.int(0, 30) : -1 } : {} };
    },
    'stock.count_post': (rows) => ({ count_id: someId(rows, 'stock_counts', (c) => c.status === 'draft' || r.chance(0.1)) }),
  };
}

// ------------------------------------------------------------ running

function runSequence(server, base, seed, scale, tally) {
  const r = rng(seed);
  const st = copyState(base);
  server.state = st;
  const gen = generators(r);
  const names = Object.keys(gen);
  const users = st.users.length > 1 ? st.users : [st.users[0], { ...st.users[0], id: 12, name: 'Ravi Menon' }];
  const session = { user: r.pick(users), domain: 'aurora' };
  const ctx = { opened: new Set(), closed: new Set(), newCounts: new Set(), openedAtStart: new Set(reader(st)('tills_open').map((t) => t.id)) };
  ctx.known = Object.fromEntries(['acct_payments', 'acct_journal_entries', 'stock_counts'].map((key) => [key, new Set(st.tables.get(key).rows.keys())]));
  const steps = [];
  const fail = (step, faults) => ({ seed, scale, user: session.user.id, steps, step, faults });

  const atStart = INVARIANTS.flatMap(([name, check]) => check(reader(st), ctx).map((f) => [name, f]));
  if (atStart.length) return fail(0, atStart);

  for (let i = 1; i <= STEPS; i++) {
    const rows = reader(st);
    const action = r.pick(names);
    const body = gen[action](rows);
    const before = st.seq;
    const written = st.changes.length;
    const tillOfUser = rows('tills_open').find((t) => t.user_id === session.user.id)?.id ?? null;
    const result = server.verdict({ action, base: [], body, op_uuid: `books-${seed}-${i}` }, session);
    steps.push({ action, body, result: result.status === 'applied' ? 'applied' : `${result.status}: ${result.message}` });
    tally.actions++;
    if (result.status === 'applied') tally.applied++; else tally.refused++;
    const after = reader(st);
    // The rows this action made, from the change feed's record of it.
    const made = (key) => {
      const columns = st.tables.get(key).columns;
      const out = [];
      for (const c of st.changes.slice(written)) {
        if (c.key !== key || c.kind !== 'upsert' || ctx.known[key].has(c.rid)) continue;
        ctx.known[key].add(c.rid);
        out.push(Object.fromEntries(columns.map((col, k) => [col, c.row[k]])));
      }
      return out;
    };
    const newPayments = made('acct_payments');
    const newEntries = made('acct_journal_entries');
    for (const count of made('stock_counts')) ctx.newCounts.add(count.id);
    if (result.status === 'applied') {
      if (action === 'till.open' || action === 'till.handover') for (const t of after('tills_open')) if (!ctx.openedAtStart.has(t.id)) ctx.opened.add(t.id);
      if (action === 'till.close' || action === 'till.handover') ctx.closed.add(Number(body.shift_id));
    }
    const faults = answerFaults(result, st.seq - before, action);
    // Every payment is in the day book, counted against its taker's open till.
    for (const p of newPayments) {
      if (!newEntries.some((e) => e.source_type === 'payment' && e.source_id === p.id)) faults.push([PAID, `${action}: payment ${p.id} of ${p.amount} is not in the day book`]);
      if ((p.till_id ?? null) !== tillOfUser) faults.push([PAID, `${action}: payment ${p.id} counted against till ${p.till_id}, the taker's open till is ${tillOfUser}`]);
      if (String(p.received_at).slice(0, 10) !== p.business_date) faults.push([PAID, `${action}: payment ${p.id} received ${p.received_at} on business day ${p.business_date}`]);
    }
    for (const [name, check] of INVARIANTS) for (const f of check(after, ctx)) faults.push([name, f]);
    ctx.newCounts.clear();
    if (faults.length) return fail(i, faults);
  }
  return null;
}

function report(failure, invariant) {
  const faults = failure.faults.filter(([name]) => name === invariant).map(([, f]) => f);
  const lines = [`seed ${failure.seed} at --demo-scale ${failure.scale}, signed in as user ${failure.user}, failed after step ${failure.step}:`];
  for (const f of faults.slice(0, 12)) lines.push(`  ${f}`);
  if (faults.length > 12) lines.push(`  … and ${faults.length - 12} more`);
  lines.push('steps:');
  failure.steps.forEach((s, i) => lines.push(`  ${i + 1}. ${s.action} ${JSON.stringify(s.body)} → ${s.result}`));
  return lines.join('\n');
}

// The areas whose every action the sequences draw from.
const AREAS = ['bookings', 'frontdesk', 'wakeups', 'idscans', 'restaurant', 'orders', 'tills', 'accounting', 'purchases', 'vouchers', 'stock'];

test('the sequences draw from every action of the front desk, the restaurant, the tills, accounting and stock', () => {
  const handled = AREAS.flatMap((area) => Object.keys(require(`./demo/${area}`).handlers || {}));
  const drawn = Object.keys(generators(rng(1)));
  assert.deepStrictEqual(handled.filter((a) => !drawn.includes(a)), []);
  assert.deepStrictEqual(drawn.filter((a) => !handled.includes(a)), []);
});

for (const scale of SCALES) {
  test(`the books add up after ${SEQUENCES} random sequences of ${STEPS} actions at --demo-scale ${scale}`, (t) => {
    const server = new DeskServer({ host: '127.0.0.1', port: 0, demo: true, demoScale: scale });
    const base = server.state;
    const failures = [];
    const tally = { actions: 0, applied: 0, refused: 0 };
    for (let k = 0; k < SEQUENCES; k++) {
      const failure = runSequence(server, base, scale * 100000 + k, scale, tally);
      if (failure) failures.push(failure);
    }
    // One sequence per broken invariant is enough to see it; the count says how often.
    const byInvariant = new Map();
    for (const f of failures) {
      for (const name of new Set(f.faults.map(([n]) => n))) {
        if (!byInvariant.has(name)) byInvariant.set(name, { count: 0, first: f });
        byInvariant.get(name).count++;
      }
    }
    const text = [...byInvariant].map(([name, { count, first }]) => `${name} — broken in ${count} sequence(s); the first:\n${report(first, name)}`).join('\n\n');
    assert.strictEqual(failures.length, 0, `${failures.length} of ${SEQUENCES} sequences broke the books:\n\n${text}`);
    t.diagnostic(`--demo-scale ${scale}: ${SEQUENCES} sequences, ${tally.actions} actions, ${tally.applied} applied and ${tally.refused} refused`);
  });
}
