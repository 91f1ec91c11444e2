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
