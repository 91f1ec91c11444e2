// Start-up of the real program when the credential store cannot be read:
// it must stop with the store's error and leave the encrypted store as it
// was, so the next start opens it with the same key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startProgram, attach, HANG_LIMIT_MS } from '../harness.mjs';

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
    const ended = await Promise.race([broken.exited, new Promise((r) => setTimeout(() => r('still running'), HANG_LIMIT_MS))]);
    if (ended === 'still running') await broken.stop();
    assert.deepEqual(ended, { code: 1, signal: null });
    assert.match(broken.stderr(), /^Credential Manager: .+$/m);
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
