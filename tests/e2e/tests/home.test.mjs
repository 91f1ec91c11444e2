// Home against the demo server: the lead paragraph and the attention strip
// say what the server's rows say; a missed wake-up call's item opens the
// Front desk's wake-up calls; a check-out made on the server moves the
// occupancy without a reload; picking "Busy" while the server is out of reach
// changes the pill at once, and the server's directory row on reconnection;
// a status change the server refuses is set back and shows on Changes;
// with thousands of older bills in the mirror, a bill settled today still
// moves the day's billed and received figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { serverRows, signedIn } from '../screen_flow.mjs';

const pad = (n) => String(n).padStart(2, '0');
const localDay = (days = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const plural = (n, word) => `${n} ${n === 1 ? word : word + 's'}`;
const money = (n) => new Intl.NumberFormat('en-US', { style: 'currency', currency: 'EUR' }).format(n);

// The lead paragraph the server's rows make, worked out from them here.
async function expectedLead(desk) {
  const today = localDay(0);
  const rooms = (await serverRows(desk, 'hotel_rooms')).filter((r) => r.is_active === 1);
  const stays = (await serverRows(desk, 'hotel_stays')).filter((s) => s.status === 'in_house');
  const arrivals = (await serverRows(desk, 'hotel_reservations')).filter((r) => ['hold', 'pending', 'confirmed'].includes(r.status) && r.checkin_date === today);
  const orders = await serverRows(desk, 'restaurant_orders');
  const open = orders.filter((o) => ['open', 'billed'].includes(o.status));
  const orderDay = new Map(orders.map((o) => [String(o.id), String(o.business_date ?? '').slice(0, 10)]));
  const billed = (await serverRows(desk, 'restaurant_bills')).filter((b) => b.status !== 'draft' && orderDay.get(String(b.order_id)) === today);
  const cents = (rows, col) => rows.reduce((s, r) => s + Math.round(Number(r[col]) * 100), 0) / 100;
  const calls = (await serverRows(desk, 'calls')).filter((c) => String(c.start_time) >= `${today} 00:00:00`);
  const missed = calls.filter((c) => c.status_code !== 200).length;
  const paid = (await serverRows(desk, 'acct_payments')).filter((p) => String(p.received_at) >= `${today} 00:00:00`);
  const guests = stays.reduce((s, x) => s + x.adults + x.children, 0);
  const occupancy = Math.round((stays.length / rooms.length) * 100);
  return {
    occupancy,
    text:
      `${plural(guests, 'guest')} in house, ${occupancy}% of rooms occupied and ${arrivals.length} ${arrivals.length === 1 ? 'arrival' : 'arrivals'} today. ` +
      `The restaurant has ${open.length} open ${open.length === 1 ? 'order' : 'orders'} and has billed ${money(cents(billed, 'total'))} today. ` +
      `${calls.length} ${calls.length === 1 ? 'call' : 'calls'} so far${missed ? `, ${missed} not answered` : ''}. ` +
      `${money(cents(paid, 'amount'))} received today.`
  };
}

const leadText = (page) => page.locator('.home [data-lead]').textContent();

test('Home reads the day from the mirror and follows the server', async () => {
  const { desk, relay, page, stop } = await signedIn({ relay: true });
  try {
    const home = page.locator('.home');
    const expected = await expectedLead(desk);
    await waitFor(async () => (await leadText(page).catch(() => '')) === expected.text, {
      timeout: 30000,
      what: `the lead paragraph "${expected.text}"`
    });
    assert.deepEqual(await home.locator('section.section h2').allTextContents(), ['Hotel front desk', 'Restaurant', 'Phone system', 'Accounting']);

    // The strip: the unanswered wake-up calls first (one of another day says
    // which day), then what the rows say.
    const strip = page.getByRole('region', { name: 'Needs attention' });
    const items = (await strip.locator('button').allTextContents()).map((t) => t.trim());
    const missed = (await serverRows(desk, 'wakeup_calls')).filter((c) => c.status === 'escalated' && !c.acknowledged_at);
    assert.equal(items.filter((t) => / did not answer the \d\d:\d\d wake-up call( on .+)?$/.test(t)).length, missed.length, items.join(' | '));
    assert.equal(items[0], 'Room 305 did not answer the 07:00 wake-up call');
    const ready = (await serverRows(desk, 'restaurant_order_lines')).filter((l) => l.status === 'ready').length;
    assert.ok(items.includes(`${ready} ${ready === 1 ? 'dish' : 'dishes'} ready to serve`), items.join(' | '));
    const dueOut = (await serverRows(desk, 'hotel_stays')).filter((s) => s.status === 'in_house' && s.expected_checkout && String(s.expected_checkout).slice(0, 10) <= localDay(0)).length;
    assert.ok(items.includes(`${plural(dueOut, 'room')} due to check out`), items.join(' | '));
    const pastDue = (await serverRows(desk, 'acct_documents')).filter(
      (x) => x.doc_type === 'invoice' && ['issued', 'part_paid'].includes(x.status) && x.due_date && String(x.due_date).slice(0, 10) < localDay(0)
    ).length;
    assert.ok(pastDue > 0 && items.includes(`${plural(pastDue, 'invoice')} past due`), items.join(' | '));

    // A check-out made on the server: the occupancy moves, no reload.
    const { tables } = await desk.control('state');
    const stayTable = tables.hotel_stays;
    const statusAt = stayTable.columns.indexOf('status');
    const inHouse = stayTable.rows.find((r) => r[statusAt] === 'in_house');
    const out = [...inHouse];
    out[statusAt] = 'checked_out';
    await desk.control('rows', { key: 'hotel_stays', upsert: [out] });
    const after = await expectedLead(desk);
    assert.notEqual(after.occupancy, expected.occupancy);
    await waitFor(async () => (await leadText(page)) === after.text, { timeout: 20000, what: `the occupancy ${after.occupancy}% on Home` });

    // Picking "Busy" with the server out of reach: the pill shows it at once,
    // the change waits on this PC and reaches the server's directory row later.
    await relay.pause();
    await home.locator('[data-sync]', { hasText: 'Offline' }).waitFor({ timeout: 30000 });
    const phone = page.getByRole('region', { name: 'Phone system' });
    await phone.getByRole('button', { name: /^Your status: / }).click();
    await page.getByRole('menuitemradio', { name: 'Busy' }).click();
    await phone.getByRole('button', { name: 'Your status: Busy' }).waitFor();
    await home.locator('[data-sync]', { hasText: '1 change waiting to send' }).waitFor({ timeout: 15000 });
    assert.notEqual((await serverRows(desk, 'directory')).find((r) => r.id === 11).presence_status, 'busy');
    await relay.resume();
    await waitFor(async () => (await serverRows(desk, 'directory')).find((r) => r.id === 11).presence_status === 'busy', {
      timeout: 60000,
      what: 'the directory row on the server'
    });
    await home.locator('[data-sync]', { hasText: 'Up to date' }).waitFor({ timeout: 30000 });
    await phone.getByRole('button', { name: 'Your status: Busy' }).waitFor();

    // The missed wake-up call's item opens the Front desk's wake-up calls.
    await page.getByRole('button', { name: 'Room 305 did not answer the 07:00 wake-up call' }).click();
    await page.locator('.wakeups .alarm', { hasText: 'Room 305 did not answer the 07:00 wake-up call' }).waitFor({ timeout: 15000 });
    assert.equal(await page.locator('aside.side button.nav[data-view=frontdesk][aria-current=page]').count(), 1);
  } finally {
    await stop();
  }
});

test('a status change the server refuses is set back on Home, and the strip leads to it on Changes', async () => {
  const { desk, page, stop } = await signedIn();
  try {
    const phone = page.getByRole('region', { name: 'Phone system' });
    await phone.getByRole('button', { name: 'Your status: Available' }).waitFor({ timeout: 30000 });
    const refusal = 'Your status is set by the switchboard during the night shift.';
    await desk.control('verdict', { action: 'presence.set', status: 'rejected', error: 'locked', message: refusal, times: 1 });
    await phone.getByRole('button', { name: 'Your status: Available' }).click();
    await page.getByRole('menuitemradio', { name: 'Away' }).click();

    const item = page.getByRole('region', { name: 'Needs attention' }).getByRole('button', { name: '1 change refused by the server' });
    await item.waitFor({ timeout: 30000 });
    await phone.getByRole('button', { name: 'Your status: Available' }).waitFor({ timeout: 15000 });
    await page.locator('.home [data-sync].danger').waitFor();
    assert.equal((await serverRows(desk, 'directory')).find((r) => r.id === 11).presence_status, 'available');

    await item.click();
    await page.getByText(refusal).waitFor({ timeout: 15000 });
    await page.getByText('Status: Away').first().waitFor();
    assert.equal(await page.locator('aside.side button.nav[data-view=changes][aria-current=page]').count(), 1);
  } finally {
    await stop();
  }
});

test('with 3,500 older bills in the mirror, a bill settled today moves what Home says was billed and received', async () => {
  const { desk, page, stop } = await signedIn();
  try {
    const first = await expectedLead(desk);
    await waitFor(async () => (await leadText(page).catch(() => '')) === first.text, { timeout: 30000, what: `the lead paragraph "${first.text}"` });

    // Older bills, all paid, of an order from last month.
    const { tables } = await desk.control('state');
    const columns = tables.restaurant_bills.columns;
    const pastOrder = (await serverRows(desk, 'restaurant_orders')).find((o) => String(o.business_date) < localDay(0)).id;
    const older = Array.from({ length: 3_500 }, (_, i) => {
      const bill = { id: 700_000 + i, order_id: pastOrder, number: `R-${90000 + i}`, split_no: 1, status: 'paid', subtotal: 10, tax_total: 0.5, total: 10.5, paid_total: 10.5, balance: 0, currency: 'EUR', issued_at: `${localDay(-30)} 12:00:00` };
      return columns.map((c) => bill[c] ?? null);
    });
    await desk.control('rows', { key: 'restaurant_bills', upsert: older });
    await waitFor(
      async () => (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'restaurant_bills', spec: { limit: 1 } }))).total >= 3_500,
      { timeout: 60000, what: 'the older bills in the mirror' }
    );

    // Settle an open order of today that has no bill yet: its bill is made now, after all the older ones.
    const bills = await serverRows(desk, 'restaurant_bills');
    const lines = await serverRows(desk, 'restaurant_order_lines');
    const order = (await serverRows(desk, 'restaurant_orders')).find(
      (o) => o.status === 'open' && o.business_date === localDay(0) && !bills.some((b) => b.order_id === o.id) && lines.some((l) => l.order_id === o.id && l.status !== 'void')
    );
    assert.ok(order, 'an open order of today without a bill');
    await page.evaluate(
      (id) => window.__dormelux.invoke('perform', { action: 'bill.settle', body: { order_id: id, kind: 'pay', split: 1, tenders: [{ method: 'cash', amount: 1000 }] }, label: 'Settle', patches: [], baseRows: [] }),
      order.id
    );
    const settled = await waitFor(async () => (await serverRows(desk, 'restaurant_bills')).find((b) => b.order_id === order.id && b.status === 'paid'), { timeout: 60000, what: 'the bill settled on the server' });
    const after = await expectedLead(desk);
    assert.ok(Number(settled.total) > 0);
    assert.notEqual(after.text, first.text);
    await waitFor(async () => (await leadText(page)) === after.text, { timeout: 60000, what: `the lead paragraph "${after.text}"` });
  } finally {
    await stop();
  }
});
