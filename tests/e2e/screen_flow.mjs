// The steps every flow starts with: the demo desk server, the program with a
// private home, the sign-in and the first sync, and the screen under test.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { attach, startProgram, waitFor } from './harness.mjs';
import { fillSignIn, forgetStoredSession, sidebarLabels, startDesk, startRelay, untilOnline } from './desk.mjs';

// The demo desk server (over HTTPS with `cert`; with `relay`, behind a relay
// the test can pause to take the server away) and the program on its sign-in
// screen; `server` is the address to sign in to. The home holds the
// program's Downloads folder, named in its user-dirs.dirs, so nothing is
// written into the real home. restart() closes the program and starts it
// again on the same home, resolving to the new page; stop() ends it all.
export async function atSignIn({ cert = null, relay: withRelay = false, deskArgs = [] } = {}) {
  const desk = await startDesk({ demo: true, cert, args: deskArgs });
  const relay = withRelay ? await startRelay(desk.port) : null;
  forgetStoredSession();
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-'));
  const downloads = path.join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  mkdirSync(path.join(home, 'config'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const server = relay ? `${cert ? 'https' : 'http'}://127.0.0.1:${relay.port}` : desk.url;
  const run = { desk, relay, server, downloads, program: null, page: null };
  let session = null;
  const open = async () => {
    run.program = await startProgram({ home });
    session = await attach(run.program);
    run.page = session.page;
  };
  const close = async () => {
    await session?.detach();
    session = null;
    await run.program?.stop();
  };
  run.restart = async () => {
    await close();
    await open();
    return run.page;
  };
  run.stop = async () => {
    forgetStoredSession();
    try {
      await close();
      rmSync(home, { recursive: true, force: true });
    } finally {
      await relay?.stop();
      await desk.stop();
    }
  };
  try {
    await open();
    await run.page.locator('[data-screen=signin] input[name=server]').waitFor();
    return run;
  } catch (err) {
    await run.stop();
    throw err;
  }
}

// Signed in to the demo through the form and caught up with the server, then
// showing a screen: the sidebar entry `view` ({ label, key }) and its `tab`
// when given, whatever `open(page)` does, until `ready` is on screen.
export async function signedIn({ view = null, tab = null, open = null, ready = null, ...start } = {}) {
  const run = await atSignIn(start);
  const { page } = run;
  try {
    await fillSignIn(page, { server: run.server });
    await untilOnline(page);
    if (view) {
      await waitFor(async () => (await sidebarLabels(page)).includes(view.label), { what: `the ${view.label} entry` });
      await page.locator(`aside.side button.nav[data-view=${view.key}]`).click();
    }
    if (tab) await page.locator('.hub-tabs button', { hasText: tab }).click();
    if (open) await open(page);
    if (ready) await page.locator(ready).first().waitFor({ timeout: 20000 });
    return run;
  } catch (err) {
    await run.stop();
    throw err;
  }
}

// The actions waiting in the program's outbox.
export function outboxActions(page) {
  return page.evaluate(() => window.__dormelux.invoke('outbox_list', {})).then((rows) => rows.map((r) => r.action));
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
