// Signing in to the demo desk server in the real program: the page's form
// goes through the bridge to the core, the mirror fills with the demo hotel,
// the sidebar offers what those tables allow, and moving between screens
// keeps the one application store (same session, same data, no reload).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attach, startProgram, waitFor } from '../harness.mjs';
import { fillSignIn, forgetStoredSession, sidebarLabels, startDesk, coreStatus, untilOnline } from '../desk.mjs';
import { atSignIn } from '../screen_flow.mjs';

// The demo mirrors the hotel and restaurant tables, wake-up calls, tills and
// the telephone lists; wake-ups and tills then live inside Front desk.
const DEMO_SIDEBAR = ['Home', 'Front desk', 'Restaurant', 'Accounting', 'Stock', 'Calls', 'Meetings', 'Voicemail', 'Contacts', 'Colleagues', 'Recordings', 'Extensions', 'TV display control', 'Changes', 'Settings'];

test('signing in to the demo server fills the sidebar, and switching screens keeps the store', async () => {
  const { desk, page, stop } = await atSignIn();
  try {
    await fillSignIn(page, { server: desk.url });

    await untilOnline(page);
    await waitFor(async () => (await sidebarLabels(page)).length > 0, { what: 'the sidebar' });
    assert.deepEqual(await sidebarLabels(page), DEMO_SIDEBAR);
    const side = page.locator('aside.side');
    await side.getByText('Up to date', { exact: true }).waitFor();
    // The user card shows what the bootstrap says of the user.
    const boot = await page.evaluate(() => window.__dormelux.invoke('get_bootstrap', {}));
    const userName = boot.user?.display_name ?? '';
    assert.equal(await side.locator('.user b').textContent(), userName);
    assert.match(await side.locator('.user small').textContent(), /· Hotel Aurora$/);

    // The mirror holds the demo's rows, read back through the bridge.
    const rooms = await page.evaluate(() => window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: {} }));
    assert.equal(rooms.ready, true);
    assert.equal(rooms.total, 18, 'three floors of six rooms');
    const status = await coreStatus(page);
    assert.equal(status.server, desk.url);
    assert.equal(status.pending, 0);

    // A mark on the page's global object survives only if no screen change
    // reloads the page; the store's values must be the same on each screen.
    await page.evaluate(() => (window.__flowMark = 'kept'));
    const visits = [
      ['changes', 'Changes', () => page.getByRole('region', { name: 'Waiting to send' }).getByText('All caught up').waitFor()],
      ['settings', 'Settings', () => page.locator('.settings code.link-text').getByText(desk.url, { exact: false }).waitFor()],
      ['frontdesk', 'Front desk', () => page.locator('.page[data-view=frontdesk]').waitFor()],
      ['restaurant', 'Restaurant', () => page.locator('.page[data-view=restaurant]').waitFor()],
      ['home', 'Home', () => page.locator('.page[data-view=home]').waitFor()],
    ];
    for (const [view, label, shown] of visits) {
      await side.locator(`button.nav[data-view=${view}]`).click();
      await page.locator(`.page[data-view=${view}]`).waitFor();
      await shown();
      assert.equal(await side.locator('button.nav[aria-current=page] .label').textContent(), label);
      assert.deepEqual(await sidebarLabels(page), DEMO_SIDEBAR, `the sidebar on ${label}`);
      assert.equal(await side.locator('.user b').textContent(), userName, `the user card on ${label}`);
      assert.match(await side.locator('.user small').textContent(), /· Hotel Aurora$/);
      await side.getByText('Up to date', { exact: true }).waitFor();
    }
    assert.equal(await page.evaluate(() => window.__flowMark), 'kept', 'no screen change reloaded the page');
    assert.equal(page.url(), 'dormelux://localhost/');
    assert.equal((await coreStatus(page)).state, 'online');

    // Only one sign-in reached the server: screens read the store, they do not sign in again.
    const { requests } = await desk.control('log');
    assert.equal(requests.filter((r) => r.method === 'POST' && r.path === '/desk/v1/login').length, 1);
  } finally {
    await stop();
  }
});

// A server that answers plain http only and a user with two workspaces: the
// plain-http question is asked once, and the workspace chosen after "Sign in
// anyway" signs in to the confirmed http:// address with that workspace.
test('a plain-http sign-in keeps its confirmed address through the workspace choice', async () => {
  // The test server's own users (not the demo's): one of them has two workspaces.
  const desk = await startDesk({ demo: false });
  forgetStoredSession();
  const program = await startProgram();
  const session = await attach(program).catch(async (err) => {
    await program.stop();
    await desk.stop();
    throw err;
  });
  const { page } = session;
  try {
    await page.locator('[data-screen=signin] input[name=server]').waitFor();
    const typed = `127.0.0.1:${desk.port}`;
    await fillSignIn(page, { server: typed, email: 'multi@example.test', password: 'secret' });
    const insecure = page.getByRole('group', { name: 'Connection not secure' });
    await insecure.waitFor();
    await insecure.getByRole('button', { name: 'Sign in anyway' }).click();

    const choice = page.getByRole('group', { name: 'Which workspace?' });
    await choice.waitFor();
    await choice.getByRole('button', { name: 'south — South House' }).click();
    await untilOnline(page);
    assert.equal(await insecure.count(), 0, 'the question was not asked again');

    const status = await coreStatus(page);
    assert.equal(status.server, `http://${typed}`);
    const { requests } = await desk.control('log');
    const logins = requests.filter((r) => r.method === 'POST' && r.path === '/desk/v1/login');
    assert.deepEqual(
      logins.map((r) => [r.scheme, JSON.parse(r.body).domain ?? null]),
      [
        ['http', null],
        ['http', 'south'],
      ],
    );
  } finally {
    forgetStoredSession();
    await session.detach();
    await program.stop();
    await desk.stop();
  }
});
