// The screen lock in the real program: a PIN set on the Settings screen,
// "Lock now" covering the shell (and the core refusing data while locked),
// a wrong PIN counted, the right one on the keypad unlocking back to where
// the user was; and a restart of the program opening locked, since closing
// it must not be a way around the PIN. Five wrong PINs leave only the
// account's password, and signing in with it takes the lock off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { coreStatus, signInByCommand, DEMO_EMAIL, DEMO_PASSWORD } from '../desk.mjs';
import { atSignIn } from '../screen_flow.mjs';

const invoke = (page, cmd, args = {}) =>
  page.evaluate(([c, a]) => window.__dormelux.invoke(c, a).then((v) => ({ ok: v }), (e) => ({ err: String(e) })), [cmd, args]);

test('setting a PIN, locking and unlocking', async () => {
  const { desk, page, restart, stop } = await atSignIn();
  try {
    await signInByCommand(page, desk.url);

    const side = page.locator('aside.side');
    await side.locator('button.nav[data-view=settings]').click();
    const lock = page.getByRole('region', { name: 'Screen lock' });
    await lock.waitFor();
    assert.equal(await lock.getByRole('button', { name: 'Lock now' }).count(), 0, 'no lock without a PIN');

    // Two different PINs are refused by the form; the core holds no PIN.
    await lock.locator('input[name=pin]').fill('2468');
    await lock.locator('input[name=again]').fill('2469');
    await lock.getByRole('button', { name: 'Set PIN' }).click();
    await lock.getByRole('alert').getByText('The two PINs are different.').waitFor();
    assert.equal((await invoke(page, 'pin_status')).ok.set, false);

    await lock.locator('input[name=again]').fill('2468');
    await lock.getByRole('button', { name: 'Set PIN' }).click();
    await lock.getByRole('status').getByText('PIN set. Dormelux locks after 5 minutes without use.').waitFor();
    const set = (await invoke(page, 'pin_status')).ok;
    assert.equal(set.set, true);
    assert.equal(set.locked, false);

    await lock.getByRole('button', { name: 'Lock now' }).click();
    const cover = page.locator('[data-screen=lock]');
    await cover.waitFor();
    await cover.getByText('Dormelux is locked. Enter your PIN.').waitFor();
    const boot = (await invoke(page, 'get_bootstrap')).ok;
    assert.equal((await cover.locator('h1').textContent()).trim(), boot.user?.display_name || 'Locked');
    assert.equal(await page.locator('.shell').getAttribute('inert'), '', 'the shell is out of reach');
    assert.deepEqual(await invoke(page, 'query', { key: 'hotel_rooms', spec: {} }), { err: 'locked' });

    // A wrong PIN is counted and said so.
    const field = cover.getByLabel('PIN', { exact: true });
    await field.fill('1357');
    await cover.getByRole('button', { name: 'Unlock' }).click();
    await cover
      .getByRole('alert')
      .getByText('That PIN is not right. 4 tries left, then your password is needed.')
      .waitFor();
    assert.equal(await field.inputValue(), '');
    assert.equal((await invoke(page, 'pin_status')).ok.locked, true);

    // The right PIN on the keypad unlocks, back on the same screen.
    for (const digit of '2468') await cover.getByRole('button', { name: digit, exact: true }).click();
    await cover.getByRole('button', { name: 'Unlock' }).click();
    await cover.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.shell').getAttribute('inert'), null);
    await page.locator('.page[data-view=settings]').waitFor();
    const after = (await invoke(page, 'pin_status')).ok;
    assert.equal(after.locked, false);
    assert.equal(after.set, true);
    const rooms = await invoke(page, 'query', { key: 'hotel_rooms', spec: {} });
    assert.equal(rooms.ok?.total, 18, 'data is readable again');
    assert.equal((await coreStatus(page)).state, 'online', 'the session went on under the lock');

    // The next start opens locked, before any data can be read.
    const again = await restart();
    const cover2 = again.locator('[data-screen=lock]');
    await cover2.waitFor();
    assert.equal((await invoke(again, 'pin_status')).ok.locked, true);
    assert.deepEqual(await invoke(again, 'query', { key: 'hotel_rooms', spec: {} }), { err: 'locked' });
    await cover2.getByLabel('PIN', { exact: true }).fill('2468');
    await cover2.getByRole('button', { name: 'Unlock' }).click();
    await cover2.waitFor({ state: 'detached' });
    assert.equal((await invoke(again, 'query', { key: 'hotel_rooms', spec: {} })).ok?.total, 18);
  } finally {
    await stop();
  }
});

test('five wrong PINs need the password, and signing in with it unlocks', async () => {
  const { desk, page, stop } = await atSignIn();
  try {
    await signInByCommand(page, desk.url);
    assert.deepEqual(await invoke(page, 'pin_set', { pin: '8080', current: null }), { ok: null });

    // The sidebar's own Lock button, shown once a PIN is set.
    await page.locator('aside.side').getByRole('button', { name: 'Lock', exact: true }).click();
    const cover = page.locator('[data-screen=lock]');
    await cover.waitFor();
    const field = cover.getByLabel('PIN', { exact: true });
    for (const left of [4, 3, 2, 1]) {
      await field.fill('1111');
      await cover.getByRole('button', { name: 'Unlock' }).click();
      const tries = left === 1 ? 'try' : 'tries';
      await cover
        .getByRole('alert')
        .getByText(`That PIN is not right. ${left} ${tries} left, then your password is needed.`)
        .waitFor();
    }
    await field.fill('1111');
    await cover.getByRole('button', { name: 'Unlock' }).click();
    await cover
      .getByText('Too many wrong PINs. Sign in with your password to unlock — this needs a connection to the server.')
      .waitFor();
    // Now even the right PIN is refused by the core.
    assert.deepEqual(await invoke(page, 'pin_unlock', { pin: '8080' }), { err: 'too_many' });
    assert.deepEqual(await invoke(page, 'query', { key: 'hotel_rooms', spec: {} }), { err: 'locked' });

    // The sign-in under the lock comes filled with the last server and e-mail.
    const server = cover.locator('input[name=server]');
    await waitFor(async () => (await server.inputValue()) === desk.url, { what: 'the server address filled in' });
    assert.equal(await cover.locator('input[name=username]').inputValue(), DEMO_EMAIL);
    await cover.locator('input[name=password]').fill(DEMO_PASSWORD);
    await cover.getByRole('button', { name: 'Sign in', exact: true }).click();
    await cover.waitFor({ state: 'detached' });

    const after = (await invoke(page, 'pin_status')).ok;
    assert.equal(after.locked, false);
    assert.equal(after.fails, 0);
    assert.equal(after.set, true, 'the same account keeps its PIN');
    assert.equal((await invoke(page, 'query', { key: 'hotel_rooms', spec: {} })).ok?.total, 18, 'the mirror was kept');
    await waitFor(async () => (await coreStatus(page)).state === 'online', { what: 'online again' });
  } finally {
    await stop();
  }
});
