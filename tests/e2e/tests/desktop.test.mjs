// The program on a Linux desktop: `cmake --install` puts the program, its
// desktop entry and its icons where desktops look for them; the window
// carries its icon in the sizes task switchers show; notifications name the
// program's icon and desktop entry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startProgram, attach, waitFor, xwindow, programPath } from '../harness.mjs';
import { startPanel } from '../panel.mjs';

const identifier = 'com.dormelux.desktop';

test('cmake --install places the program, its desktop entry and its icons', () => {
  const buildDir = path.resolve(path.dirname(programPath), '../..');
  const prefix = mkdtempSync(path.join(tmpdir(), 'dormelux-install-'));
  try {
    execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
    assert.ok(existsSync(path.join(prefix, 'bin/dormelux')), 'the program');
    const entry = readFileSync(path.join(prefix, `share/applications/${identifier}.desktop`), 'utf8');
    assert.match(entry, new RegExp(`^Icon=${identifier}$`, 'm'));
    assert.match(entry, /^Exec=dormelux$/m);
    for (const size of [16, 32, 48, 128, 256]) {
      const file = path.join(prefix, `share/icons/hicolor/${size}x${size}/apps/${identifier}.png`);
      const png = readFileSync(file);
      // The PNG header's width and height.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], file);
    }
  } finally {
    rmSync(prefix, { recursive: true, force: true });
  }
});

test('the window carries the larger icon sizes, and notifications carry the program icon', async () => {
  const panel = await startPanel();
  let program, session;
  try {
    program = await startProgram();
    session = await attach(program);
    const { page } = session;
    await page.locator('[data-screen=signin]').waitFor({ timeout: 20000 });
    const sizes = await waitFor(() => xwindow(program.child.pid, 'icons') || null, { what: 'the window icon' });
    for (const size of ['16x16', '32x32', '48x48', '128x128', '256x256'])
      assert.ok(sizes.split(' ').includes(size), `${size} in ${sizes}`);

    const permission = await page.evaluate(() => Notification.requestPermission());
    assert.equal(permission, 'granted');
    await page.evaluate(() => new Notification('Incoming call', { body: 'Room 101' }));
    const shown = await waitFor(() => panel.notifications[0], { what: 'the notification' });
    assert.deepEqual(shown, { appIcon: identifier, desktopEntry: identifier, summary: 'Incoming call' });
  } finally {
    await session?.detach();
    await program?.stop();
    await panel.stop();
  }
});
