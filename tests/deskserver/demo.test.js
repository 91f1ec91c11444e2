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
