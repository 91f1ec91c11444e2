// Start-up of the real program when the credential store cannot be read:
// it must stop with the store's error, shown on standard error and in a
// message window that stays until it is closed, and leave the encrypted
// store as it was, so the next start opens it with the same key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startProgram, attach, waitFor, xwindow, exitWithin } from '../harness.mjs';

const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

test('an unreachable credential store stops start-up and keeps the store', async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-startup-'));
  const db = path.join(home, 'data', 'com.dormelux.desktop', 'dormelux.db');
  try {
    const first = await startProgram({ home });
    const s1 = await attach(first);
    assert.equal((await s1.page.evaluate(() => window.__dormelux.invoke('get_status', {}))).state, 'signed_out');
    await s1.detach();
    await first.stop();
    assert.ok(existsSync(db));
    const before = digest(db);

    const broken = await startProgram({
      home,
      devtools: false,
      extraEnv: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}` },
    });
    // The main window goes; a message window says the same as standard error.
    const messageShown = () => {
      try {
        return /\bmapped=1\b/.test(xwindow(broken.child.pid, 'info-message'));
      } catch {
        return false;
      }
    };
    await waitFor(messageShown, { what: 'the message window' });
    assert.match(broken.stderr(), /^Credential Manager: .+$/m);
    assert.equal(broken.child.exitCode, null, 'the program waits for the message to be read');
    await waitFor(
      () => {
        try {
          return xwindow(broken.child.pid, 'info').mapped === 0;
        } catch {
          return true;
        }
      },
      { what: 'the main window to go' },
    );
    xwindow(broken.child.pid, 'close-message');
    const ended = await exitWithin(broken);
    if (ended === 'still running') await broken.stop();
    assert.deepEqual(ended, { code: 1, signal: null });
    assert.equal(digest(db), before, 'the store was not touched');

    const again = await startProgram({ home });
    const s2 = await attach(again);
    assert.equal((await s2.page.evaluate(() => window.__dormelux.invoke('get_status', {}))).state, 'signed_out');
    await s2.detach();
    await again.stop();
    assert.equal(digest(db), before, 'the same key opened the same store');
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
