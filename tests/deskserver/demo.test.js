// The demo's actions change its own rows and the changes come back through
// the feed; refusals carry a sentence for the user. Run: node --test tests/deskserver
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const http = require('node:http');
const { DeskServer } = require('./server');

function call(port, method, path, body, token) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? '' : JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(Buffer.concat(chunks).toString() || 'null') }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

async function demo() {
  const server = new DeskServer({ host: '127.0.0.1', port: 0, demo: true });
  const port = await server.listen();
  const login = await call(port, 'POST', '/desk/v1/login', { username: 'demo@dormelux.test', password: 'reception' });
  const token = login.body.token;
  const api = (method, path, body) => call(port, method, `/desk/v1/${path}`, body, token);
  let n = 0;
  const op = async (action, body) => (await api('POST', 'ops', { ops: [{ action, base: [], body, op_uuid: `op-${++n}` }] })).body.results[0];
  const rows = async (key) => {
    const page = (await api('GET', `snapshot/${key}?limit=2000`)).body;
    return page.rows.map((r) => Object.fromEntries(page.columns.map((c, i) => [c, r[i]])));
  };
  const media = (path) => new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: `/desk/v1/media/${path}`, headers: { Authorization: `Bearer ${token}` } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  const control = (what, body) => call(port, 'POST', `/_control/${what}`, body);
  const close = () => { server.net.close(); for (const s of server.sockets) s.destroy(); };
  // Operations sent by another user of the workspace (added with the control API).
  const opAs = async (username, password) => {
    const other = (await call(port, 'POST', '/desk/v1/login', { username, password })).body.token;
    return async (action, body) => (await call(port, 'POST', '/desk/v1/ops', { ops: [{ action, base: [], body, op_uuid: `op-${++n}` }] }, other)).body.results[0];
  };
  return { api, op, opAs, rows, media, control, close, server, port };
}

test('front desk actions apply to the demo rows and reach the feed', async () => {
  const d = await demo();
  try {
    const head = (await d.api('GET', 'catalog')).body.head;
    assert.strictEqual((await d.op('stay.walkin', { ref: 'local:s1', room_id: 106, guest: { guest_name: 'Ada Lovelace' }, advance: { amount: 50, method: 'cash', reference: '' } })).status, 'applied');
    const stays = await d.rows('hotel_stays');
    assert.ok(stays.some((s) => s.guest_name === 'Ada Lovelace' && s.room_id === 106 && s.status === 'in_house'));
    assert.strictEqual((await d.rows('hotel_rooms')).find((r) => r.id === 106).status, 'occupied');
    const stay = stays.find((s) => s.guest_name === 'Ada Lovelace');
    assert.strictEqual((await d.rows('hotel_folios')).find((f) => f.stay_id === stay.id).balance, -50);
    // A charge that names the new stay by its reference reaches its folio.
    assert.strictEqual((await d.op('folio.charge', { stay_id: '@ref:local:s1', item_id: 31, description: 'Minibar', quantity: 2, unit_price: 6.5 })).status, 'applied');
    assert.strictEqual((await d.rows('hotel_folios')).find((f) => f.stay_id === stay.id).balance, -37);
    const again = await d.op('stay.walkin', { ref: 'local:s2', room_id: 106, guest: { guest_name: 'Someone Else' }, advance: {} });
    assert.strictEqual(again.status, 'rejected');
    assert.match(again.message, /already occupied/);

    const open = await d.op('stay.checkout', { room_id: 102, settle: false });
    assert.strictEqual(open.status, 'rejected');
    assert.match(open.message, /Settle it first/);
    assert.strictEqual((await d.op('stay.checkout', { room_id: 102, settle: true })).status, 'applied');
    assert.strictEqual((await d.rows('hotel_rooms')).find((r) => r.id === 102).status, 'dirty');

    assert.strictEqual((await d.op('task.transition', { task_id: 900, action: 'done' })).status, 'applied');
    assert.strictEqual((await d.rows('hotel_rooms')).find((r) => r.id === 103).status, 'ready');
    assert.strictEqual((await d.op('task.transition', { task_id: 900, action: 'start' })).status, 'rejected');

    const feed = (await d.api('GET', `changes?since=${head}&wait=0&prov=`)).body;
    assert.ok(feed.upserts.hotel_stays && feed.upserts.hotel_rooms && feed.upserts.hotel_room_tasks);
    assert.ok(feed.cursor > head);
  } finally {
    d.close();
  }
});

test('wake-up calls, bookings and restaurant orders', async () => {
  const d = await demo();
  try {
    assert.strictEqual((await d.op('wakeup.set', { ref: 'local:w', extension: '2102', time: '06:45', date: '2031-05-04' })).status, 'applied');
    const calls = await d.rows('wakeup_calls');
    assert.strictEqual(calls.find((c) => c.id === 1000).status, 'cancelled', 'the earlier call of that extension is replaced');
    assert.ok(calls.some((c) => c.wake_time === '06:45:00' && c.status === 'scheduled' && c.room_id === 102));
    assert.strictEqual((await d.op('wakeup.ack', { id: 1002 })).status, 'applied');
    assert.ok((await d.rows('wakeup_calls')).find((c) => c.id === 1002).acknowledged_at);

    const bad = await d.op('reservation.book', { ref: 'local:r', fields: { guest_name: 'X', checkin: '2031-01-05', checkout: '2031-01-05' } });
    assert.strictEqual(bad.status, 'rejected');
    const good = await d.op('reservation.book', { ref: 'local:r2', fields: { guest_name: 'Yara', room_type_id: 2, checkin: '2031-01-05', checkout: '2031-01-08' } });
    assert.strictEqual(good.status, 'applied');
    const booked = (await d.rows('hotel_reservations')).find((r) => r.id === good.server_ids['local:r2']);
    assert.strictEqual(booked.nights, 3);

    const opened = await d.op('order.open', { ref: 'local:o', fields: { outlet_id: 41, order_type: 'dine_in', table_id: 57, covers: 2 } });
    const orderId = opened.server_ids['local:o'];
    const added = await d.op('order.add_lines', { order_id: '@ref:local:o', lines: [{ ref: 'local:l', item_id: 74, qty: 2 }] });
    const lineId = added.server_ids['local:l'];
    await d.op('order.send', { order_id: orderId });
    await d.op('kitchen.bump', { line_ids: [lineId], to: 'ready' });
    await d.op('order.serve', { line_ids: [lineId] });
    const line = (await d.rows('restaurant_order_lines')).find((l) => l.id === lineId);
    assert.strictEqual(line.order_id, orderId);
    assert.strictEqual(line.status, 'served');
    assert.ok(line.sent_at && line.ready_at && line.served_at);
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 41.58 }] })).status, 'applied');
    const order = (await d.rows('restaurant_orders')).find((o) => o.id === orderId);
    assert.strictEqual(order.status, 'settled');
    assert.strictEqual(order.open_table_id, null);
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay' })).status, 'rejected');
  } finally {
    d.close();
  }
});

test('wake-up calls keep the property clock and the server rules', async () => {
  const d = await demo();
  try {
    const boot = (await d.api('GET', 'bootstrap')).body;
    assert.strictEqual(boot.vocab.wakeup.timezone, 'Asia/Kolkata');
    assert.strictEqual(boot.vocab.wakeup.labels.escalated, 'Front desk alerted');
    const calls = await d.rows('wakeup_calls');
    for (const status of ['scheduled', 'preflight_warn', 'ringing', 'confirmed', 'no_answer', 'escalated', 'cancelled']) {
      assert.ok(calls.some((c) => c.status === status), `a call that is ${status}`);
    }
    assert.ok(calls.some((c) => c.status === 'escalated' && !c.acknowledged_at) && calls.some((c) => c.status === 'escalated' && c.acknowledged_at));

    const { zoneNow } = require('./demo/wakeups');
    const now = zoneNow('Asia/Kolkata');
    const cases = [
      // [what, action, body, status, message pattern]
      ['an escalated call can be cancelled', 'wakeup.cancel', { id: 1002 }, 'applied'],
      ['a call with no answer can be cancelled', 'wakeup.cancel', { id: 1006 }, 'applied'],
      ['a failed phone check can be cancelled', 'wakeup.cancel', { id: 1004 }, 'applied'],
      ['an answered call cannot', 'wakeup.cancel', { id: 1003 }, 'rejected', /can no longer be cancelled/],
      ['a ringing call cannot', 'wakeup.cancel', { id: 1005 }, 'rejected', /can no longer be cancelled/],
      ['an unknown call', 'wakeup.cancel', { id: 99999 }, 'rejected', /no longer exists/],
      ['a one-digit extension', 'wakeup.set', { ref: 'local:a', extension: '7', time: '06:00', date: '2031-01-01' }, 'rejected', /2 to 10 digits/],
      ['a time already past at the property', 'wakeup.set', { ref: 'local:b', extension: '2101', time: now.hm, date: now.date }, 'rejected', /already past/],
      ['a bad time', 'wakeup.set', { ref: 'local:c', extension: '2101', time: '6am', date: '2031-01-01' }, 'rejected', /HH:MM/],
    ];
    for (const [what, action, body, status, message] of cases) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, status, what);
      if (message) assert.match(r.message, message, what);
    }
    const after = await d.rows('wakeup_calls');
    assert.strictEqual(after.find((c) => c.id === 1002).status, 'cancelled');
    assert.strictEqual(after.find((c) => c.id === 1003).status, 'confirmed');

    // A new call replaces every call of that extension still to come, whatever its room.
    const set = await d.op('wakeup.set', { ref: 'local:d', extension: '2203', time: '06:10', date: '2031-01-01' });
    assert.strictEqual(set.status, 'applied');
    const made = (await d.rows('wakeup_calls')).find((c) => c.id === set.server_ids['local:d']);
    assert.deepStrictEqual([made.room_id, made.timezone, made.status, made.wake_time], [203, 'Asia/Kolkata', 'scheduled', '06:10:00']);
  } finally {
    d.close();
  }
});

test('the demo answers the six document kinds with PDFs and refuses others', async () => {
  const server = new (require('./server').DeskServer)({ host: '127.0.0.1', port: 0, demo: true });
  const port = await server.listen();
  try {
    const token = (await call(port, 'POST', '/desk/v1/login', { username: 'demo@dormelux.test', password: 'reception' })).body.token;
    const get = (path) => new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port, path: `/desk/v1/${path}`, headers: { Authorization: `Bearer ${token}` } }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
    for (const path of ['doc/document?id=1', 'doc/statement?party_id=4', 'doc/calls_report?date_from=2026-01-01&date_to=2026-01-31', 'doc/wakeup_register?range=week', 'doc/wakeup_record?id=1002', 'doc/restaurant_report?from=2026-01-01&to=2026-01-02']) {
      const r = await get(path);
      assert.strictEqual(r.status, 200, path);
      assert.strictEqual(r.headers['content-type'], 'application/pdf');
      assert.ok(r.body.subarray(0, 5).toString() === '%PDF-' && r.body.toString('latin1').trimEnd().endsWith('%%EOF'), path);
      assert.match(r.headers['content-disposition'], /^attachment; filename="[A-Za-z0-9 ._-]+\.pdf"$/);
    }
    assert.match((await get('doc/wakeup_register?range=week')).headers['content-disposition'], /Wake-up register This week\.pdf/);
    // An invoice with a number is saved under it; one without, under its id.
    assert.match((await get('doc/document?id=2102')).headers['content-disposition'], /filename="INV-1041\.pdf"$/);
    assert.match((await get('doc/document?id=999999')).headers['content-disposition'], /filename="Document 999999\.pdf"$/);
    assert.strictEqual((await get('doc/payslip?id=1')).status, 404);
  } finally {
    server.net.close();
    for (const s of server.sockets) s.destroy();
  }
});

test('bookings get their reference and total, cancels need a reason, closed bookings stay closed', async () => {
  const d = await demo();
  try {
    const types = await d.rows('hotel_room_types');
    assert.ok(types.some((t) => t.is_bookable === 0) && types.every((t) => typeof t.sort_order === 'number'));
    const plans = await d.rows('hotel_rate_plans');
    assert.ok(plans.some((p) => p.is_active === 0));
    const statuses = new Set((await d.rows('hotel_reservations')).map((r) => r.status));
    for (const s of ['hold', 'pending', 'confirmed', 'checked_in', 'cancelled', 'no_show', 'expired']) assert.ok(statuses.has(s), `a booking that is ${s}`);

    const fields = { guest_name: 'Zoë Brandt', room_type_id: '3', rate_plan_id: '', checkin: '2031-02-01', checkout: '2031-02-03', rooms: 2, adults: 2, children: 0, pay_on_arrival: 0, advance_amount: '100.10', advance_method: 'card' };
    const made = await d.op('reservation.book', { ref: 'local:b1', fields });
    assert.strictEqual(made.status, 'applied');
    const row = (await d.rows('hotel_reservations')).find((r) => r.id === made.server_ids['local:b1']);
    assert.match(row.reference, /^R-\d+$/);
    // 189.50 × 2 nights × 2 rooms, the advance kept in cents.
    assert.deepStrictEqual([row.total, row.deposit_paid, row.nights, row.status], [758, 100.1, 2, 'confirmed']);
    const onArrival = await d.op('reservation.book', { ref: 'local:b2', fields: { ...fields, pay_on_arrival: 1 } });
    assert.strictEqual((await d.rows('hotel_reservations')).find((r) => r.id === onArrival.server_ids['local:b2']).deposit_paid, 0, 'no advance when paying on arrival');

    const cases = [
      ['a type that cannot be booked', 'reservation.book', { ref: 'local:b3', fields: { ...fields, room_type_id: 4 } }, /cannot be booked/],
      ['a plan no longer offered', 'reservation.book', { ref: 'local:b4', fields: { ...fields, rate_plan_id: 37 } }, /not offered/],
      ['a cancel without a reason', 'reservation.cancel', { id: 800, reason: ' ' }, /reason/],
      ['a no-show of a cancelled booking', 'reservation.noshow', { id: 808 }, /already cancelled/],
      ['a checked-in guest', 'reservation.cancel', { id: 807, reason: 'x' }, /already checked in/],
    ];
    for (const [what, action, body, message] of cases) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, 'rejected', what);
      assert.match(r.message, message, what);
    }
    assert.strictEqual((await d.op('reservation.cancel', { id: 800, reason: 'Plans changed' })).status, 'applied');
    assert.strictEqual((await d.op('reservation.noshow', { id: 801, reason: '' })).status, 'applied');
    const after = await d.rows('hotel_reservations');
    assert.deepStrictEqual([after.find((r) => r.id === 800).status, after.find((r) => r.id === 801).status], ['cancelled', 'no_show']);
  } finally {
    d.close();
  }
});

test('an ID scan keeps its bytes and comes back as media; a stay without one has none', async () => {
  const d = await demo();
  try {
    const boot = (await d.api('GET', 'bootstrap')).body;
    assert.deepStrictEqual([boot.vocab.id_scan, boot.vocab.id_scan_max], [true, 2097152]);
    const pdf = Buffer.from('%PDF-1.4 passport');
    assert.strictEqual((await d.op('stay.id_scan', { stay_id: 501, name: 'pass.pdf', data: pdf.toString('base64') })).status, 'applied');
    const stay = (await d.rows('hotel_stays')).find((s) => s.id === 501);
    assert.deepStrictEqual([stay.id_doc_name, stay.id_doc_size], ['pass.pdf', pdf.length]);
    const got = await d.media('iddoc/501');
    assert.strictEqual(got.status, 200);
    assert.strictEqual(got.type, 'application/pdf');
    assert.ok(got.body.equals(pdf));
    assert.strictEqual((await d.media('iddoc/502')).status, 404);
    const broken = await d.op('stay.id_scan', { stay_id: 502, name: 'x.jpg', data: 'not base64!' });
    assert.strictEqual(broken.status, 'rejected');
  } finally {
    d.close();
  }
});

test('TV boards: passwords, the fit rule, grids that shrink, new links', async () => {
  const d = await demo();
  try {
    const short = await d.op('display.create', { ref: 'local:t1', name: 'Bar', password: 'abc', rows: 2, cols: 2 });
    assert.strictEqual(short.status, 'rejected');
    assert.match(short.message, /at least 4 characters/);
    const made = await d.op('display.create', { ref: 'local:t2', name: ' Bar ', password: 'abcd', rows: 2, cols: 2 });
    assert.strictEqual(made.status, 'applied');
    const id = made.server_ids['local:t2'];
    const board = (await d.rows('tv_displays')).find((b) => b.id === id);
    assert.deepStrictEqual([board.name, board.has_password, board.widgets], ['Bar', 1, 0]);
    assert.match(board.share_token, /^[0-9a-f]{24}$/);
    assert.ok(!Object.keys(board).some((k) => /password$/.test(k) && k !== 'has_password'), 'no password in the row');

    // A weather widget (usual 2 × 1) at the right edge gets what fits: 1 × 1.
    const added = await d.op('widget.add', { ref: 'local:w1', display_id: id, type: 'weather', row: 0, col: 1 });
    const wid = added.server_ids['local:w1'];
    const w = (await d.rows('tv_elements')).find((e) => e.id === wid);
    assert.deepStrictEqual([w.w, w.h, w.title, w.config_json], [1, 1, 'Weather', '{}']);
    const cases = [
      ['wider than the grid', 'widget.resize', { id: wid, w: 2, h: 1 }],
      ['moved off the grid', 'widget.move', { id: wid, row: 2, col: 0 }],
      ['added on a taken cell', 'widget.add', { ref: 'local:w2', display_id: id, type: 'clock', row: 0, col: 1 }],
    ];
    for (const [what, action, body] of cases) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, 'rejected', what);
      assert.match(r.message, /does not fit there/, what);
    }
    assert.strictEqual((await d.op('widget.resize', { id: wid, w: 1, h: 2 })).status, 'applied');
    assert.strictEqual((await d.op('widget.configure', { id: wid, config: { title: 'Porto', city: 'Porto' } })).status, 'applied');
    assert.strictEqual((await d.rows('tv_elements')).find((e) => e.id === wid).title, 'Porto');

    const before = board.share_token;
    assert.strictEqual((await d.op('display.rotate_link', { id })).status, 'applied');
    assert.notStrictEqual((await d.rows('tv_displays')).find((b) => b.id === id).share_token, before);

    // The lobby (3 × 4) shrunk to 1 × 2: the clock stays, the weather is pulled in over it and dropped.
    assert.strictEqual((await d.op('display.grid', { id: 61, rows: 1, cols: 2 })).status, 'applied');
    const lobby = (await d.rows('tv_elements')).filter((e) => e.display_id === 61);
    assert.deepStrictEqual(lobby.map((e) => e.id), [71]);
    assert.strictEqual((await d.rows('tv_displays')).find((b) => b.id === 61).widgets, 1);
    assert.strictEqual((await d.op('display.clear', { id: 62 })).status, 'applied');
    assert.strictEqual((await d.rows('tv_elements')).filter((e) => e.display_id === 62).length, 0);
  } finally {
    d.close();
  }
});

test('orders: lines with modifiers, discounts, tables, bills with tax and settlements', async () => {
  const d = await demo();
  const restaurantVocab = require('./demo/restaurant').vocab;
  try {
    const boot = (await d.api('GET', 'bootstrap')).body;
    assert.ok(boot.vocab.restaurant.discount_reasons.length && boot.vocab.restaurant.comp_reasons.length && boot.vocab.restaurant.order_types.length);
    const opened = await d.op('order.open', { ref: 'local:o', fields: { outlet_id: 41, order_type: 'dine_in', table_id: 56, covers: 2 } });
    const orderId = opened.server_ids['local:o'];
    const line = async (id) => (await d.rows('restaurant_order_lines')).find((l) => l.id === id);
    const order = async () => (await d.rows('restaurant_orders')).find((o) => o.id === orderId);

    const soup = await d.op('order.add_lines', { order_id: orderId, lines: [{ ref: 'local:soup', item_id: 71, qty: 1, modifier_ids: [] }] });
    const soupId = soup.server_ids['local:soup'];
    assert.strictEqual((await line(soupId)).modifiers_json, null, 'no modifiers: null, not an empty list');
    const burger = await d.op('order.add_lines', { order_id: orderId, lines: [{ ref: 'local:b', item_id: 75, qty: 1, modifier_ids: [89, 86, 88] }] });
    const b = await line(burger.server_ids['local:b']);
    assert.strictEqual(b.unit_price, 20.5, 'dish price plus the priced extras');
    assert.deepStrictEqual(JSON.parse(b.modifiers_json), [{ id: 86, name: 'Medium', price: 0 }, { id: 88, name: 'Extra cheese', price: 1.5 }, { id: 89, name: 'Bacon', price: 2 }], 'in the modifiers\u2019 own order');

    const cases = [
      // [what, action, body, status, message pattern]
      ['a burger without its cooking', 'order.add_lines', { order_id: orderId, lines: [{ ref: 'local:x1', item_id: 75, qty: 1, modifier_ids: [] }] }, 'rejected', /Choose Cooking for Beef burger/],
      ['two cookings', 'order.add_lines', { order_id: orderId, lines: [{ ref: 'local:x2', item_id: 75, qty: 1, modifier_ids: [85, 86] }] }, 'rejected', /at most 1 of Cooking/],
      ['a choice of another dish', 'order.add_lines', { order_id: orderId, lines: [{ ref: 'local:x3', item_id: 71, qty: 1, modifier_ids: [85] }] }, 'rejected', /not offered/],
      ['a dish off for today', 'order.add_lines', { order_id: orderId, lines: [{ ref: 'local:x4', item_id: 80, qty: 1 }] }, 'rejected', /not available right now/],
      ['quantity 0', 'order.update_line', { line_id: soupId, qty: 0 }, 'rejected', /at least 1/],
      ['quantity 3', 'order.update_line', { line_id: soupId, qty: 3 }, 'applied'],
      ['a discount without a reason', 'order.discount', { order_id: orderId, pct: 5, reason: '' }, 'rejected', /Choose why/],
      ['a discount above 100', 'order.discount', { order_id: orderId, pct: 120, reason: 'staff' }, 'rejected', /between 0 and 100/],
      ['a taken table', 'order.move_table', { order_id: orderId, table_id: 52 }, 'rejected', /already has an open order/],
      ['a table of the bar', 'order.move_table', { order_id: orderId, table_id: 61 }, 'rejected', /not in this outlet/],
      ['a free table', 'order.move_table', { order_id: orderId, table_id: 53 }, 'applied'],
      ['a stay not in house', 'order.set_room', { order_id: orderId, stay_id: 999999 }, 'rejected', /not staying/],
      ['a comp without a reason', 'order.comp', { line_id: soupId, on: true, reason: '' }, 'rejected', /reason/],
    ];
    for (const [what, action, body, status, message] of cases) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, status, `${what}: ${r.message || ''}`);
      if (message) assert.match(r.message, message, what);
    }
    assert.strictEqual((await line(soupId)).qty, 3);
    assert.strictEqual((await order()).open_table_id, 53);

    // The discount limit holds for a user who is not a manager, with the server's words.
    restaurantVocab.is_manager = false;
    try {
      assert.strictEqual((await d.op('order.discount', { order_id: orderId, pct: 10, reason: 'regular' })).status, 'applied');
      const over = await d.op('order.discount', { order_id: orderId, pct: 10.5, reason: 'regular' });
      assert.strictEqual(over.status, 'rejected');
      assert.strictEqual(over.message, 'Above 10% needs a manager.');
    } finally {
      restaurantVocab.is_manager = true;
    }
    assert.strictEqual((await d.op('order.discount', { order_id: orderId, pct: 0, reason: '' })).status, 'applied');
    assert.strictEqual((await order()).discount_reason, null);

    // The soup goes to bill 2; a sent burger can neither change quantity nor be removed.
    assert.strictEqual((await d.op('order.send', { order_id: orderId })).status, 'applied');
    assert.strictEqual((await d.op('order.remove_line', { line_id: b.id })).status, 'rejected');
    assert.strictEqual((await d.op('order.split', { order_id: orderId, line_ids: [soupId], split_no: 2 })).status, 'applied');

    // Printing issues one numbered, taxed bill per split and marks the order billed.
    assert.strictEqual((await d.op('bill.print', { order_id: orderId })).status, 'applied');
    const bills = (await d.rows('restaurant_bills')).filter((x) => x.order_id === orderId).sort((x, y) => x.split_no - y.split_no);
    assert.strictEqual(bills.length, 2);
    // Bill 1: burger 20.50 + 10 % service 2.05 = 22.55, tax 5 % 1.13 (112.75 hundredths up), 23.68.
    assert.deepStrictEqual([bills[0].subtotal, bills[0].tax_total, bills[0].total, bills[0].balance], [22.55, 1.13, 23.68, 23.68]);
    assert.match(bills[0].number, /^INV-\d+$/);
    assert.notStrictEqual(bills[0].number, bills[1].number);
    assert.strictEqual((await order()).status, 'billed');
    assert.ok((await order()).bill_printed_at);

    // Bill 1: more than owed is refused; a part payment keeps its lines open; the rest settles them.
    const over = await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 30 }], nonce: 'n1' });
    assert.strictEqual(over.status, 'rejected');
    assert.match(over.message, /more than the €23\.68 still owed/);
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 10 }], nonce: 'n2' })).status, 'applied');
    assert.strictEqual((await line(b.id)).settled_as, null, 'a part payment does not settle the lines');
    // The same settlement again (same nonce) is taken once.
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 10 }], nonce: 'n2' })).status, 'applied');
    let bill1 = (await d.rows('restaurant_bills')).find((x) => x.id === bills[0].id);
    assert.deepStrictEqual([bill1.paid_total, bill1.balance], [10, 13.68]);
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 5 }, { method: 'card', amount: 8.68 }], nonce: 'n3' })).status, 'applied');
    bill1 = (await d.rows('restaurant_bills')).find((x) => x.id === bills[0].id);
    assert.deepStrictEqual([bill1.balance, bill1.status], [0, 'paid']);
    assert.strictEqual((await line(b.id)).settled_as, 'pay');
    assert.strictEqual((await order()).status, 'billed', 'bill 2 is still open');

    // Bill 2 as a house order closes the order and frees the table.
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 2, kind: 'house', tenders: [], nonce: 'n4' })).status, 'applied');
    const closed = await order();
    assert.deepStrictEqual([closed.status, closed.settlement, closed.open_table_id], ['settled', 'house', null]);
    assert.strictEqual((await d.op('order.void', { order_id: orderId, reason: 'mistake' })).status, 'rejected');
  } finally {
    d.close();
  }
});

test('orders: removing a line, voiding lines and the whole order, a room charge', async () => {
  const d = await demo();
  try {
    const opened = await d.op('order.open', { ref: 'local:o', fields: { outlet_id: 41, order_type: 'room_service', covers: 1 } });
    const orderId = opened.server_ids['local:o'];
    const added = await d.op('order.add_lines', { order_id: orderId, lines: [{ ref: 'local:a', item_id: 74, qty: 1 }, { ref: 'local:c', item_id: 76, qty: 2 }] });
    const [risotto, dessert] = [added.server_ids['local:a'], added.server_ids['local:c']];
    assert.strictEqual((await d.op('order.remove_line', { line_id: dessert })).status, 'applied');
    assert.ok(!(await d.rows('restaurant_order_lines')).some((l) => l.id === dessert), 'the row is gone from the server');
    const stay = (await d.rows('hotel_stays')).find((s) => s.status === 'in_house');
    assert.strictEqual((await d.op('order.set_room', { order_id: orderId, stay_id: stay.id })).status, 'applied');
    assert.strictEqual((await d.rows('restaurant_orders')).find((o) => o.id === orderId).customer_name, stay.guest_name);
    const folioBefore = (await d.rows('hotel_folios')).find((f) => f.stay_id === stay.id);
    // 18.00 + 10 % service = 19.80, tax 0.99: 20.79 on the room's folio.
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'room', tenders: [], nonce: 'r1' })).status, 'applied');
    const folio = (await d.rows('hotel_folios')).find((f) => f.id === folioBefore.id);
    assert.strictEqual(Math.round((folio.balance - folioBefore.balance) * 100), 2079);
    assert.strictEqual((await d.rows('restaurant_order_lines')).find((l) => l.id === risotto).settled_as, 'room');

    const second = await d.op('order.open', { ref: 'local:o2', fields: { outlet_id: 41, order_type: 'dine_in', table_id: 58, covers: 2 } });
    const o2 = second.server_ids['local:o2'];
    const l2 = (await d.op('order.add_lines', { order_id: o2, lines: [{ ref: 'local:l2', item_id: 73, qty: 1 }] })).server_ids['local:l2'];
    await d.op('order.send', { order_id: o2 });
    assert.strictEqual((await d.op('order.void_lines', { order_id: o2, line_ids: [l2], reason: '' })).status, 'rejected');
    assert.strictEqual((await d.op('order.void_lines', { order_id: o2, line_ids: [l2], reason: 'guest' })).status, 'applied');
    assert.deepStrictEqual(['void', 'guest'], (({ status, void_reason }) => [status, void_reason])((await d.rows('restaurant_order_lines')).find((l) => l.id === l2)));
    assert.strictEqual((await d.op('bill.print', { order_id: o2 })).status, 'rejected', 'nothing left to bill');
    assert.strictEqual((await d.op('order.void', { order_id: o2, reason: 'guest' })).status, 'applied');
    const voided = (await d.rows('restaurant_orders')).find((o) => o.id === o2);
    assert.deepStrictEqual([voided.status, voided.open_table_id], ['void', null]);
  } finally {
    d.close();
  }
});

test('the restaurant: orders in every floor state, numbered tickets, moving dishes on', async () => {
  const d = await demo();
  try {
    const orders = await d.rows('restaurant_orders');
    const lines = await d.rows('restaurant_order_lines');
    const open = orders.filter((o) => o.status === 'open' || o.status === 'billed');
    const statusesOf = (o) => lines.filter((l) => l.order_id === o.id).map((l) => l.status);
    const floor = (o) => {
      const s = statusesOf(o);
      if (o.status === 'billed') return 'billed';
      if (s.includes('ready')) return 'ready';
      if (s.includes('new')) return 'unsent';
      if (s.includes('sent') || s.includes('preparing')) return 'cooking';
      return 'seated';
    };
    const states = new Set(open.filter((o) => o.table_id != null).map(floor));
    for (const s of ['seated', 'unsent', 'cooking', 'ready', 'billed']) assert.ok(states.has(s), `a table that is ${s}`);
    for (const l of lines.filter((x) => ['sent', 'preparing', 'ready'].includes(x.status))) assert.ok(l.kot_id, `line ${l.id} is on a ticket`);
    assert.ok((await d.rows('restaurant_kots')).every((k) => k.kind === 'order'));
    const waiters = (await d.rows('directory')).filter((p) => /waiter/.test(p.restaurant_role || ''));
    assert.ok(waiters.some((w) => w.id === 11), 'the demo user waits at tables');
    const bills = await d.rows('restaurant_bills');
    const dateOf = (b) => orders.find((o) => o.id === b.order_id)?.business_date;
    assert.ok(bills.some((b) => dateOf(b) && dateOf(b) < require('./demo/common').day(-2)), 'an older bill that "Last 3 days" leaves out');

    const opened = await d.op('order.open', { ref: 'local:n', fields: { outlet_id: 41, order_type: 'dine_in', table_id: 54, covers: 4 } });
    const id = opened.server_ids['local:n'];
    const made = (await d.rows('restaurant_orders')).find((o) => o.id === id);
    assert.match(made.order_no, /^B-\d+$/);
    assert.strictEqual(made.covers, 4);
    assert.strictEqual((await d.op('order.open', { ref: 'local:m', fields: { outlet_id: 41, order_type: 'takeaway' } })).status, 'applied');
    const takeaway = (await d.rows('restaurant_orders')).find((o) => o.order_type === 'takeaway' && o.customer_name === 'Walk-in');
    assert.ok(takeaway && takeaway.order_no !== made.order_no, 'each order its own number');
    assert.strictEqual((await d.op('order.open', { ref: 'local:x', fields: { outlet_id: 999 } })).status, 'rejected');

    // T5's two dishes go to the kitchen on one new ticket.
    assert.strictEqual((await d.op('order.send', { order_id: 1103 })).status, 'applied');
    const sent = (await d.rows('restaurant_order_lines')).filter((l) => l.order_id === 1103);
    assert.ok(sent.every((l) => l.status === 'sent' && l.kot_id && l.kot_id === sent[0].kot_id));
    const ticket = (await d.rows('restaurant_kots')).find((k) => k.id === sent[0].kot_id);
    assert.match(ticket.kot_no, /^K-\d+$/);
    assert.strictEqual(ticket.kind, 'order');

    const cases = [
      ['sent to preparing', 'kitchen.bump', { line_ids: [1203], to: 'preparing' }, 'applied'],
      ['preparing to ready', 'kitchen.bump', { line_ids: [1203], to: 'ready' }, 'applied'],
      ['a ready dish cannot go back to preparing', 'kitchen.bump', { line_ids: [1203], to: 'preparing' }, 'rejected', /already ready/],
      ['served', 'order.serve', { line_ids: [1203] }, 'applied'],
      ['a served dish is not bumped', 'kitchen.bump', { line_ids: [1203], to: 'ready' }, 'rejected', /already served/],
      ['an unknown dish', 'order.serve', { line_ids: [987654] }, 'rejected', /no longer exists/],
      ['an unknown step', 'kitchen.bump', { line_ids: [1201], to: 'served' }, 'rejected', /preparing or ready/],
    ];
    for (const [what, action, body, status, message] of cases) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, status, what);
      if (message) assert.match(r.message, message, what);
    }
    const served = (await d.rows('restaurant_order_lines')).find((l) => l.id === 1203);
    assert.ok(served.ready_at && served.served_at);
  } finally {
    d.close();
  }
});

test('--demo-scale multiplies the restaurant\'s tables and orders', async () => {
  const server = new DeskServer({ host: '127.0.0.1', port: 0, demo: true, demoScale: 10 });
  const port = await server.listen();
  try {
    const st = server.state;
    assert.ok(st.tables.get('restaurant_tables').rows.size >= 11 + 9 * 12);
    assert.ok(st.tables.get('restaurant_orders').rows.size >= 9 * 12);
    assert.ok(st.tables.get('restaurant_kots').rows.size >= 9 * 12);
  } finally {
    server.net.close();
    for (const s of server.sockets) s.destroy();
  }
});

test('invoices: the server numbers, taxes and totals them and refuses paying more than is owed', async () => {
  const d = await demo();
  try {
    assert.strictEqual((await d.op('invoice.create', { ref: 'local:inv1', party_id: 2004, due_date: null, notes: null })).status, 'applied');
    const draft = (await d.rows('acct_documents')).find((x) => x.party_id === 2004 && x.status === 'draft');
    assert.ok(draft, 'the draft exists');
    const early = await d.op('invoice.issue', { document_id: draft.id, issue_date: '2026-03-10', paid_method: null, reference: null });
    assert.strictEqual(early.status, 'rejected');
    assert.match(early.message, /at least one line/);
    for (const [body, ok] of [
      [{ ref: 'local:l1', document_id: '@ref:local:inv1', item_id: 3002, description: 'Breakfast buffet', quantity: 3, unit_price: null, tax_percent: null }, true],
      [{ ref: 'local:l2', document_id: draft.id, item_id: null, description: 'Minibar', quantity: 1, unit_price: 4.35, tax_percent: 18 }, true],
      [{ ref: 'local:l3', document_id: draft.id, item_id: null, description: 'Refund', quantity: -1, unit_price: 10, tax_percent: null }, false],
    ]) assert.strictEqual((await d.op('invoice.add_line', body)).status, ok ? 'applied' : 'rejected');
    const lines = (await d.rows('acct_document_lines')).filter((l) => l.document_id === draft.id);
    assert.deepStrictEqual(lines.map((l) => [l.line_total, l.tax_amount]), [[55.5, 2.78], [4.35, 0.78]]);
    const minibar = lines.find((l) => l.description === 'Minibar');
    assert.strictEqual((await d.op('invoice.remove_line', { document_id: draft.id, line_id: minibar.id })).status, 'applied');
    assert.strictEqual((await d.op('invoice.issue', { document_id: draft.id, issue_date: '2026-03-10', paid_method: null, reference: null })).status, 'applied');
    const issued = (await d.rows('acct_documents')).find((x) => x.id === draft.id);
    assert.deepStrictEqual([issued.number, issued.status, issued.subtotal, issued.tax_total, issued.total], ['INV-1042', 'issued', 55.5, 2.78, 58.28]);

    const over = await d.op('invoice.pay', { document_id: draft.id, amount: 58.29, method: 'cash', reference: null, notes: null });
    assert.strictEqual(over.status, 'rejected');
    assert.strictEqual(over.message, '€58.29 is more than the €58.28 still owed on INV-1042.');
    assert.strictEqual((await d.op('invoice.pay', { document_id: draft.id, amount: 8.28, method: 'card', reference: null, notes: null })).status, 'applied');
    assert.strictEqual((await d.rows('acct_documents')).find((x) => x.id === draft.id).status, 'part_paid');
    assert.strictEqual((await d.op('invoice.pay', { document_id: draft.id, amount: 50, method: 'cash', reference: null, notes: null })).status, 'applied');
    const settled = (await d.rows('acct_documents')).find((x) => x.id === draft.id);
    assert.deepStrictEqual([settled.status, settled.paid_total], ['paid', 58.28]);

    // A credit note counts against what is owed: the credited invoice owes nothing.
    const credited = await d.op('invoice.pay', { document_id: 2106, amount: 1, method: 'cash' });
    assert.strictEqual(credited.status, 'rejected');
    const voided = await d.op('invoice.void', { document_id: 2102, reason: 'Wrong guest' });
    assert.strictEqual(voided.status, 'applied');
    assert.strictEqual((await d.rows('acct_documents')).find((x) => x.id === 2102).void_reason, 'Wrong guest');
  } finally {
    d.close();
  }
});

test('tills: closing stores the variance against the expected cash, a hand-over opens the next till', async () => {
  const d = await demo();
  try {
    assert.strictEqual((await d.op('till.close', { shift_id: 1300, counted: { cash: 400, card: 418.9 }, notes: '' })).status, 'applied');
    const closed = (await d.rows('tills_shifts')).find((s) => s.id === 1300);
    assert.deepStrictEqual([closed.status, closed.variance], ['closed', -12.4]);
    assert.ok(!(await d.rows('tills_open')).some((t) => t.id === 1300));
    assert.strictEqual((await d.op('till.close', { shift_id: 1300, counted: { cash: 1 }, notes: '' })).status, 'rejected');

    assert.strictEqual((await d.op('till.handover', { shift_id: 1301, to_user: 14, counted: { cash: 186.5 }, notes: '', opening_float: null })).status, 'applied');
    const next = (await d.rows('tills_open')).find((t) => t.user_id === 14);
    assert.strictEqual(next.opening_float, 186.5, 'the counted cash is the new float');
    assert.strictEqual((await d.rows('tills_shifts')).find((s) => s.id === next.id).handed_from, 1301);

    assert.strictEqual((await d.op('till.open', { ref: 'local:t1', user_id: 11, opening_float: null, rollover_from: 1291 })).status, 'applied');
    const mine = (await d.rows('tills_open')).find((t) => t.user_id === 11);
    assert.strictEqual(mine.opening_float, 240);
    const twice = await d.op('till.open', { ref: 'local:t2', user_id: 11, opening_float: 50, rollover_from: 0 });
    assert.strictEqual(twice.status, 'rejected');
    assert.match(twice.message, /already has a till open/);
  } finally {
    d.close();
  }
});

test('the ledger: every posted entry keeps the trial balance level, an unbalanced one writes nothing', () => {
  const ledger = require('./demo/ledger');
  const T = { acct_accounts: [], acct_journal_entries: [], acct_journal_lines: [], acct_balances: [] };
  const d = {
    add: (key, o) => T[key].push(o),
    all: (key) => T[key].slice(),
    find: (key, id) => T[key].find((o) => String(o.id) === String(id)) || null,
  };
  ledger.load(d);
  const total = (side) => Math.round(T.acct_balances.reduce((s, b) => s + b[side] * 100, 0));
  assert.strictEqual(total('debit'), total('credit'));
  assert.ok(total('debit') > 0);

  const entries = T.acct_journal_entries.length;
  const cases = [
    [{ lines: [{ account: '5100', debit: 100 }, { account: '1010', credit: 99.99 }] }, /do not agree/],
    [{ lines: [{ account: '9999', debit: 5 }, { account: '1010', credit: 5 }] }, /no account 9999/],
    [{ lines: [{ account: '5100', debit: 0 }] }, /at least one amount/],
  ];
  for (const [entry, message] of cases) assert.match(ledger.postEntry(d, entry).error, message);
  assert.strictEqual(T.acct_journal_entries.length, entries);

  // Paying a bill from the bank: the bank goes down, the expense up, still level.
  assert.ok(ledger.postEntry(d, { voucher_kind: 'payment', lines: [{ account: '5100', debit: 30000 }, { account: '1010', credit: 30000 }] }).entry);
  const bank = T.acct_balances.find((b) => b.id === '1010');
  assert.deepStrictEqual([bank.debit, bank.credit, bank.contra], [0, 5000, 1], 'an overdrawn bank is on the unusual side');
  assert.strictEqual(total('debit'), total('credit'));
});

test('telephone lists: calls both ways, voicemail and its audio, contacts made offline, presence', async () => {
  const d = await demo();
  try {
    const calls = await d.rows('calls');
    assert.ok(calls.some((c) => c.from_uri === '204' && c.status_code === 200));
    assert.ok(calls.some((c) => c.to_uri === '204' && c.status_code !== 200));
    assert.ok(calls.some((c) => c.duration >= 3600));
    const me = (await d.rows('directory')).find((r) => r.id === 11);
    assert.deepStrictEqual([me.extension, me.admin_status, me.presence_status, me.restaurant_role], ['204', 'active', 'available', 'waiter']);

    // Voicemail: heard and new again, and a deleted message's audio is gone.
    const before = await d.media('voicemail/701');
    assert.deepStrictEqual([before.status, before.type, before.body.subarray(0, 4).toString()], [200, 'audio/wav', 'RIFF']);
    assert.strictEqual((await d.op('voicemail.read', { id: 701 })).status, 'applied');
    const heard = (await d.rows('voicemail')).find((v) => v.id === 701);
    assert.deepStrictEqual([heard.is_new, heard.folder], [0, 'Old']);
    assert.strictEqual((await d.op('voicemail.unread', { id: 701 })).status, 'applied');
    assert.strictEqual((await d.rows('voicemail')).find((v) => v.id === 701).is_new, 1);
    assert.strictEqual((await d.op('voicemail.delete', { id: 701 })).status, 'applied');
    assert.ok(!(await d.rows('voicemail')).some((v) => v.id === 701));
    assert.strictEqual((await d.media('voicemail/701')).status, 404);
    assert.strictEqual((await d.op('voicemail.read', { id: 701 })).status, 'rejected');
    assert.strictEqual((await d.media('recording/901')).status, 200);

    // A contact made offline and edited before it was sent is one contact.
    assert.strictEqual((await d.op('contact.create', { ref: 'local:c1', fields: { company: 'Harbour Taxis', phone: '+44 20 1111 2222' } })).status, 'applied');
    assert.strictEqual((await d.op('contact.update', { id: '@ref:local:c1', fields: { email: 'book@taxis.test', favorite: 1 } })).status, 'applied');
    const made = (await d.rows('contacts')).filter((c) => c.company === 'Harbour Taxis');
    assert.strictEqual(made.length, 1);
    assert.deepStrictEqual([made[0].email, made[0].favorite, made[0].phone], ['book@taxis.test', 1, '+44 20 1111 2222']);
    const refused = await d.op('contact.create', { ref: 'local:c2', fields: { last_name: 'Only' } });
    assert.deepStrictEqual([refused.status, refused.message], ['rejected', 'Give the contact a name or a company.']);
    assert.strictEqual((await d.op('contact.delete', { id: '@ref:local:c1' })).status, 'applied');
    assert.ok(!(await d.rows('contacts')).some((c) => c.company === 'Harbour Taxis'));

    assert.strictEqual((await d.op('presence.set', { state: 'busy', message: 'In a meeting' })).status, 'applied');
    const after = (await d.rows('directory')).find((r) => r.id === 11);
    assert.deepStrictEqual([after.presence_status, after.status_message, after.restaurant_role], ['busy', 'In a meeting', 'waiter']);
    assert.strictEqual((await d.op('presence.set', { state: 'asleep' })).status, 'rejected');
  } finally {
    d.close();
  }
});

test('meeting rooms: the bootstrap lists them, the roster counts who is in a room and says when it is full', async () => {
  const d = await demo();
  try {
    const meetings = (await d.api('GET', 'bootstrap')).body.meetings;
    assert.strictEqual(meetings.maxParticipants, 6);
    assert.deepStrictEqual(meetings.rooms.map((r) => [r.extension, r.video, r.recording]), [['800', true, true], ['801', false, false]]);
    assert.deepStrictEqual(meetings.tiers.map((t) => t.tier), ['low', 'medium', 'high']);
    const person = (n) => ({ channel: `PJSIP/${n}-1`, number: String(n), name: `Caller ${n}`, muted: false, talking: false, seconds: 10 });
    const roster = async (ext) => (await d.api('GET', `meetings/${ext}`)).body;
    for (const [people, count, full] of [[[], 0, false], [[2101, 2102], 2, false], [[1, 2, 3, 4, 5, 6], 6, true], [[1, 2, 3, 4, 5, 6, 7], 7, true]]) {
      await d.control('meetings', { 800: people.map(person) });
      const r = await roster('800');
      assert.deepStrictEqual([r.count, r.full, r.participants.length], [count, full, people.length], `${people.length} in the room`);
      assert.deepStrictEqual([(await roster('801')).count, (await roster('801')).full], [0, false]);
    }
    assert.strictEqual((await d.api('GET', 'meetings/8a0')).status, 404);
  } finally {
    d.close();
  }
});

test('meeting rooms that run beside the demo\'s telephone server report who is in them', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dormelux-roster-'));
  const file = path.join(dir, 'roster.json');
  fs.writeFileSync(file, JSON.stringify({ 800: [], 801: [] }));
  const server = new DeskServer({ host: '127.0.0.1', port: 0, demo: true, sip: { phones: {}, roster: file } });
  const port = await server.listen();
  try {
    const token = (await call(port, 'POST', '/desk/v1/login', { username: 'demo@dormelux.test', password: 'reception' })).body.token;
    const roster = async (ext) => (await call(port, 'GET', `/desk/v1/meetings/${ext}`, undefined, token)).body;
    // The demo's own caller in room 800 is not there: the room says who is.
    assert.deepStrictEqual([(await roster('800')).count, (await roster('800')).participants], [0, []]);
    const ana = { channel: 'PJSIP/1204-1', number: '204', name: 'Reception', muted: false, talking: false, seconds: 3 };
    fs.writeFileSync(file, JSON.stringify({ 800: [ana], 801: [] }));
    const r = await roster('800');
    assert.deepStrictEqual([r.count, r.full, r.participants.map((p) => p.name)], [1, false, ['Reception']]);
  } finally {
    server.net.close();
    for (const s of server.sockets) s.destroy();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('purchases: a bill is keyed, booked, paid in part and in full; drafts are discarded, paid bills are not voided', async () => {
  const d = await demo();
  try {
    const balance = async (code) => {
      const b = (await d.rows('acct_balances')).find((x) => x.id === code);
      return Math.round((b.debit - b.credit) * 100);
    };
    const payable = await balance('2000');
    const bank = await balance('1010');
    const fields = { doc_kind: 'bill', party_id: 2301, vendor_ref: ' AR-2026/0450 ', vendor_date: '2026-03-02', due_date: '', itc_status: 'eligible', itc_reason: '', notes: '' };
    assert.strictEqual((await d.op('purchase.save', { ref: 'local:b1', fields })).status, 'applied');
    const twice = await d.op('purchase.save', { ref: 'local:b2', fields });
    assert.deepStrictEqual([twice.status, twice.message], ['rejected', "Alimentari Rossi S.r.l.'s AR-2026/0450 is already keyed in."]);
    const draft = (await d.rows('acct_bills')).find((x) => x.vendor_ref === 'AR-2026/0450');
    assert.deepStrictEqual([draft.status, draft.due_date, draft.party_name], ['draft', null, 'Alimentari Rossi S.r.l.']);

    const empty = await d.op('purchase.record', { bill_id: draft.id, pay: null });
    assert.match(empty.message, /at least one line/);
    for (const [body, message] of [
      [{ ref: 'local:bl1', bill_id: '@ref:local:b1', inventory_id: 3401, description: 'Arborio rice 5 kg', expense_account: '5000', unit: 'bag', quantity: 3, unit_price: 18.4, tax_percent: 5 }, null],
      [{ ref: 'local:bl2', bill_id: draft.id, inventory_id: null, description: 'Delivery', expense_account: '5900', unit: 'each', quantity: 1, unit_price: 7.5, tax_percent: 18 }, null],
      [{ ref: 'local:bl3', bill_id: draft.id, inventory_id: null, description: 'Entertaining', expense_account: '5950', unit: 'each', quantity: 1, unit_price: 10, tax_percent: 0 }, /no open account 5950/],
      [{ ref: 'local:bl4', bill_id: draft.id, inventory_id: null, description: ' ', expense_account: '5000', unit: 'each', quantity: 1, unit_price: 1, tax_percent: 0 }, /Say what was bought/],
    ]) {
      const r = await d.op('purchase.add_line', body);
      if (message) assert.match(r.message, message); else assert.strictEqual(r.status, 'applied');
    }
    const lines = (await d.rows('acct_bill_lines')).filter((l) => l.bill_id === draft.id);
    assert.deepStrictEqual(lines.map((l) => [l.unit, l.net_amount, l.tax_amount, l.line_total]), [['bag', 55.2, 2.76, 57.96], ['each', 7.5, 1.35, 8.85]]);
    const totalled = (await d.rows('acct_bills')).find((x) => x.id === draft.id);
    assert.deepStrictEqual([totalled.subtotal, totalled.tax_total, totalled.total], [62.7, 4.11, 66.81]);

    // Recorded with a part payment: part paid, the supplier still owed the rest.
    assert.strictEqual((await d.op('purchase.record', { bill_id: draft.id, pay: { amount: 40, method: 'bank', reference: 'SEPA 1', paid_at: '2026-03-03', notes: '' } })).status, 'applied');
    let row = (await d.rows('acct_bills')).find((x) => x.id === draft.id);
    assert.deepStrictEqual([row.status, row.paid_total], ['part_paid', 40]);
    assert.strictEqual(await balance('2000'), payable - 6681 + 4000);
    const over = await d.op('purchase.pay', { bill_id: draft.id, amount: 26.82, method: 'cash', reference: '', paid_at: '2026-03-04', notes: '' });
    assert.strictEqual(over.message, '€26.82 is more than the €26.81 still owed on AR-2026/0450.');
    assert.strictEqual((await d.op('purchase.pay', { bill_id: draft.id, amount: 26.81, method: 'bank', reference: '', paid_at: '2026-03-04', notes: '' })).status, 'applied');
    row = (await d.rows('acct_bills')).find((x) => x.id === draft.id);
    assert.deepStrictEqual([row.status, row.paid_total], ['paid', 66.81]);
    assert.deepStrictEqual([await balance('2000'), await balance('1010')], [payable, bank - 6681]);
    const payments = (await d.rows('acct_bill_payments')).filter((p) => p.bill_id === draft.id);
    assert.deepStrictEqual(payments.map((p) => [p.business_date, p.amount]), [['2026-03-03', 40], ['2026-03-04', 26.81]]);
    assert.match((await d.op('purchase.void', { bill_id: draft.id, reason: 'Wrong' })).message, /has payments against it/);

    // Voiding a bill owed reverses its entry; discarding a draft leaves nothing behind.
    assert.match((await d.op('purchase.void', { bill_id: 2402, reason: ' ' })).message, /Say why it is void/);
    assert.strictEqual((await d.op('purchase.void', { bill_id: 2402, reason: 'Meter misread' })).status, 'applied');
    assert.strictEqual(await balance('2000'), payable + 173880);
    assert.strictEqual((await d.op('purchase.discard', { bill_id: 2401 })).status, 'applied');
    assert.ok(!(await d.rows('acct_bills')).some((x) => x.id === 2401));
    assert.ok(!(await d.rows('acct_bill_lines')).some((x) => x.bill_id === 2401));
    assert.match((await d.op('purchase.discard', { bill_id: 2404 })).message, /already in the books/);
    const all = await d.rows('acct_balances');
    assert.strictEqual(Math.round(all.reduce((s, b) => s + b.debit * 100, 0)), Math.round(all.reduce((s, b) => s + b.credit * 100, 0)));
  } finally {
    d.close();
  }
});

test('purchases: a debit note counts against what the bill still owes', async () => {
  const d = await demo();
  try {
    const bills = await d.rows('acct_bills');
    const laundry = bills.find((x) => x.id === 2403);
    assert.deepStrictEqual([laundry.status, laundry.total, laundry.paid_total], ['part_paid', 761.04, 300]);
    assert.strictEqual(bills.find((x) => x.against_bill_id === 2403).doc_kind, 'debit_note');
    assert.match((await d.op('purchase.pay', { bill_id: 2403, amount: 461.04, method: 'bank' })).message, /€430.80 still owed/);
    assert.strictEqual((await d.op('purchase.pay', { bill_id: 2403, amount: 430.8, method: 'bank' })).status, 'applied');
    assert.strictEqual((await d.rows('acct_bills')).find((x) => x.id === 2403).status, 'paid');

    // A draft with a debit note already against it: paying its full total on recording is refused, and nothing is booked.
    const fields = { doc_kind: 'bill', party_id: 2303, vendor_ref: 'BL-7790', vendor_date: '2026-03-02', due_date: '', itc_status: 'eligible', itc_reason: '', notes: '' };
    await d.op('purchase.save', { ref: 'local:b1', fields });
    const draft = (await d.rows('acct_bills')).find((x) => x.vendor_ref === 'BL-7790');
    await d.op('purchase.save', { ref: 'local:n1', fields: { ...fields, doc_kind: 'debit_note', vendor_ref: 'BL-7790-DN', against_bill_id: draft.id } });
    const note = (await d.rows('acct_bills')).find((x) => x.vendor_ref === 'BL-7790-DN');
    const line = { inventory_id: null, expense_account: '5200', unit: 'each', quantity: 1, tax_percent: 0 };
    await d.op('purchase.add_line', { ...line, ref: 'local:l1', bill_id: draft.id, description: 'Linen', unit_price: 100 });
    await d.op('purchase.add_line', { ...line, ref: 'local:l2', bill_id: note.id, description: 'Torn linen', unit_price: 20 });
    assert.strictEqual((await d.op('purchase.record', { bill_id: note.id, pay: null })).status, 'applied');
    const entries = (await d.rows('acct_journal_entries')).length;
    const refused = await d.op('purchase.record', { bill_id: draft.id, pay: { amount: 100, method: 'bank', reference: '', paid_at: '2026-03-03', notes: '' } });
    assert.deepStrictEqual([refused.status, refused.message], ['rejected', '€100.00 is more than the €80.00 still owed on BL-7790.']);
    assert.strictEqual((await d.rows('acct_bills')).find((x) => x.id === draft.id).status, 'draft');
    assert.strictEqual((await d.rows('acct_journal_entries')).length, entries);
    assert.strictEqual((await d.op('purchase.record', { bill_id: draft.id, pay: { amount: 80, method: 'bank', reference: '', paid_at: '2026-03-03', notes: '' } })).status, 'applied');
    assert.strictEqual((await d.rows('acct_bills')).find((x) => x.id === draft.id).status, 'paid');
  } finally {
    d.close();
  }
});

test('vouchers: receipts, payments and contras book through the ledger; a receipt raises the invoice it names', async () => {
  const d = await demo();
  try {
    const balance = async (code) => {
      const b = (await d.rows('acct_balances')).find((x) => x.id === code);
      return Math.round((b.debit - b.credit) * 100);
    };
    const [cash, bank, card, receivable, payable] = [await balance('1000'), await balance('1010'), await balance('1020'), await balance('1100'), await balance('2000')];
    const base = { business_date: '2026-03-05', reference: '', account: '', document_id: 0, bill_id: 0 };
    const cases = [
      [{ kind: 'receipt', narration: 'INV-1040 balance', amount: 50, party_id: 2005, channel: 'bank', purpose: 'document', document_id: 2103 }, null],
      [{ kind: 'receipt', narration: 'Too much', amount: 9999, party_id: 2005, channel: 'bank', purpose: 'document', document_id: 2103 }, /more than the/],
      [{ kind: 'receipt', narration: 'Not hers', amount: 5, party_id: 2001, channel: 'cash', purpose: 'document', document_id: 2103 }, /is not Amelia Hart's/],
      [{ kind: 'receipt', narration: 'Draft invoice', amount: 5, party_id: 2002, channel: 'cash', purpose: 'document', document_id: 2101 }, /takes no payments while it is draft/],
      [{ kind: 'receipt', narration: 'Walk-in lunch', amount: 32.5, party_id: 2004, channel: 'card', purpose: 'trade', account: '4100' }, null],
      [{ kind: 'receipt', narration: 'Wrong account', amount: 1, party_id: 2004, channel: 'cash', purpose: 'trade', account: '5100' }, /income account/],
      [{ kind: 'receipt', narration: 'Nobody', amount: 1, party_id: 0, channel: 'cash', purpose: 'trade', account: '4100' }, /^Say who the money came from\.$/],
      [{ kind: 'payment', narration: 'Nobody', amount: 1, party_id: 0, channel: 'cash', purpose: 'trade', account: '5100' }, /^Say who was paid\.$/],
      [{ kind: 'payment', narration: 'Boiler HV-0094', amount: 100, party_id: 2304, channel: 'bank', purpose: 'document', bill_id: 2407 }, null],
      [{ kind: 'payment', narration: 'Advance to the laundry', amount: 20, party_id: 2303, channel: 'cash', purpose: 'document', bill_id: 0 }, null],
      [{ kind: 'payment', narration: 'Owed to the plumber', amount: 80, party_id: 2304, channel: 'not_yet', purpose: 'drawings', account: '5300' }, null],
      [{ kind: 'contra', narration: 'Cash to the bank', amount: 200, from_account: '1000', to_account: '1010' }, null],
      [{ kind: 'contra', narration: 'Same account', amount: 5, from_account: '1000', to_account: '1000' }, /two different accounts/],
      [{ kind: 'receipt', narration: '  ', amount: 5, party_id: 2004, channel: 'cash', purpose: 'trade', account: '4100' }, /only record of why/],
      [{ kind: 'receipt', narration: 'No amount', amount: 0, party_id: 2004, channel: 'cash', purpose: 'trade', account: '4100' }, /needs an amount/],
    ];
    for (const [body, message] of cases) {
      const r = await d.op('voucher.record', { ...base, ...body });
      if (message) assert.match(r.message || '', message, body.narration); else assert.strictEqual(r.status, 'applied', `${body.narration}: ${r.message}`);
    }
    const invoice = (await d.rows('acct_documents')).find((x) => x.id === 2103);
    assert.deepStrictEqual([invoice.paid_total, invoice.status], [250, 'part_paid']);
    assert.ok((await d.rows('acct_payments')).some((p) => p.document_id === 2103 && p.amount === 50));
    const boiler = (await d.rows('acct_bills')).find((x) => x.id === 2407);
    assert.deepStrictEqual([boiler.paid_total, boiler.status], [100, 'part_paid']);
    assert.deepStrictEqual(
      [await balance('1000'), await balance('1010'), await balance('1020'), await balance('1100'), await balance('2000')],
      [cash - 2000 - 20000, bank + 5000 - 10000 + 20000, card + 3250, receivable - 5000, payable + 10000 + 2000 - 8000],
    );
    // Nothing moved on the not-yet voucher: it is filed as a journal, for the expense it was.
    const entries = await d.rows('acct_journal_entries');
    assert.strictEqual(entries.find((e) => e.narration === 'Owed to the plumber').voucher_kind, 'journal');
  } finally {
    d.close();
  }
});

test('journals: balanced lines post, unbalanced or one-sided ones are refused with the server\'s message', async () => {
  const d = await demo();
  try {
    const before = (await d.rows('acct_journal_entries')).length;
    const post = (lines, narration = 'Reclassify March laundry') => d.op('journal.post', { business_date: '2026-03-06', narration, lines });
    const line = (account, debit, credit, party_id = null) => ({ account, debit, credit, party_id, memo: null });
    const cases = [
      [[line('5200', 100, 0), line('5900', 0, 99.99)], 'Debits of €100.00 and credits of €99.99 do not agree.'],
      [[line('5200', 100, 0), line('5900', 0, 0)], 'A voucher needs both sides: what was debited and what was credited.'],
      [[line('5200', 10, 0), line('9999', 0, 10)], 'There is no account 9999.'],
      [[line('5200', 10, 0), line('5900', 0, 10)], 'Say what this voucher is for. It is the only record of why.', ' '],
    ];
    for (const [lines, message, narration] of cases) assert.strictEqual((await post(lines, narration)).message, message);
    assert.strictEqual((await d.rows('acct_journal_entries')).length, before);
    assert.strictEqual((await post([line('2000', 45.5, 0, 2303), line('5200', 0, 45.5)])).status, 'applied');
    const entry = (await d.rows('acct_journal_entries')).find((e) => e.narration === 'Reclassify March laundry');
    assert.deepStrictEqual([entry.voucher_kind, entry.business_date], ['journal', '2026-03-06']);
    const lines = (await d.rows('acct_journal_lines')).filter((l) => l.entry_id === entry.id);
    assert.deepStrictEqual(lines.map((l) => [l.party_id, l.debit, l.credit]), [[2303, 45.5, 0], [null, 0, 45.5]]);
  } finally {
    d.close();
  }
});

test('stock: openings, wastage and transfers move what is on hand; the rules refuse what the server refuses', async () => {
  const d = await demo();
  try {
    const onHand = async (inv, store) => ((await d.rows('stock_on_hand')).find((r) => r.inventory_id === inv && r.store_id === store) || { on_hand: 0 }).on_hand;
    const items = await d.rows('stock_inventory');
    const tracked = items.filter((i) => i.is_active && i.track_stock);
    assert.ok(items.some((i) => !i.track_stock), 'an untracked item');
    const held = Object.fromEntries((await d.rows('stock_on_hand')).filter((r) => r.store_id === 7001).map((r) => [r.inventory_id, r.on_hand]));
    assert.ok(tracked.some((i) => i.reorder_level != null && held[i.id] === i.reorder_level), 'an item at its reorder level');
    assert.ok(tracked.some((i) => i.reorder_level != null && held[i.id] < i.reorder_level), 'an item below it');
    assert.strictEqual((await d.rows('stock_stores')).filter((s) => s.is_active).length, 2);

    const refusals = [
      ['stock.transfer', { inventory_id: 7101, from_store: 7001, to_store: 7001, qty: 1 }, /two different stores/],
      ['stock.transfer', { inventory_id: 7101, from_store: 7001, to_store: 7002, qty: 0 }, /quantity/],
      ['stock.wastage', { inventory_id: 7101, store_id: 7001, qty: 1, reason: '   ' }, /needs a reason/],
      ['stock.wastage', { inventory_id: 7109, store_id: 7001, qty: 1, reason: 'Torn' }, /not tracked/],
      ['stock.opening', { inventory_id: 7199, store_id: 7001, qty: 1, unit_cost: 1 }, /no longer stocked/],
      ['stock.opening', { inventory_id: 7101, store_id: 7003, qty: 1, unit_cost: 1 }, /closed or gone/],
    ];
    for (const [action, body, message] of refusals) {
      const r = await d.op(action, body);
      assert.strictEqual(r.status, 'rejected', action);
      assert.match(r.message, message);
    }
    assert.strictEqual(await onHand(7101, 7001), 12, 'a refusal moves nothing');

    assert.strictEqual((await d.op('stock.wastage', { inventory_id: 7101, store_id: 7001, qty: 2, reason: 'Spilled' })).status, 'applied');
    assert.strictEqual(await onHand(7101, 7001), 10);
    assert.strictEqual((await d.op('stock.transfer', { inventory_id: 7101, from_store: 7001, to_store: 7002, qty: 4 })).status, 'applied');
    assert.deepStrictEqual([await onHand(7101, 7001), await onHand(7101, 7002)], [6, 7]);
    assert.strictEqual((await d.op('stock.opening', { inventory_id: 7103, store_id: 7002, qty: 6, unit_cost: 10.25 })).status, 'applied');
    assert.strictEqual(await onHand(7103, 7002), 6);
    const kinds = (await d.rows('stock_moves')).filter((m) => m.inventory_id === 7101).map((m) => `${m.kind}:${m.store_id}:${m.qty}`);
    for (const k of ['wastage:7001:-2', 'transfer_out:7001:-4', 'transfer_in:7002:4']) assert.ok(kinds.includes(k), k);
    // Every move the server holds is valued, transfers and sales included.
    const unvalued = (await d.rows('stock_moves')).filter((m) => m.value == null);
    assert.deepStrictEqual(unvalued, []);
    const out = (await d.rows('stock_moves')).find((m) => m.inventory_id === 7101 && m.kind === 'transfer_out');
    assert.strictEqual(out.value, -73.6, 'four at the average cost of 18.40');
    // The wastage's value is booked: the trial balance stays level.
    const balances = await d.rows('acct_balances');
    const side = (s) => Math.round(balances.reduce((t, b) => t + b[s] * 100, 0));
    assert.strictEqual(side('debit'), side('credit'));
    assert.ok((await d.rows('acct_journal_entries')).some((e) => /Wastage: 2 × item 7101 — Spilled/.test(e.narration)));
  } finally { d.close(); }
});

test('stock counts: a sheet starts with the expected quantities, refuses negative counts and posts its variance once', async () => {
  const d = await demo();
  try {
    assert.strictEqual((await d.op('stock.count_start', { ref: 'local:c1', store_id: 7002 })).status, 'applied');
    const count = (await d.rows('stock_counts')).find((c) => c.store_id === 7002 && c.status === 'draft');
    const lines = (await d.rows('stock_count_lines')).filter((l) => l.count_id === count.id);
    const expected = Object.fromEntries(lines.map((l) => [l.inventory_id, l.expected]));
    assert.strictEqual(expected[7104], 18);
    assert.strictEqual(expected[7102], 0, 'a tracked item the store does not hold is expected at nought');
    assert.strictEqual(expected[7109], undefined, 'untracked items are not counted');

    for (const [counted, message] of [[{ 7104: -1 }, /below zero/], [{ 7104: 'ten' }, /number/], [{}, /at least one/], [{ 9999: 1 }, /not on this count sheet/]]) {
      const r = await d.op('stock.count_save', { count_id: '@ref:local:c1', counted });
      assert.strictEqual(r.status, 'rejected');
      assert.match(r.message, message);
    }
    assert.strictEqual((await d.op('stock.count_save', { count_id: '@ref:local:c1', counted: { 7104: 15, 7101: 3 } })).status, 'applied');
    // A move after the count was started: the variance is against stock on hand when posting.
    assert.strictEqual((await d.op('stock.wastage', { inventory_id: 7104, store_id: 7002, qty: 1, reason: 'Corked' })).status, 'applied');
    assert.strictEqual((await d.op('stock.count_post', { count_id: count.id })).status, 'applied');
    const again = await d.op('stock.count_post', { count_id: count.id });
    assert.strictEqual(again.status, 'rejected');
    assert.match(again.message, /already posted/);

    assert.strictEqual((await d.rows('stock_counts')).find((c) => c.id === count.id).status, 'posted');
    const variances = (await d.rows('stock_moves')).filter((m) => m.kind === 'count_variance' && m.ref_id === count.id);
    assert.deepStrictEqual(variances.map((m) => [m.inventory_id, m.qty]), [[7104, -2]], 'a line counted as expected books nothing');
    const held = (await d.rows('stock_on_hand')).find((r) => r.inventory_id === 7104 && r.store_id === 7002).on_hand;
    assert.strictEqual(held, 15);
  } finally { d.close(); }
});

test('the journal history: a week at --demo-scale 10 holds over 1,200 entries, every entry and the trial balance agree', () => {
  const { DeskServer } = require('./server');
  const { day } = require('./demo/common');
  for (const [scale, atLeast] of [[1, 20], [10, 1201]]) {
    const st = new DeskServer({ host: '127.0.0.1', port: 0, demo: true, demoScale: scale }).state;
    const rowsOf = (key) => { const t = st.tables.get(key); return [...t.rows.values()].map((r) => Object.fromEntries(t.columns.map((c, i) => [c, r[i]]))); };
    const week = rowsOf('acct_journal_entries').filter((e) => e.business_date >= day(-6) && e.business_date <= day(0));
    assert.ok(week.length >= atLeast, `scale ${scale}: ${week.length} entries in the last seven days`);
    const sums = new Map();
    for (const l of rowsOf('acct_journal_lines')) {
      const s = sums.get(l.entry_id) || 0;
      sums.set(l.entry_id, s + Math.round(l.debit * 100) - Math.round(l.credit * 100));
    }
    assert.ok([...sums.values()].every((s) => s === 0), 'every entry balances');
    const balances = rowsOf('acct_balances');
    const side = (s) => balances.reduce((t, b) => t + Math.round(b[s] * 100), 0);
    assert.strictEqual(side('debit'), side('credit'));
    // Cash, bank, cards and customers stay on their usual side, as in a business that runs.
    assert.deepStrictEqual(balances.filter((b) => ['1000', '1010', '1020', '1100'].includes(b.id) && b.contra).map((b) => b.name), [], `scale ${scale}`);
    assert.ok(week.some((e) => e.reverses_id != null), 'a reversal');
  }
});

test('home: money taken today by several methods, every payment dated by its business day, a paid invoice dated today', async () => {
  const d = await demo();
  try {
    const today = require('./demo/common').day(0);
    const payments = await d.rows('acct_payments');
    assert.ok(payments.every((p) => p.business_date === String(p.received_at).slice(0, 10)), 'each payment carries its business day');
    const methods = new Set(payments.filter((p) => p.business_date === today).map((p) => p.method));
    assert.ok(methods.size >= 3, 'several methods today');
    const open = (await d.rows('acct_documents')).find((doc) => doc.doc_type === 'invoice' && doc.status === 'issued');
    const owed = Math.round((open.total - open.paid_total) * 100) / 100;
    assert.strictEqual((await d.op('invoice.pay', { document_id: open.id, amount: owed, method: 'card' })).status, 'applied');
    const made = (await d.rows('acct_payments')).find((p) => p.document_id === open.id && p.business_date === today);
    assert.ok(made, 'the payment is dated today');
  } finally {
    d.close();
  }
});

test('home: every item of the strip that rows alone bring has a case in the demo', async () => {
  const d = await demo();
  try {
    const today = require('./demo/common').day(0);
    const wakeups = await d.rows('wakeup_calls');
    assert.ok(wakeups.some((w) => w.status === 'escalated' && w.acknowledged_at == null), 'an unanswered wake-up call');
    assert.ok((await d.rows('restaurant_order_lines')).some((l) => l.status === 'ready'), 'a dish ready to serve');
    const stays = (await d.rows('hotel_stays')).filter((s) => s.status === 'in_house');
    assert.ok(stays.some((s) => s.expected_checkout && String(s.expected_checkout).slice(0, 10) <= today), 'a room due out');
    const open = (await d.rows('acct_documents')).filter((x) => x.doc_type === 'invoice' && ['issued', 'part_paid'].includes(x.status));
    assert.ok(open.some((x) => x.due_date && String(x.due_date).slice(0, 10) < today), 'an invoice past due');
  } finally {
    d.close();
  }
});

// A second user of the demo workspace, Ravi Menon, who holds the bar's till.
async function withRavi(d) {
  const maria = d.server.state.users[0];
  await d.control('users', { users: [maria, { ...maria, id: 12, email: 'ravi@aurora.test', password: 'bar', name: 'Ravi Menon', extension: '211' }] });
  return d.opAs('ravi@aurora.test', 'bar');
}

const money = (x) => Math.round(Number(x) * 100);

test('check-out with the bill issued: the balance moves to the customers\' account as a bill, no payment is made up, the room\'s wake-up calls go', async () => {
  const d = await demo();
  try {
    const balance = async (code) => { const b = (await d.rows('acct_balances')).find((x) => x.id === code); return money(b.debit) - money(b.credit); };
    const [receivable, guests] = [await balance('1100'), await balance('1150')];
    const payments = (await d.rows('acct_payments')).length;
    // Room 102: Jonas Weber owes his night; a wake-up call is set for tomorrow.
    const folio = (await d.rows('hotel_folios')).find((f) => f.stay_id === 501);
    assert.strictEqual(money(folio.balance), 11900);
    assert.strictEqual((await d.rows('wakeup_calls')).find((c) => c.id === 1000).status, 'scheduled');
    assert.strictEqual((await d.op('stay.checkout', { room_id: 102, settle: true })).status, 'applied');

    const bill = (await d.rows('acct_documents')).find((x) => x.id === folio.id);
    assert.deepStrictEqual([bill.doc_type, bill.status, bill.number, money(bill.total), money(bill.paid_total)], ['folio', 'issued', folio.number, 11900, 0]);
    assert.ok(bill.issue_date, 'the bill has its date');
    assert.deepStrictEqual((await d.rows('acct_document_lines')).filter((l) => l.document_id === folio.id).map((l) => [l.description, money(l.line_total)]), [['Room night', 11900]]);
    assert.strictEqual((await d.rows('acct_payments')).length, payments, 'no payment is invented');
    assert.strictEqual(money((await d.rows('hotel_folios')).find((f) => f.id === folio.id).balance), 11900, 'the folio still shows what is owed');
    assert.deepStrictEqual([await balance('1100') - receivable, await balance('1150') - guests], [11900, -11900]);
    assert.strictEqual((await d.rows('wakeup_calls')).find((c) => c.id === 1000).status, 'cancelled', 'the call still to come is called off');

    // The bill is paid later under Invoices: the folio follows.
    assert.strictEqual((await d.op('invoice.pay', { document_id: folio.id, amount: 119, method: 'card', reference: 'Visa' })).status, 'applied');
    assert.deepStrictEqual([(await d.rows('acct_documents')).find((x) => x.id === folio.id).status, money((await d.rows('hotel_folios')).find((f) => f.id === folio.id).balance)], ['paid', 0]);
    assert.strictEqual(await balance('1100'), receivable);

    // A folio in the guest's favour is not left behind on an open stay.
    const credit = await d.op('stay.walkin', { ref: 'local:s1', room_id: 106, guest: { guest_name: 'Ada Lovelace' }, advance: { amount: 50, method: 'cash', reference: '' } });
    assert.strictEqual(credit.status, 'applied');
    const left = await d.op('stay.checkout', { room_id: 106, settle: false });
    assert.deepStrictEqual([left.status, left.message], ['rejected', 'The guest has €50.00 in credit on the folio. Issue the bill to keep it on the guest\'s account.']);
  } finally {
    d.close();
  }
});

test('every payment is counted against the open till of the user who took it, and is in the day book and Home\'s takings', async () => {
  const d = await demo();
  try {
    const ravi = await withRavi(d);
    const today = require('./demo/common').day(0);
    const till = async (id) => (await d.rows('tills_open')).find((t) => t.id === id);
    const cases = [
      // [what, send, body, till that counts it, method, amount]
      ['cash on a folio, by Maria', d.op, ['folio.payment', { stay_id: 501, window_id: 1, amount: 40, method: 'cash', reference: '', target: 'account' }], 1300, 'cash', 4000],
      ['a bank transfer on a folio, by Maria', d.op, ['folio.payment', { stay_id: 502, window_id: 1, amount: 10, method: 'bank transfer', reference: 'SEPA', target: 'account' }], 1300, 'bank', 1000],
      ['UPI on an invoice, by Ravi', ravi, ['invoice.pay', { document_id: 2102, amount: 25.5, method: 'upi', reference: 'UPI 1' }], 1301, 'upi', 2550],
      ['a restaurant bill in cash, by Ravi', ravi, ['bill.settle', { order_id: 1105, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 36.96 }], nonce: 'till-1' }], 1301, 'cash', 3696],
    ];
    for (const [what, send, [action, body], tillId, method, amount] of cases) {
      const before = await till(tillId);
      const known = new Set((await d.rows('acct_payments')).map((p) => p.id));
      const r = await send(action, body);
      assert.strictEqual(r.status, 'applied', `${what}: ${r.message || ''}`);
      const made = (await d.rows('acct_payments')).filter((p) => !known.has(p.id));
      assert.deepStrictEqual(made.map((p) => [p.till_id, p.method, money(p.amount), p.business_date]), [[tillId, method, amount, today]], what);
      const after = await till(tillId);
      const takings = (t) => money(JSON.parse(t.takings_json)[method] || 0);
      assert.strictEqual(takings(after) - takings(before), amount, `${what}: the till's ${method} takings`);
      assert.strictEqual(money(after.expected_cash) - money(before.expected_cash), method === 'cash' ? amount : 0, `${what}: the expected cash`);
      assert.strictEqual(after.payments, before.payments + 1, what);
      const entry = (await d.rows('acct_journal_entries')).find((e) => e.source_type === 'payment' && e.source_id === made[0].id);
      assert.ok(entry, `${what}: in the day book`);
    }

    // Without a till of one's own, a payment is taken all the same and counted in none.
    assert.strictEqual((await d.op('till.close', { shift_id: 1300, counted: { cash: 452.4 }, notes: '' })).status, 'applied');
    const closed = (await d.rows('tills_shifts')).find((s) => s.id === 1300);
    assert.strictEqual(closed.variance, 0, 'the float, the morning\'s cash and the 40.00 just taken');
    const known = new Set((await d.rows('acct_payments')).map((p) => p.id));
    assert.strictEqual((await d.op('folio.payment', { stay_id: 504, window_id: 1, amount: 5, method: 'cash', reference: '', target: 'account' })).status, 'applied');
    const made = (await d.rows('acct_payments')).filter((p) => !known.has(p.id));
    assert.deepStrictEqual(made.map((p) => [p.till_id, p.taken_by, money(p.amount)]), [[null, 11, 500]]);
  } finally {
    d.close();
  }
});

test('restaurant bills: worked out from their lines, stale after a change, change given over an estimate, a free charge on a folio', async () => {
  const d = await demo();
  try {
    const bills = async (orderId) => (await d.rows('restaurant_bills')).filter((b) => b.order_id === orderId);
    // T7: sea bass 24.00 and crème brûlée 8.00, 10 % service, 5 % tax.
    const t7 = (await bills(1105))[0];
    assert.deepStrictEqual([t7.status, money(t7.subtotal), money(t7.tax_total), money(t7.total), money(t7.balance)], ['issued', 3520, 176, 3696, 3696]);

    // A dish added, cancelled or moved to another bill makes the issued bill a draft again; printing issues it anew.
    const opened = await d.op('order.open', { ref: 'local:o', fields: { outlet_id: 41, order_type: 'dine_in', table_id: 54, covers: 2 } });
    const orderId = opened.server_ids['local:o'];
    const add = async (ref, item) => (await d.op('order.add_lines', { order_id: orderId, lines: [{ ref, item_id: item, qty: 1, modifier_ids: [] }] })).server_ids[ref];
    const soup = await add('local:l1', 71);
    const bass = await add('local:l2', 73);
    await d.op('order.send', { order_id: orderId });
    const changes = [
      ['a dish added', () => add('local:l3', 76), 4345],
      ['a dish cancelled', () => d.op('order.void_lines', { order_id: orderId, line_ids: [soup], reason: 'mistake' }), 3520],
      ['a dish moved to bill 2', () => d.op('order.split', { order_id: orderId, line_ids: [bass], split_no: 2 }), 880],
    ];
    for (const [what, change, netCents] of changes) {
      assert.strictEqual((await d.op('bill.print', { order_id: orderId })).status, 'applied');
      assert.ok((await bills(orderId)).every((b) => b.status === 'issued'), `${what}: printed`);
      await change();
      const first = (await bills(orderId)).find((b) => b.split_no === 1);
      assert.deepStrictEqual([first.status, money(first.subtotal)], ['draft', netCents], `${what}: the bill is stale and says what the lines make now`);
      assert.strictEqual((await d.rows('restaurant_orders')).find((o) => o.id === orderId).status, 'open', what);
    }

    // 50.00 in cash against an estimate of 8.80 + tax: the bill is taken, the rest is change.
    const settled = await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 50 }], nonce: 'est-1' });
    assert.deepStrictEqual([settled.status, settled.message], ['applied', 'Give €40.76 back as change.']);
    const first = (await bills(orderId)).find((b) => b.split_no === 1);
    assert.deepStrictEqual([first.status, money(first.total), money(first.paid_total), money(first.balance)], ['paid', 924, 924, 0]);
    assert.deepStrictEqual((await d.rows('acct_payments')).filter((p) => p.restaurant_bill_id === first.id).map((p) => [p.method, money(p.amount)]), [['cash', 924]]);
    // By card more than an estimate cannot be given back in change.
    const card = await d.op('bill.settle', { order_id: orderId, split: 2, kind: 'pay', tenders: [{ method: 'card', amount: 100 }], nonce: 'est-2' });
    assert.strictEqual(card.status, 'rejected');
    assert.match(card.message, /^The card and other payments come to more than the €\d+\.\d\d this bill comes to\./);

    // A free-text charge of nothing goes on the folio as it is.
    assert.strictEqual((await d.op('folio.charge', { stay_id: 501, item_id: null, description: 'Late check-out (waived)', quantity: 1, unit_price: 0 })).status, 'applied');
    assert.ok((await d.rows('hotel_folio_lines')).some((l) => l.stay_id === 501 && l.description === 'Late check-out (waived)' && l.line_total === 0));
  } finally {
    d.close();
  }
});

test('the signed-in user is the one who set a wake-up call, opened an order, added a dish and started a till', async () => {
  const d = await demo();
  try {
    const ravi = await withRavi(d);
    const set = await ravi('wakeup.set', { ref: 'local:w', extension: '2104', time: '06:40', date: '2031-06-01' });
    assert.strictEqual((await d.rows('wakeup_calls')).find((c) => c.id === set.server_ids['local:w']).set_by_user_id, 12);
    const opened = await ravi('order.open', { ref: 'local:o', fields: { outlet_id: 42, order_type: 'dine_in', table_id: 62, covers: 1, waiter_user_id: 0 } });
    const order = (await d.rows('restaurant_orders')).find((o) => o.id === opened.server_ids['local:o']);
    assert.deepStrictEqual([order.opened_by, order.waiter_user_id], [12, 12]);
    const added = await ravi('order.add_lines', { order_id: order.id, lines: [{ ref: 'local:l', item_id: 78, qty: 1, modifier_ids: [] }] });
    assert.strictEqual((await d.rows('restaurant_order_lines')).find((l) => l.id === added.server_ids['local:l']).added_by, 12);
    const started = await ravi('till.open', { ref: 'local:t', user_id: 13, opening_float: 50, rollover_from: 0 });
    assert.strictEqual((await d.rows('tills_shifts')).find((s) => s.id === started.server_ids['local:t']).opened_by, 12);
  } finally {
    d.close();
  }
});

test('every code the demo\'s rows use has its label in the bootstrap', async () => {
  const d = await demo();
  try {
    const boot = (await d.api('GET', 'bootstrap')).body;
    const keys = (list) => new Set((list || []).map((e) => e.key ?? e.state));
    const cases = [
      // [what, table, column, vocabulary]
      ['presence of colleagues', 'directory', 'presence_status', boot.presence_states],
      ['day-book sources', 'acct_journal_entries', 'source_type', boot.vocab.ledger.source_types],
      ['day-book kinds', 'acct_journal_entries', 'voucher_kind', boot.vocab.ledger.kinds],
      ['what extensions serve', 'extensions', 'assignee_type', boot.vocab.phone.extension_kinds],
      ['payment methods', 'acct_payments', 'method', boot.vocab.accounting.methods],
      ['restaurant line statuses', 'restaurant_order_lines', 'status', boot.vocab.restaurant.line_statuses],
      ['stock moves', 'stock_moves', 'kind', boot.vocab.stock.kinds],
      ['document statuses', 'acct_documents', 'status', boot.vocab.accounting.statuses],
    ];
    for (const [what, table, column, vocab] of cases) {
      const known = keys(vocab);
      const missing = [...new Set((await d.rows(table)).map((r) => r[column]).filter((v) => v != null && !known.has(v)))];
      assert.deepStrictEqual(missing, [], what);
    }
    // Every method a payment can be taken with is one the tills count, and the split payment's UPI is a tender.
    const methods = keys(boot.vocab.tills.methods);
    assert.deepStrictEqual([...keys(boot.vocab.accounting.methods)].filter((m) => !methods.has(m)), []);
    assert.ok(keys(boot.vocab.restaurant.tenders).has('upi'));
    assert.strictEqual((await d.op('presence.set', { state: 'on_break', message: '' })).status, 'applied');
  } finally {
    d.close();
  }
});

test('voicemail and recordings play as long as their rows say', async () => {
  const d = await demo();
  try {
    const seconds = (wav) => wav.readUInt32LE(40) / wav.readUInt32LE(28);
    for (const [kind, table, id] of [['voicemail', 'voicemail', 702], ['voicemail', 'voicemail', 701], ['recording', 'recordings', 903]]) {
      const row = (await d.rows(table)).find((r) => r.id === id);
      const got = await d.media(`${kind}/${id}`);
      assert.deepStrictEqual([got.status, got.type, got.body.subarray(8, 12).toString()], [200, 'audio/wav', 'WAVE'], `${kind} ${id}`);
      assert.strictEqual(seconds(got.body), row.duration, `${kind} ${id} is listed as ${row.duration} s`);
      assert.strictEqual(got.body.length, 44 + got.body.readUInt32LE(40), `${kind} ${id} holds all its samples`);
    }
    assert.strictEqual((await d.media('voicemail/99999')).status, 404, 'a message the server does not list');
  } finally {
    d.close();
  }
});

test('a demo started again asks a program that knew the old one to resync', async () => {
  const first = await demo();
  const second = await demo();
  try {
    const headOf = async (d) => (await d.api('GET', 'catalog')).body.head;
    const [oldHead, newHead] = [await headOf(first), await headOf(second)];
    assert.ok(Number.isSafeInteger(oldHead) && Number.isSafeInteger(newHead) && oldHead !== newHead);
    await first.op('room.status', { room_id: 103, status: 'cleaning' });
    const ahead = (await first.api('GET', 'catalog')).body.head;
    const cases = [
      // [what, server asked, since, resync expected]
      ['a cursor of this data set', second, newHead, false],
      ['the old demo\'s cursor', second, ahead, true],
      ['a cursor ahead of the feed', first, ahead + 5, true],
      ['a cursor from before this data set', first, 0, true],
    ];
    for (const [what, d, since, resync] of cases) {
      const answer = (await d.api('GET', `changes?since=${since}&wait=0&prov=`)).body;
      assert.strictEqual(answer.resync_required === true, resync, what);
      assert.strictEqual(resync ? answer.head : answer.cursor, await headOf(d), what);
    }
    // After the resync the new head is a position like any other.
    assert.strictEqual((await second.api('GET', `changes?since=${newHead}&wait=0&prov=`)).body.resync_required, undefined);
  } finally {
    first.close();
    second.close();
  }
});
