// TV display control against the demo server: a board needs a password of
// four or more characters and, once created, gets its id and screen link
// from the server; a move that does not fit is refused on this PC and sends
// nothing, one that fits moves the widget on the server; a new screen link
// changes the board's secret token; offline the boards stay but nothing can
// be changed; a board's dialog renames the board it was opened for while
// the list changes under it, and at 900 × 600 the board's name stays clear
// of the theme list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, outboxActions, serverRows, signedIn } from '../screen_flow.mjs';

const TV = { label: 'TV display control', key: 'tv' };

test('create a board, move a widget, make a new screen link', async () => {
  const { desk, page, stop } = await signedIn({ view: TV });
  try {
    const screen = page.locator('.tv');
    const entry = (name) => screen.locator('aside button.entry', { hasText: name });
    await entry('Lobby screen').waitFor({ timeout: 20000 });

    // "abc" is refused here; "abcd" creates the board.
    await screen.getByRole('button', { name: 'New', exact: true }).click();
    const dlg = page.getByRole('dialog', { name: 'New TV board' });
    await dlg.getByLabel('Name').fill('Bar – Terrasse');
    await dlg.getByLabel('Access password (4+ characters)').fill('abc');
    await dlg.getByRole('button', { name: 'Create board' }).click();
    await dlg.getByRole('alert').getByText('The access password must be at least 4 characters.').waitFor();
    assert.ok(!(await outboxActions(page)).includes('display.create'), 'nothing was sent');
    await dlg.getByLabel('Access password (4+ characters)').fill('abcd');
    await dlg.getByRole('button', { name: 'Create board' }).click();
    await dlg.waitFor({ state: 'detached', timeout: 20000 });
    await screen.getByText('Board created. Add widgets by clicking an empty cell.').waitFor({ timeout: 20000 });

    const made = await waitFor(async () => (await serverRows(desk, 'tv_displays')).find((b) => b.name === 'Bar – Terrasse'), { what: 'the board on the server' });
    assert.equal(made.has_password, 1);
    assert.match(made.share_token, /^[0-9a-f]{24}$/);
    await waitFor(async () => (await mirrorRows(page, 'tv_displays', { where: [['name', '=', 'Bar – Terrasse']] }))[0]?.id === made.id, { what: 'the id in the mirror' });
    await entry('Bar – Terrasse').click();
    await screen.locator('.link', { hasText: `/tv/${made.share_token}` }).waitFor({ timeout: 20000 });
    assert.equal(await entry('Bar – Terrasse').getByText('waiting to send').count(), 0);

    // On the lobby (3 × 4): the 2 × 1 weather widget cannot go to the last column.
    await entry('Lobby screen').click();
    await screen.locator('.tile', { hasText: 'Lisboa' }).click();
    const panel = screen.getByRole('region', { name: 'Widget' });
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    await screen.getByText('Click an empty cell to move Weather there.').waitFor();
    await screen.getByRole('button', { name: 'Move here, row 1, column 4' }).click();
    await screen.getByRole('alert').getByText('It does not fit there — the widget is bigger than the free space.').waitFor();
    assert.ok(!(await outboxActions(page)).includes('widget.move'), 'the refused move was not sent');
    assert.deepEqual((({ row, col }) => ({ row, col }))((await serverRows(desk, 'tv_elements')).find((e) => e.id === 72)), { row: 0, col: 1 });

    // Row 3, column 3 has room for it.
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    await screen.getByRole('button', { name: 'Move here, row 3, column 3' }).click();
    await waitFor(async () => {
      const e = (await serverRows(desk, 'tv_elements')).find((x) => x.id === 72);
      return e.row === 2 && e.col === 2;
    }, { what: 'the move on the server' });

    // A new screen link replaces the token.
    const before = (await serverRows(desk, 'tv_displays')).find((b) => b.id === 61).share_token;
    await screen.getByRole('button', { name: 'New link' }).click();
    const rotate = page.getByRole('dialog', { name: 'Make a new screen link?' });
    await rotate.getByRole('button', { name: 'Make new link' }).click();
    await rotate.waitFor({ state: 'detached', timeout: 20000 });
    await screen.getByText('New link made. The old link no longer shows this board.').waitFor();
    const after = (await serverRows(desk, 'tv_displays')).find((b) => b.id === 61).share_token;
    assert.notEqual(after, before);
    await screen.locator('.link', { hasText: `/tv/${after}` }).waitFor({ timeout: 20000 });
  } finally {
    await stop();
  }
});

test('offline the boards stay readable and their changes are disabled', async () => {
  const { relay, page, stop } = await signedIn({ view: TV, relay: true });
  try {
    const screen = page.locator('.tv');
    // The first board by name is shown first; the lobby is chosen.
    await screen.locator('aside button.entry', { hasText: 'Lobby screen' }).click({ timeout: 20000 });
    await screen.locator('.tile', { hasText: 'Lisboa' }).waitFor({ timeout: 20000 });
    await relay.pause();
    await screen.getByText('Not connected. Boards live on the server, so changes wait for the connection.').waitFor({ timeout: 60000 });
    assert.equal(await screen.getByRole('button', { name: 'New', exact: true }).isDisabled(), true);
    assert.equal(await screen.getByRole('button', { name: 'Name, password & grid' }).isDisabled(), true);
    assert.equal(await screen.getByRole('button', { name: 'Clear' }).isDisabled(), true);
    assert.equal(await screen.getByRole('button', { name: /^Add a widget at/ }).first().isDisabled(), true);
    await screen.locator('.tile', { hasText: 'Lisboa' }).waitFor();
    await relay.resume();
    await waitFor(async () => !(await screen.getByRole('button', { name: 'New', exact: true }).isDisabled()), { what: 'changes allowed again' });
  } finally {
    await stop();
  }
});

test('the settings dialog renames the board it was opened for, while a board made on the server moves the list', async () => {
  const { desk, page, stop } = await signedIn({ view: TV });
  try {
    const screen = page.locator('.tv');
    const entry = (name) => screen.locator('aside button.entry', { hasText: name });
    // The first board by name is shown: the kitchen's.
    await screen.locator('.editor h2', { hasText: 'Küche – Bestellungen' }).waitFor({ timeout: 20000 });
    const rename = async (name) => {
      const dlg = page.getByRole('dialog', { name: 'Board settings' });
      await dlg.getByLabel('Name').fill(name);
      await dlg.getByRole('button', { name: 'Save', exact: true }).click();
      await dlg.waitFor({ state: 'detached', timeout: 20000 });
      await screen.getByText('Saved.', { exact: true }).waitFor({ timeout: 20000 });
    };
    await screen.getByRole('button', { name: 'Name, password & grid' }).click();
    await rename('Kitchen orders');
    await waitFor(async () => (await serverRows(desk, 'tv_displays')).find((b) => b.id === 62).name === 'Kitchen orders', { what: 'the first rename on the server' });

    // Opened for the kitchen's board; meanwhile a board that sorts first arrives.
    await screen.getByRole('button', { name: 'Name, password & grid' }).click();
    const dlg = page.getByRole('dialog', { name: 'Board settings' });
    assert.equal(await dlg.getByLabel('Name').inputValue(), 'Kitchen orders');
    const { tables } = await desk.control('state');
    const columns = tables.tv_displays.columns;
    const made = { id: 90, name: 'Aperitivo bar', rows: 2, cols: 2, theme: 'corporate', widgets: 0, has_password: 1, share_token: 'a1b2c3d4e5f6a1b2c3d4e5f6' };
    await desk.control('rows', { key: 'tv_displays', upsert: [columns.map((c) => made[c] ?? null)] });
    await entry('Aperitivo bar').waitFor({ timeout: 30000 });
    await rename('Kitchen pass');
    await waitFor(async () => (await serverRows(desk, 'tv_displays')).find((b) => b.id === 62).name === 'Kitchen pass', { what: 'the second rename on the server' });
    assert.equal((await serverRows(desk, 'tv_displays')).find((b) => b.id === 90).name, 'Aperitivo bar');
    await screen.locator('.editor h2', { hasText: 'Kitchen pass' }).waitFor();

    // At 900 × 600 a long name wraps clear of the theme list.
    await page.setViewportSize({ width: 900, height: 600 });
    await screen.getByRole('button', { name: 'Name, password & grid' }).click();
    await rename('Kitchen pass and the long counter by the terrace doors');
    await screen.locator('.editor h2', { hasText: 'terrace doors' }).waitFor({ timeout: 20000 });
    const apart = await waitFor(async () => {
      const [title, themes] = await Promise.all([screen.locator('.editor h2').boundingBox(), screen.getByRole('combobox', { name: 'Theme' }).boundingBox()]);
      const overlap = title.x < themes.x + themes.width && themes.x < title.x + title.width && title.y < themes.y + themes.height && themes.y < title.y + title.height;
      return overlap ? null : { title, themes };
    }, { what: 'the title clear of the theme list' });
    assert.ok(apart.title.x + apart.title.width <= 900, 'the title stays in the window');

    // Open on this PC says what it did.
    await screen.getByRole('button', { name: 'Open on this PC' }).click();
    await screen.getByText('The screen link is open in your browser.').waitFor({ timeout: 20000 });
  } finally {
    await stop();
  }
});
