// Ending the program: the tray's Quit (used through a panel's tray on the
// session bus, as a desktop uses it), Ctrl+Q in the window, SIGTERM and
// SIGINT all end it with exit status 0 and its store closed (SQLite removes
// the journal only when the connection is closed), and what was written just
// before is there at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startProgram, attach, waitFor, waitForKeyboardFocus, xwindow } from '../harness.mjs';
import { startPanel, clickTrayMenuItem } from '../panel.mjs';

const invoke = (page, cmd, args = {}) =>
  page.evaluate(([c, a]) => window.__dormelux.invoke(c, a).then((v) => ({ ok: v }), (e) => ({ err: String(e) })), [cmd, args]);

const storeFile = (home) => path.join(home, 'data', 'com.dormelux.desktop', 'dormelux.db');

// Starts the program in `home`, waits for its page, and writes to the store
// (a PIN) so that its journal is in use.
async function startWithWrite(home) {
  const program = await startProgram({ home });
  const session = await attach(program);
  await session.page.locator('[data-screen=signin]').waitFor({ timeout: 20000 });
  assert.deepEqual(await invoke(session.page, 'pin_set', { pin: '2468', current: null }), { ok: null });
  assert.ok(existsSync(`${storeFile(home)}-wal`), 'the running store keeps a journal');
  return { program, session };
}

async function assertCleanExit(program, session) {
  const ended = await program.exited;
  await session.detach();
  assert.deepEqual(ended, { code: 0, signal: null }, program.stderr());
  assert.ok(existsSync(storeFile(program.dir)), 'the store is still there');
  for (const suffix of ['-wal', '-shm'])
    assert.ok(!existsSync(storeFile(program.dir) + suffix), `the store was closed (no ${suffix} left)`);
}

test('Quit in the tray menu ends the program cleanly, and the store keeps what was written', async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-quit-'));
  const tray = await startPanel();
  let program, session, again;
  try {
    ({ program, session } = await startWithWrite(home));
    // The program is the only one on this bus with a tray icon.
    const service = await waitFor(() => tray.items[0], { what: 'the tray icon to appear in the tray' });
    await waitFor(() => {
      clickTrayMenuItem(service, 'Quit');
      return true;
    }, { what: 'the tray menu' });
    await assertCleanExit(program, session);

    program = await startProgram({ home });
    again = await attach(program);
    await again.page.locator('[data-screen=lock]').waitFor({ timeout: 20000 });
    const pin = (await invoke(again.page, 'pin_status')).ok;
    assert.equal(pin.set, true, 'the PIN written before Quit is in the store');
    assert.equal(pin.locked, true);
  } finally {
    await again?.detach();
    await session?.detach();
    await program?.stop();
    await tray.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('Ctrl+Q in the window quits the same way', async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-quit-'));
  let program, session;
  try {
    ({ program, session } = await startWithWrite(home));
    const pid = program.child.pid;
    await waitFor(() => xwindow(pid, 'info').mapped === 1, { what: 'the window to show' });
    await waitForKeyboardFocus(session.page, pid);
    xwindow(pid, 'ctrl+q');
    await assertCleanExit(program, session);
  } finally {
    await session?.detach();
    await program?.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} ends the program through Quit`, async () => {
    const home = mkdtempSync(path.join(tmpdir(), 'dormelux-quit-'));
    let program, session;
    try {
      ({ program, session } = await startWithWrite(home));
      program.child.kill(signal);
      await assertCleanExit(program, session);
    } finally {
      await session?.detach();
      await program?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
}
