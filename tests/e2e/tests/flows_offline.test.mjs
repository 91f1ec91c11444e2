// The demo desk server over HTTPS with a certificate this test made: the
// sign-in asks whether to trust it (showing the fingerprint the server really
// presents), trusting it signs in, and a change made while the server is away
// waits on the Changes screen, survives a retry that cannot reach the server,
// and is sent once the server is back; a change queued while the server is
// away also outlives a restart of the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { makeCertificate, fillSignIn, signInByCommand, sidebarLabels, coreStatus, untilOnline } from '../desk.mjs';
import { atSignIn } from '../screen_flow.mjs';

const pairs = (hex) => hex.match(/.{2}/g).join(':');

test('trusting a test certificate signs in; a change made with the server away is sent when it returns', async () => {
  const cert = makeCertificate('127.0.0.1');
  const { desk, relay, server, page, stop } = await atSignIn({ cert, relay: true });
  try {
    await fillSignIn(page, { server });

    // The question names the host and shows the fingerprint of the
    // certificate the server presents, and nothing was posted before trust.
    const question = page.locator('.question.cert');
    await question.waitFor();
    assert.equal((await question.locator('.fingerprint').textContent()).trim(), pairs(cert.fingerprint));
    assert.equal((await coreStatus(page)).state, 'signed_out');
    let { requests } = await desk.control('log');
    assert.equal(requests.filter((r) => r.path === '/desk/v1/login').length, 0, 'no credentials before the trust');

    await question.getByRole('button', { name: 'Trust 127.0.0.1 and sign in' }).click();
    await untilOnline(page);
    await waitFor(async () => (await sidebarLabels(page)).includes('Front desk'), { what: 'the sidebar' });
    assert.equal((await coreStatus(page)).server, server);
    ({ requests } = await desk.control('log'));
    const logins = requests.filter((r) => r.method === 'POST' && r.path === '/desk/v1/login');
    assert.equal(logins.length, 1);
    assert.equal(logins[0].scheme, 'https', 'the password went over TLS');

    const side = page.locator('aside.side');
    await side.locator('button.nav[data-view=changes]').click();
    const waiting = page.getByRole('region', { name: 'Waiting to send' });
    await waiting.getByText('All caught up').waitFor();

    // A room nobody is staying in, set out of order.
    const ready = await page.evaluate(() =>
      window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: { where: [['status', '=', 'ready']], limit: 1 } }),
    );
    assert.equal(ready.rows.length, 1);
    const room = ready.rows[0];
    const spec = { where: [['id', '=', room.id]] };

    // The server goes away.
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor();
    assert.match((await coreStatus(page)).state, /^(offline|error)$/);

    const label = `Room ${room.room_number} out of order`;
    const opUuid = await page.evaluate(
      ({ id, rid, label }) =>
        window.__dormelux.invoke('perform', {
          action: 'room.status',
          label,
          body: { room_id: id, status: 'out_of_order' },
          patches: [{ key: 'hotel_rooms', row_id: rid, values: { status: 'out_of_order' } }],
          baseRows: [],
        }),
      { id: room.id, rid: room._rid, label },
    );
    assert.match(opUuid, /^[0-9a-f-]{36}$/);

    const card = waiting.locator('.card.item', { hasText: label });
    await card.waitFor();
    assert.equal((await card.locator('.state').textContent()).trim(), 'Offline — queued');
    await side.locator('button.nav[data-view=changes] .count').getByText('1', { exact: true }).waitFor();
    await page.getByText('1 change will be sent when the connection is back.').waitFor();
    const local = await page.evaluate((s) => window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: s }), spec);
    assert.equal(local.rows[0].status, 'out_of_order', 'the mirror shows the change at once');

    // A retry that cannot reach the server keeps the change queued.
    await page.getByRole('button', { name: 'Retry' }).click();
    await new Promise((r) => setTimeout(r, 1500));
    await card.waitFor();
    assert.equal((await coreStatus(page)).pending, 1);
    ({ requests } = await desk.control('log'));
    assert.equal(requests.filter((r) => r.path === '/desk/v1/ops').length, 0, 'nothing reached the server');

    // The server is back: the change goes out once and the list empties.
    await relay.resume();
    await page.getByRole('button', { name: 'Retry' }).click();
    await waiting.getByText('All caught up').waitFor();
    await waitFor(async () => (await coreStatus(page)).state === 'online', { what: 'online again' });
    assert.equal((await coreStatus(page)).pending, 0);
    assert.equal(await side.locator('button.nav[data-view=changes] .count').count(), 0);
    assert.equal(await page.getByRole('region', { name: 'Needs your attention' }).count(), 0);

    const sent = await opsSent(desk, opUuid);
    assert.ok(sent.length >= 1, 'the queued change reached the server');
    assert.deepEqual(sent[0].body, { room_id: room.id, status: 'out_of_order' });
    assert.equal(await serverRoomStatus(desk, room.id), 'out_of_order', 'the server applied it');
    await waitFor(
      async () => {
        const after = await page.evaluate((s) => window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: s }), spec);
        return after.rows[0].status === 'out_of_order' && !after.rows[0]._pending;
      },
      { what: 'the server row back in the mirror' },
    );
  } finally {
    await stop();
    cert.remove();
  }
});

// What the server applied of an action, by its op_uuid, from its request log.
async function opsSent(desk, opUuid) {
  const { requests } = await desk.control('log');
  return requests
    .filter((r) => r.method === 'POST' && r.path === '/desk/v1/ops')
    .flatMap((r) => JSON.parse(r.body).ops)
    .filter((op) => op.op_uuid === opUuid);
}

async function serverRoomStatus(desk, id) {
  const t = (await desk.control('state')).tables.hotel_rooms;
  return t.rows.find((r) => r[t.columns.indexOf('id')] === id)[t.columns.indexOf('status')];
}

test('a change queued with the server away outlives a restart of the program', async () => {
  const run = await atSignIn({ relay: true });
  const { desk, relay } = run;
  let page = run.page;
  try {
    await signInByCommand(page, run.server);

    await relay.pause();
    await waitFor(async () => /^(offline|error)$/.test((await coreStatus(page)).state), {
      what: 'the program to notice the server is gone',
    });
    const ready = await page.evaluate(() =>
      window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: { where: [['status', '=', 'ready']], limit: 1 } }),
    );
    const room = ready.rows[0];
    const label = `Room ${room.room_number} dirty`;
    const opUuid = await page.evaluate(
      ({ id, rid, label }) =>
        window.__dormelux.invoke('perform', {
          action: 'room.status',
          label,
          body: { room_id: id, status: 'dirty' },
          patches: [{ key: 'hotel_rooms', row_id: rid, values: { status: 'dirty' } }],
          baseRows: [],
        }),
      { id: room.id, rid: room._rid, label },
    );
    assert.equal((await coreStatus(page)).pending, 1);

    // Closed and started again while the server is still away.
    page = await run.restart();
    const side = page.locator('aside.side');
    await side.locator('button.nav[data-view=changes]').click();
    const card = page.getByRole('region', { name: 'Waiting to send' }).locator('.card.item', { hasText: label });
    await card.waitFor();
    await page.getByText('Not connected', { exact: true }).waitFor();
    assert.equal((await card.locator('.state').textContent()).trim(), 'Offline — queued');
    assert.equal((await coreStatus(page)).pending, 1);
    assert.equal((await opsSent(desk, opUuid)).length, 0);

    // The program may reconnect and send by itself before Retry is pressed:
    // Retry only hurries it along while the change still waits.
    await relay.resume();
    const caughtUp = page.getByRole('region', { name: 'Waiting to send' }).getByText('All caught up');
    await waitFor(
      async () => {
        if (await caughtUp.count()) return true;
        await page.getByRole('button', { name: 'Retry' }).first().click({ timeout: 2000 }).catch(() => {});
        return false;
      },
      { what: 'the queued change to be sent' },
    );
    const sent = await opsSent(desk, opUuid);
    assert.ok(sent.length >= 1);
    assert.deepEqual(sent[0].body, { room_id: room.id, status: 'dirty' });
    assert.equal(await serverRoomStatus(desk, room.id), 'dirty');
    assert.equal((await coreStatus(page)).pending, 0);
  } finally {
    await run.stop();
  }
});
