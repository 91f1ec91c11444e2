// The Tills screen against the demo server, on a workspace without the hotel
// and restaurant screens so Tills stands as a view of its own: the user's till
// counted short and closed shows the variance and leaves a "Short" row on the
// server; a till started and counted again does the same with its own float;
// a till started while the server is away waits on this PC and is opened
// when it returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { openBooksScreen, serverRows } from '../books_flow.mjs';

// Only the tills remain: the sidebar then offers Tills on its own.
async function tillsOnly(desk) {
  const { tables } = await desk.control('state');
  const kept = Object.fromEntries(Object.entries(tables).filter(([key]) => key.startsWith('tills_')));
  await desk.control('tables', { tables: kept });
}

const openTills = (opts = {}) => openBooksScreen({ view: 'tills', label: 'Tills', ready: '.tills .till', prepare: tillsOnly, ...opts });

async function countAndClose(page, cash) {
  const mine = page.getByRole('region', { name: 'Your till' });
  await mine.getByRole('button', { name: 'Count and close' }).click();
  const dialog = page.getByRole('dialog', { name: /^Count and close · / });
  await dialog.getByLabel('Cash counted').fill(cash);
  return dialog;
}

test('a till counted short is closed with its variance, and a new one started and closed', async () => {
  const { desk, page, stop } = await openTills();
  try {
    const screen = page.locator('.tills');
    const mine = screen.getByRole('region', { name: 'Your till' });
    await mine.getByText('€412.40').waitFor();
    await mine.getByText('Card €418.90').waitFor();
    await mine.getByText('7 payments').waitFor();

    let dialog = await countAndClose(page, '400');
    await dialog.getByText('Expected cash: €412.40 (float €150.00 + cash taken).').waitFor();
    await dialog.getByText('Cash is €12.40 short.').waitFor();
    assert.equal(await dialog.getByLabel('Card', { exact: true }).inputValue(), '418.9', 'card takings filled in');
    await dialog.getByRole('button', { name: 'Close till' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 15000 });
    await screen.getByText('Till closed. Cash is €12.40 short.').waitFor();

    await waitFor(async () => (await serverRows(desk, 'tills_shifts')).find((s) => s.id === 1300)?.status === 'closed', { timeout: 20000, what: 'the close on the server' });
    const closed = (await serverRows(desk, 'tills_shifts')).find((s) => s.id === 1300);
    assert.equal(closed.variance, -12.4);
    assert.deepEqual(JSON.parse(closed.counted_json), { cash: 400, card: 418.9, upi: 0, bank: 0 });
    assert.equal((await serverRows(desk, 'tills_open')).some((t) => t.id === 1300), false);
    const row = screen.locator('.recent tr[data-rid="1300"]');
    await row.getByText('Short €12.40').waitFor({ timeout: 20000 });
    assert.equal(await row.evaluate((tr) => tr.classList.contains('pending')), false);

    // A fresh till with its own float, counted short against it.
    const start = mine.getByRole('form', { name: 'Start a till' });
    await start.getByLabel('Opening float', { exact: true }).fill('120');
    await start.getByRole('button', { name: 'Start till' }).click();
    await screen.getByText('Till started for you.').waitFor();
    await waitFor(async () => (await serverRows(desk, 'tills_open')).some((t) => t.user_id === 11), { timeout: 20000, what: 'the new till on the server' });
    await mine.getByText('€120.00').first().waitFor({ timeout: 20000 });
    await mine.getByText('No payments yet.').waitFor({ timeout: 20000 });

    dialog = await countAndClose(page, '100');
    await dialog.getByText('Cash is €20.00 short.').waitFor();
    await dialog.getByRole('button', { name: 'Close till' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 15000 });
    const opened = (await serverRows(desk, 'tills_shifts')).filter((s) => s.id >= 5000);
    await waitFor(async () => (await serverRows(desk, 'tills_shifts')).find((s) => s.id === opened[0].id)?.status === 'closed', { timeout: 20000, what: 'the second close' });
    assert.equal((await serverRows(desk, 'tills_shifts')).find((s) => s.id === opened[0].id).variance, -20);
  } finally {
    await stop();
  }
});

test('a till started offline waits on this PC and opens on the server when it returns', async () => {
  const { desk, relay, page, stop } = await openTills({ relay: true });
  try {
    const screen = page.locator('.tills');
    const mine = screen.getByRole('region', { name: 'Your till' });
    // Close the morning till first, while connected.
    const dialog = await countAndClose(page, '412.40');
    await dialog.getByText('Balanced.').waitFor();
    await dialog.getByRole('button', { name: 'Close till' }).click();
    await screen.getByText('Till closed and balanced.').waitFor({ timeout: 15000 });
    await waitFor(async () => (await serverRows(desk, 'tills_shifts')).find((s) => s.id === 1300)?.status === 'closed', { timeout: 20000, what: 'the close on the server' });

    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });
    const start = mine.getByRole('form', { name: 'Start a till' });
    const drawer = start.getByLabel('Drawer');
    await drawer.locator('option', { hasText: 'Take over the drawer Lena Schüler closed' }).waitFor({ state: 'attached' });
    await drawer.selectOption('1291');
    await start.getByRole('button', { name: 'Start till' }).click();
    await screen.getByText('Till started for you. Saved on this PC; the server confirms it when the connection returns.').waitFor();
    await mine.getByText('Waiting to reach the server').waitFor();
    await mine.getByText('—', { exact: true }).waitFor();
    assert.equal((await serverRows(desk, 'tills_open')).some((t) => t.user_id === 11), false);

    await relay.resume();
    await waitFor(async () => (await serverRows(desk, 'tills_open')).some((t) => t.user_id === 11), { timeout: 60000, what: 'the till opened on the server' });
    const till = (await serverRows(desk, 'tills_open')).find((t) => t.user_id === 11);
    assert.equal(till.opening_float, 240, 'the drawer counted cash is the float');
    await mine.getByText('Waiting to reach the server').waitFor({ state: 'detached', timeout: 30000 });
    await mine.getByText('€240.00').first().waitFor();
  } finally {
    await stop();
  }
});
