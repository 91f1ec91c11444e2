// The Front desk against the demo server: a walk-in shows at once and gets
// its server id and folio; a walk-in and a charge made while the server is
// away reach the new stay's folio when it returns; minibar charges raise the
// balance; a check-out that leaves a balance is refused (on Changes when it
// was queued), and settled it frees the room for cleaning; a check-out with
// the bill issued leaves the balance due on a bill under Invoices; a cash
// payment on a folio raises the user's till; "/" finds a guest; a check-in
// and a payment refused by the server after their panel was closed are on
// Changes with the server's words; a booked arrival is placed only once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, serverRows, signedIn } from '../screen_flow.mjs';

const openFrontDesk = ({ relay = false } = {}) =>
  signedIn({ relay, view: { label: 'Front desk', key: 'frontdesk' }, tab: 'Rooms', ready: '.tile[data-room="101"]' });

const panelOf = (page, number) => page.getByRole('complementary', { name: `Room ${number}` });

async function walkIn(page, number, name) {
  await page.getByRole('button', { name: 'Walk-in', exact: true }).first().click();
  await page.getByText('Pick a ready room for the walk-in guest').waitFor();
  await page.locator(`.tile[data-room="${number}"]`).click();
  const form = page.getByRole('form', { name: 'Walk-in check-in' });
  await form.getByLabel('Guest name').fill(name);
  await form.getByRole('button', { name: 'Check in', exact: true }).click();
  await form.waitFor({ state: 'detached', timeout: 15000 });
  return panelOf(page, number);
}

// `item` is the item's id (the option's text carries a locale-formatted price).
async function charge(panel, item, quantity) {
  await panel.getByRole('button', { name: 'Charge', exact: true }).click();
  const form = panel.getByRole('form', { name: 'Charge' });
  await form.getByLabel('Item').selectOption(item);
  await form.getByLabel('Quantity').fill(String(quantity));
  await form.getByRole('button', { name: 'Add charge' }).click();
  await form.waitFor({ state: 'detached', timeout: 15000 });
}

// The next push of queued changes is held by the server until `release()`,
// and then its connection is dropped: the program sends the change again and
// hears the verdict only after the test has done what it must meanwhile.
async function holdNextPush(desk, name) {
  await desk.control('script', { method: 'POST', path: '/desk/v1/ops', exact: true, hold: name, times: 1, close: true });
  return {
    held: () => waitFor(async () => (await desk.control('state')).held.includes(name), { what: 'the push held by the server' }),
    release: () => desk.control('release', { hold: name }),
  };
}

async function openChanges(page) {
  await page.locator('aside.side button.nav[data-view=changes]').click();
  return page.getByRole('region', { name: 'Needs your attention' });
}

const inHouse = async (desk, name) => (await serverRows(desk, 'hotel_stays')).find((s) => s.guest_name === name && s.status === 'in_house');

test('a walk-in shows at once, then has a server id and a folio; minibar charges raise the balance', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    const panel = await walkIn(page, '106', 'Zoë Ålander');
    await panel.getByText('Zoë Ålander', { exact: true }).waitFor();
    await panel.locator('.head .pill', { hasText: 'Occupied' }).waitFor();
    // The board still shows ready rooms only, as it did while placing the guest.
    assert.equal(await page.locator('.tile[data-room="106"]').count(), 0);
    await page.getByRole('button', { name: /^All rooms/ }).click();
    await page.locator('.tile.occ[data-room="106"]').getByText('Zoë Ålander').waitFor();

    const stay = await waitFor(() => inHouse(desk, 'Zoë Ålander'), { what: 'the stay on the server' });
    await waitFor(async () => {
      const rows = await mirrorRows(page, 'hotel_stays', { where: [['guest_name', '=', 'Zoë Ålander']] });
      return rows.length === 1 && rows[0].id === stay.id && !String(rows[0]._rid).startsWith('local:');
    }, { what: 'the server id in the mirror' });
    assert.equal((await serverRows(desk, 'hotel_rooms')).find((r) => r.room_number === '106').status, 'occupied');
    await waitFor(async () => (await mirrorRows(page, 'hotel_folios', { where: [['stay_id', '=', stay.id]] })).length === 1, { what: 'the folio in the mirror' });

    // Two minibar items at 6.50: the balance moves from 0.00 to 13.00.
    const balance = panel.locator('[data-balance]');
    await balance.getByText(/0[.,]00/).waitFor({ timeout: 15000 });
    await charge(panel, '31', 2);
    await balance.getByText(/13[.,]00/).waitFor({ timeout: 20000 });
    const folio = (await serverRows(desk, 'hotel_folios')).find((f) => f.stay_id === stay.id);
    assert.equal(folio.balance, 13);
    assert.ok((await serverRows(desk, 'hotel_folio_lines')).some((l) => l.stay_id === stay.id && l.line_total === 13));
  } finally {
    await stop();
  }
});

test('a walk-in and a charge made while the server is away reach the new stay’s folio', async () => {
  const { desk, relay, page, stop } = await openFrontDesk({ relay: true });
  try {
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });

    const panel = await walkIn(page, '106', 'Offline Ōtani');
    await panel.getByText('Waiting to send').first().waitFor();
    await panel.locator('.head .pill', { hasText: 'Occupied' }).waitFor();
    await page.getByRole('button', { name: /^All rooms/ }).click();
    await page.locator('.tile.pending.occ[data-room="106"]').getByText('Offline Ōtani').waitFor();
    await charge(panel, '32', 1);
    // Still on this PC: the charge names the stay by its reference, waiting.
    await panel.locator('.queued', { hasText: 'Charge Laundry → room 106' }).waitFor({ timeout: 10000 });
    const outbox = await page.evaluate(() => window.__dormelux.invoke('outbox_list', {}));
    const queued = outbox.find((o) => o.action === 'folio.charge');
    assert.match(String(queued.body.stay_id), /^@ref:local:/);
    assert.equal(await inHouse(desk, 'Offline Ōtani'), undefined, 'the server has not heard yet');

    await relay.resume();
    const stay = await waitFor(() => inHouse(desk, 'Offline Ōtani'), { timeout: 60000, what: 'the stay on the server' });
    const line = await waitFor(async () => (await serverRows(desk, 'hotel_folio_lines')).find((l) => l.stay_id === stay.id && l.description === 'Laundry'), { timeout: 60000, what: 'the charge on the new folio' });
    assert.equal(line.line_total, 12);
    assert.equal((await serverRows(desk, 'hotel_folios')).find((f) => f.stay_id === stay.id).balance, 12);
    await panel.locator('[data-balance]').getByText(/12[.,]00/).waitFor({ timeout: 30000 });
  } finally {
    await stop();
  }
});

test('a check-out that leaves a balance is refused; settled, the room turns dirty with a cleaning task', async () => {
  const { desk, relay, page, stop } = await openFrontDesk({ relay: true });
  try {
    // Room 102 owes its night. The check-out is queued and its form closes;
    // the server's refusal puts the stay back and is listed on Changes.
    const checkOutUnsettled = async () => {
      await page.locator('.tile[data-room="102"]').click();
      const panel = panelOf(page, '102');
      await panel.getByRole('button', { name: 'Check out', exact: true }).click();
      const form = panel.getByRole('form', { name: 'Check out' });
      await form.getByText(/is still due\./).waitFor();
      await form.getByLabel('Issue the bill (settle folio) first').uncheck();
      await form.getByRole('button', { name: /^Check .* out$/ }).click();
      await form.waitFor({ state: 'detached', timeout: 10000 });
      return panel;
    };
    const refusalOnChanges = async () => {
      const attention = await openChanges(page);
      const item = attention.locator('.item', { hasText: 'Check-out: ' });
      await item.getByText('Settle it first', { exact: false }).waitFor({ timeout: 60000 });
      assert.ok((await serverRows(desk, 'hotel_stays')).some((s) => s.room_id === 102 && s.status === 'in_house'), 'still in house on the server');
      return item;
    };
    const panel = await checkOutUnsettled();
    await panel.getByText('Jonas Weber', { exact: true }).waitFor({ timeout: 60000 });
    await (await refusalOnChanges()).getByRole('button', { name: 'Discard' }).click();
    await page.locator('aside.side button.nav[data-view=frontdesk]').click();
    await page.locator('.hub-tabs button', { hasText: 'Rooms' }).click();

    // Queued while the server is away, the refusal comes back on Changes.
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });
    // Offline nothing answers yet: the room shows vacant until the server is back.
    await (await checkOutUnsettled()).getByText('Vacant').waitFor({ timeout: 10000 });
    await relay.resume();
    await refusalOnChanges();

    // With settle ticked the guest leaves, the room turns dirty and gets a cleaning task.
    await page.locator('aside.side button.nav[data-view=frontdesk]').click();
    await page.locator('.hub-tabs button', { hasText: 'Rooms' }).click();
    await page.locator('.tile.occ[data-room="102"]').click({ timeout: 30000 });
    const again = panelOf(page, '102');
    await again.getByRole('button', { name: 'Check out', exact: true }).click();
    await again.getByRole('form', { name: 'Check out' }).getByRole('button', { name: /^Check .* out$/ }).click();
    await again.getByText('Vacant').waitFor({ timeout: 20000 });
    await waitFor(async () => (await serverRows(desk, 'hotel_rooms')).find((r) => r.id === 102).status === 'dirty', { what: 'the room dirty on the server' });
    await again.locator('.task', { hasText: 'Clean' }).waitFor({ timeout: 30000 });
    await page.locator('.pill', { hasText: 'Dirty' }).first().waitFor();
    assert.ok((await serverRows(desk, 'hotel_room_tasks')).some((t) => t.room_id === 102 && t.kind === 'clean' && t.status === 'open'));
  } finally {
    await stop();
  }
});

test('a check-out with the bill issued leaves the balance due on the stay’s bill under Invoices', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    // Room 102: Jonas Weber owes his night.
    const stay = (await serverRows(desk, 'hotel_stays')).find((s) => s.room_id === 102 && s.status === 'in_house');
    const folio = (await serverRows(desk, 'hotel_folios')).find((f) => f.stay_id === stay.id);
    assert.equal(folio.balance, 119);
    await page.locator('.tile[data-room="102"]').click();
    const panel = panelOf(page, '102');
    await panel.getByRole('button', { name: 'Check out', exact: true }).click();
    const form = panel.getByRole('form', { name: 'Check out' });
    assert.equal(await form.getByLabel('Issue the bill (settle folio) first').isChecked(), true);
    await form.getByRole('button', { name: /^Check .* out$/ }).click();
    await panel.getByText('Vacant').waitFor({ timeout: 20000 });
    const bill = await waitFor(async () => (await serverRows(desk, 'acct_documents')).find((x) => x.id === folio.id && x.status === 'issued'), { timeout: 20000, what: 'the bill issued on the server' });
    assert.deepEqual([bill.doc_type, bill.total, bill.paid_total], ['folio', 119, 0], 'issued with what is owed, nothing marked paid');

    await page.locator('aside.side button.nav[data-view=accounting]').click();
    const entry = page.locator(`.accounting .ac-item[data-rid="${folio.id}"]`);
    await entry.waitFor({ timeout: 30000 });
    assert.match(await entry.textContent(), new RegExp(`${folio.number} · Jonas Weber`));
    await entry.locator('.pill', { hasText: 'Issued' }).waitFor();
    await entry.click();
    const detail = page.locator('.accounting .ac-detail');
    await detail.locator('h2', { hasText: `Folio ${folio.number}` }).waitFor({ timeout: 15000 });
    const owed = detail.locator('.ac-meta > div', { hasText: 'Still owed' });
    await owed.getByText(/€119[.,]00/).waitFor({ timeout: 15000 });
    await detail.getByRole('button', { name: 'Record payment' }).waitFor();
  } finally {
    await stop();
  }
});

test('a cash payment on a folio raises the expected cash of the user’s open till by its amount', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    const till = async () => (await serverRows(desk, 'tills_open')).find((t) => t.user_id === 11);
    const before = await till();
    const myTill = page.locator('.hub-kpi', { hasText: 'My till' });
    await myTill.getByText(/€412[.,]40/).waitFor({ timeout: 20000 });
    assert.equal(before.expected_cash, 412.4);

    await page.locator('.tile[data-room="102"]').click();
    const panel = panelOf(page, '102');
    await panel.getByRole('button', { name: 'Payment', exact: true }).click();
    const form = panel.getByRole('form', { name: 'Payment' });
    await form.getByLabel('Amount').fill('25.50');
    await form.getByLabel('Method').selectOption('cash');
    await form.getByRole('button', { name: 'Record payment' }).click();
    await form.waitFor({ state: 'detached', timeout: 15000 });

    await waitFor(async () => (await till()).payments === before.payments + 1, { timeout: 20000, what: 'the payment counted against the till' });
    const after = await till();
    assert.equal(Math.round((after.expected_cash - before.expected_cash) * 100), 2550);
    assert.equal(Math.round((JSON.parse(after.takings_json).cash - JSON.parse(before.takings_json).cash) * 100), 2550);
    await panel.locator('[data-balance]').getByText(/93[.,]50/).waitFor({ timeout: 30000 });
    // With the panel closed the header shows the till again, with the cash just taken.
    await panel.getByRole('button', { name: 'Close' }).click();
    await myTill.getByText(/€437[.,]90/).waitFor({ timeout: 30000 });
  } finally {
    await stop();
  }
});

test('"/", a guest’s name and Enter open the guest’s room', async () => {
  const { page, stop } = await openFrontDesk();
  try {
    await page.locator('.hub-tabs button', { hasText: 'Today' }).click();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('/');
    const find = page.getByRole('searchbox', { name: 'Find guest or room' });
    await waitFor(() => find.evaluate((el) => el === document.activeElement), { what: 'the find box focused' });
    assert.equal(await find.inputValue(), '', 'the slash is not typed');
    await page.keyboard.type('priya');
    await page.getByRole('listbox', { name: 'Matches' }).getByRole('option', { name: /Priya Nair/ }).waitFor();
    await page.keyboard.press('Enter');
    const panel = panelOf(page, '104');
    await panel.getByText('Priya Nair', { exact: true }).waitFor();
    assert.equal(await find.inputValue(), '');
  } finally {
    await stop();
  }
});

test('a check-in the server refuses, with the panel closed right after it, is on Changes and the room is vacant again', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    await desk.control('verdict', { action: 'stay.walkin', status: 'rejected', error: 'room_blocked', message: 'Room 106 is blocked for repairs.', times: 1 });
    const push = await holdNextPush(desk, 'checkin');
    const panel = await walkIn(page, '106', 'Ingrid Æsir');
    // Shown at once from the mirror, then the panel is closed before the server has answered.
    await panel.getByText('Ingrid Æsir', { exact: true }).waitFor();
    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    await push.held();
    assert.ok((await page.evaluate(() => window.__dormelux.invoke('outbox_list', {}))).some((o) => o.action === 'stay.walkin'), 'still waiting to be sent');
    await push.release();

    const attention = await openChanges(page);
    await attention.getByText('Room 106 is blocked for repairs.').waitFor({ timeout: 60000 });
    await attention.getByText('Check-in: Ingrid Æsir → room 106').waitFor();
    // What was typed is kept in the refused change, for a retry.
    const refused = (await page.evaluate(() => window.__dormelux.invoke('outbox_list', {}))).find((o) => o.action === 'stay.walkin');
    assert.equal(refused.body.guest.guest_name, 'Ingrid Æsir');

    await page.locator('aside.side button.nav[data-view=frontdesk]').click();
    await page.locator('.hub-tabs button', { hasText: 'Rooms' }).click();
    const tile = page.locator('.tile[data-room="106"]');
    await waitFor(async () => (await tile.count()) === 1 && !(await tile.evaluate((el) => el.classList.contains('occ') || el.classList.contains('pending'))), { timeout: 30000, what: 'room 106 vacant again' });
    assert.equal((await serverRows(desk, 'hotel_rooms')).find((r) => r.room_number === '106').status, 'ready');
  } finally {
    await stop();
  }
});

test('a payment the server refuses while its panel is closed during the send is on Changes', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    await desk.control('verdict', { action: 'folio.payment', status: 'rejected', error: 'too_much', message: 'The payment is more than the €119.00 owed.', times: 1 });
    const push = await holdNextPush(desk, 'payment');
    await page.locator('.tile[data-room="102"]').click();
    const panel = panelOf(page, '102');
    await panel.getByRole('button', { name: 'Payment', exact: true }).click();
    const form = panel.getByRole('form', { name: 'Payment' });
    await waitFor(() => form.getByLabel('Amount').evaluate((el) => el === document.activeElement), { what: 'the amount focused as the form opens' });
    await page.keyboard.type('500');
    await form.getByRole('button', { name: 'Record payment' }).click();
    await form.waitFor({ state: 'detached' });
    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    await push.held();
    await push.release();

    const attention = await openChanges(page);
    await attention.getByText('The payment is more than the €119.00 owed.').waitFor({ timeout: 60000 });
    await attention.getByText('(cash) — room 102', { exact: false }).waitFor();
    const stay = (await serverRows(desk, 'hotel_stays')).find((s) => s.room_id === 102 && s.status === 'in_house');
    assert.equal((await serverRows(desk, 'hotel_folios')).find((f) => f.stay_id === stay.id).balance, 119, 'nothing was paid');
  } finally {
    await stop();
  }
});

test('a booked arrival is checked in once: the next vacant room opens as itself, and New booking opens each time', async () => {
  const { desk, page, stop } = await openFrontDesk();
  try {
    await page.locator('.hub-tabs button', { hasText: 'Today' }).click();
    const arriving = page.getByRole('region', { name: 'Arriving today' });
    await arriving.locator('.hub-item', { hasText: 'Oliver Brown' }).getByRole('button', { name: 'Check in' }).click();
    const hint = page.locator('.hub-hint', { hasText: 'Pick a room for Oliver Brown' });
    await hint.waitFor();
    await page.locator('.tile[data-room="106"]').click();
    const form = page.getByRole('form', { name: /^Arrival — R-/ });
    await waitFor(() => form.getByLabel('Guest name').evaluate((el) => el === document.activeElement), { what: 'the first field focused' });
    await form.getByRole('button', { name: 'Check in booking' }).click();
    await form.waitFor({ state: 'detached', timeout: 15000 });
    await panelOf(page, '106').getByText('Oliver Brown', { exact: true }).waitFor();
    await hint.waitFor({ state: 'detached' });

    // Another ready room opens as a vacant room, not as the same booking's check-in.
    await page.getByRole('button', { name: /^All rooms/ }).click();
    await page.locator('.tile[data-room="302"]').click();
    const next = panelOf(page, '302');
    await next.getByRole('region', { name: 'Vacant' }).waitFor();
    assert.equal(await page.getByRole('form', { name: /^Arrival — / }).count(), 0);
    await waitFor(async () => (await serverRows(desk, 'hotel_stays')).some((s) => s.guest_name === 'Oliver Brown' && s.room_id === 106 && s.status === 'in_house'), { timeout: 30000, what: 'the stay on the server' });
    assert.equal((await serverRows(desk, 'hotel_stays')).filter((s) => s.guest_name === 'Oliver Brown' && s.status === 'in_house').length, 1);

    // The header's New booking opens the form again after it was closed.
    const newBooking = page.locator('.hub-acts').getByRole('button', { name: 'New booking' });
    for (let i = 0; i < 2; i++) {
      await newBooking.click();
      const booking = page.getByRole('form', { name: 'New booking' });
      await booking.waitFor();
      await booking.getByRole('button', { name: 'Cancel' }).click();
      await booking.waitFor({ state: 'detached' });
    }
  } finally {
    await stop();
  }
});

test('at 900 × 600 the header takes two rows and the room board starts above the fold', async () => {
  const { page, stop } = await openFrontDesk();
  try {
    await page.setViewportSize({ width: 900, height: 600 });
    const rows = () => page.evaluate(() => {
      const parts = [...document.querySelectorAll('.hub-title, .hub-find, .hub-acts .btn, .hub-kpi')];
      // Each part's vertical middle; parts whose middles lie within 12 px share a row.
      const middles = parts.map((el) => { const r = el.getBoundingClientRect(); return r.top + r.height / 2; }).sort((a, b) => a - b);
      const starts = middles.filter((m, i) => i === 0 || m - middles[i - 1] > 12);
      const figures = [...document.querySelectorAll('.hub-kpi')].map((el) => el.getBoundingClientRect());
      const main = document.querySelector('.hub-main').getBoundingClientRect();
      const tile = document.querySelector('.tile[data-room]').getBoundingClientRect();
      return { rows: starts.length, tileTop: tile.top, inside: figures.every((r) => r.right <= main.right + 0.5 && r.width > 40) };
    });
    await waitFor(async () => (await rows()).rows <= 2, { what: 'the header in two rows' });
    const laid = await rows();
    assert.ok(laid.inside, 'every figure inside the screen');
    assert.ok(laid.tileTop < 600, `the first tile starts at ${laid.tileTop} px`);
  } finally {
    await stop();
  }
});
