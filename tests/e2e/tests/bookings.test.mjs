// Bookings and ID scans against the demo server. Bookings is a tab of the
// Front desk: its flow runs where the Front desk is built and says it is
// skipped otherwise. A booking made while the server is away shows at once
// as "(pending)", then its "R-…" reference and total once the server has it;
// a cancel with an empty reason changes nothing; Arrive leads to the
// check-in form with the booking filled in, and the stay carries the
// booking. An ID scan attached to a stay comes back byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { waitFor } from '../harness.mjs';
import { mirrorRows, serverRows, signedIn } from '../screen_flow.mjs';

// A small real PNG: a white card on grey, made here rather than committed.
function png(width, height) {
  const crc = (buf) => {
    let c = ~0;
    for (const b of buf) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const card = x > width / 4 && x < (3 * width) / 4 && y > height / 4 && y < (3 * height) / 4;
      raw.fill(card ? 240 : 110, y * (width * 3 + 1) + 1 + x * 3, y * (width * 3 + 1) + 4 + x * 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

test('an ID scan attached to a stay is served back as it was sent', async () => {
  const { desk, page, stop } = await signedIn();
  try {
    const bytes = png(64, 40);
    const queued = await page.evaluate((data) => window.__dormelux.invoke('perform', {
      action: 'stay.id_scan',
      body: { stay_id: 503, name: 'passport-luca.png', data },
      label: 'ID scan: Luca Moretti (room 105)',
      patches: [{ key: 'hotel_stays', row_id: '503', values: { id_doc_name: 'passport-luca.png', id_doc_size: 0 } }],
      baseRows: [],
    }), bytes.toString('base64'));
    assert.ok(queued);
    await waitFor(async () => (await serverRows(desk, 'hotel_stays')).find((s) => s.id === 503).id_doc_size === bytes.length, { what: 'the scan on the server' });
    await waitFor(async () => (await mirrorRows(page, 'hotel_stays', { where: [['id', '=', 503]] }))[0]?.id_doc_size === bytes.length, { what: 'the scan in the mirror' });
    const back = await page.evaluate(async () => Array.from(new Uint8Array(await window.__dormelux.invoke('media_get', { kind: 'iddoc', id: 503 }))));
    assert.ok(Buffer.from(back).equals(bytes), 'the same bytes come back');
    const none = await page.evaluate(() => window.__dormelux.invoke('media_get', { kind: 'iddoc', id: 504 }).then(() => '', (e) => String(e)));
    assert.equal(none, 'This is no longer on the server.');
  } finally {
    await stop();
  }
});

test('book, cancel and arrive from the Front desk', async (t) => {
  const { desk, relay, page, stop } = await signedIn({ relay: true });
  try {
    await page.locator('aside.side button.nav[data-view=frontdesk]').click();
    const placeholder = page.locator('[data-screen-placeholder]');
    const tab = page.getByRole('tab', { name: 'Bookings' }).or(page.getByRole('button', { name: 'Bookings', exact: true }));
    await waitFor(async () => (await placeholder.count()) > 0 || (await tab.count()) > 0, { what: 'the Front desk or its placeholder' });
    if (await placeholder.count()) {
      t.skip('the Front desk is not part of this build');
      return;
    }
    await tab.first().click();
    const bk = page.locator('.bk');
    await bk.locator('.item').first().waitFor({ timeout: 20000 });

    // Offline: shown at once as "(pending)", waiting, without actions.
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 60000 });
    await bk.getByRole('button', { name: 'New booking' }).click();
    const form = bk.getByRole('form', { name: 'New booking' });
    await form.getByText('The price and availability are decided by the server when the connection returns.').waitFor();
    await form.getByLabel('Guest name').fill('Zoë Brandt');
    await form.getByLabel('Room type').selectOption({ label: 'Double room' });
    await form.getByRole('button', { name: 'Book' }).click();
    await form.waitFor({ state: 'detached', timeout: 10000 });
    const mine = bk.locator('.item', { hasText: 'Zoë Brandt' });
    await mine.getByText('(pending)', { exact: false }).waitFor({ timeout: 10000 });
    await mine.getByText('waiting to send').waitFor();
    assert.equal(await mine.getByRole('button', { name: 'Arrive' }).count(), 0);
    await relay.resume();
    const made = await waitFor(async () => (await serverRows(desk, 'hotel_reservations')).find((r) => r.guest_name === 'Zoë Brandt'), { timeout: 60000, what: 'the booking on the server' });
    await mine.getByText(made.reference, { exact: false }).waitFor({ timeout: 30000 });
    await mine.getByText('119.00', { exact: false }).waitFor();

    // Cancel with an empty reason: nothing changes.
    const grace = bk.locator('.item', { hasText: 'Grace Kim' });
    // The reason is asked through the web view's own prompt, a window of the
    // program that the DevTools protocol does not reach: answer it empty here.
    await page.evaluate(() => { window.prompt = () => ''; });
    await grace.getByRole('button', { name: 'Cancel' }).click();
    await grace.getByText('hold').waitFor();
    assert.equal((await serverRows(desk, 'hotel_reservations')).find((r) => r.guest_name === 'Grace Kim').status, 'hold');

    // Arrive: pick a ready room, the check-in form has the booking.
    await bk.locator('.item', { hasText: 'Oliver Brown' }).getByRole('button', { name: 'Arrive' }).click();
    await page.locator('[data-room]', { hasText: '106' }).first().click();
    const checkin = page.getByRole('heading', { name: /^Arrival — R-/ });
    await checkin.waitFor({ timeout: 20000 });
    assert.equal(await page.getByLabel('Guest name').inputValue(), 'Oliver Brown');
    await page.getByRole('button', { name: 'Check in booking' }).click();
    await waitFor(async () => (await serverRows(desk, 'hotel_stays')).find((s) => s.guest_name === 'Oliver Brown' && s.reservation_id === 800), { timeout: 60000, what: 'the stay with its booking' });
  } finally {
    await stop();
  }
});
