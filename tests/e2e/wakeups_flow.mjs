// The steps the wake-up call and document flows share: the demo desk server,
// the program with private folders (its Downloads folder among them, named in
// the test's user-dirs.dirs so nothing is written into the real home), the
// sign-in and the first sync, and the Wake-up calls screen.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { attach, startProgram, waitFor } from './harness.mjs';
import { fillSignIn, forgetStoredSession, sidebarLabels, startDesk, startRelay, untilOnline } from './desk.mjs';

// With `relay`, the program reaches the server through a relay the test can
// pause, to take the server away.
// In a hotel the wake-up calls are a tab of the Front desk.
export async function openWakeups({ deskArgs = [], relay = false } = {}) {
  return openScreen({ deskArgs, relay, label: 'Front desk', view: 'frontdesk', tab: 'Wake-up calls', ready: '.wakeups table tbody tr[data-rid]' });
}

// The program signed in to the demo server and showing the sidebar entry
// `label` (view `view`), and its tab `tab` if given, once `ready` is on screen.
export async function openScreen({ deskArgs = [], relay: withRelay = false, label, view, tab, ready }) {
  const desk = await startDesk({ demo: true, args: deskArgs });
  const relay = withRelay ? await startRelay(desk.port) : null;
  forgetStoredSession();
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-'));
  const downloads = path.join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  mkdirSync(path.join(home, 'config'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const program = await startProgram({ home });
  program.ownsDir = true;
  let session = null;
  const stop = async () => {
    forgetStoredSession();
    await session?.detach();
    await program.stop();
    await relay?.stop();
    await desk.stop();
  };
  try {
    session = await attach(program);
    const { page } = session;
    await page.locator('[data-screen=signin] input[name=server]').waitFor({ timeout: 20000 });
    await fillSignIn(page, { server: `http://127.0.0.1:${relay ? relay.port : desk.port}` });
    await untilOnline(page);
    await waitFor(async () => (await sidebarLabels(page)).includes(label), { what: `the ${label} entry` });
    await page.locator(`aside.side button.nav[data-view=${view}]`).click();
    if (tab) await page.locator('.hub-tabs button', { hasText: tab }).click();
    await page.locator(ready).first().waitFor({ timeout: 20000 });
    return { desk, relay, program, page, downloads, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

// A table's rows on the server, as objects.
export async function serverRows(desk, key) {
  const { tables } = await desk.control('state');
  const t = tables[key];
  return t.rows.map((r) => Object.fromEntries(t.columns.map((c, i) => [c, r[i]])));
}

// Rows of the program's mirror.
export function mirrorRows(page, key, spec = {}) {
  return page.evaluate(({ key, spec }) => window.__dormelux.invoke('query', { key, spec }), { key, spec }).then((r) => r.rows);
}
