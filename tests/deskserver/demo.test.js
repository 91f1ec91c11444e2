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
  const close = () => { server.net.close(); for (const s of server.sockets) s.destroy(); };
  return { api, op, rows, close };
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
    assert.strictEqual((await d.op('bill.settle', { order_id: orderId, split: 1, kind: 'pay', tenders: [{ method: 'cash', amount: 36 }] })).status, 'applied');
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
    assert.strictEqual((await get('doc/payslip?id=1')).status, 404);
  } finally {
    server.net.close();
    for (const s of server.sockets) s.destroy();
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
