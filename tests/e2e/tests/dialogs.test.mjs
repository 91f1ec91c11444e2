// Global shortcuts stay behind an open dialog: with the "Unsent changes"
// question up, Ctrl+K neither opens the palette under it nor takes its
// focus; once the question is answered, Ctrl+K opens the palette again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coreStatus } from '../desk.mjs';
import { signedIn } from '../screen_flow.mjs';

test('Ctrl+K does nothing under the unsent-changes dialog', async () => {
  const { page, relay, stop } = await signedIn({ relay: true });
  try {
    // A change that cannot reach the server keeps the sign-out question up.
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor();
    const rooms = await page.evaluate(() => window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: { limit: 1 } }));
    const room = rooms.rows[0];
    await page.evaluate(
      ({ id, rid }) =>
        window.__dormelux.invoke('perform', {
          action: 'room.status',
          label: 'Room out of order',
          body: { room_id: id, status: 'out_of_order' },
          patches: [{ key: 'hotel_rooms', row_id: rid, values: { status: 'out_of_order' } }],
          baseRows: [],
        }),
      { id: room.id, rid: room._rid },
    );
    assert.equal((await coreStatus(page)).pending, 1);

    await page.locator('aside.side').getByRole('button', { name: 'Sign out' }).click();
    const dialog = page.getByRole('dialog', { name: 'Unsent changes' });
    await dialog.waitFor();
    const keep = dialog.getByRole('button', { name: 'Keep working' });
    // The safe choice has the focus.
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Keep working');

    // The key press is handled by the page before press() returns.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Search pages and people' });
    assert.equal(await palette.count(), 0, 'no palette under the dialog');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Keep working');
    assert.equal(await dialog.count(), 1);

    await keep.click();
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await palette.waitFor();
    assert.equal((await coreStatus(page)).pending, 1, 'the change is still waiting');
  } finally {
    await stop();
  }
});
