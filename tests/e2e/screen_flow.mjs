// The steps a screen's flow starts with: the demo desk server, the program
// with a private home, the sign-in and the first sync, and a sidebar view.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { attach, startProgram, waitFor } from './harness.mjs';
export { mirrorRows, serverRows } from './wakeups_flow.mjs';
import { fillSignIn, forgetStoredSession, sidebarLabels, startDesk, startRelay, untilOnline } from './desk.mjs';

// Signed in to the demo; `view` (a sidebar label and its view key) is opened
// when given. With `relay`, the server can be taken away and brought back.
export async function signedIn({ view = null, relay: withRelay = false, deskArgs = [] } = {}) {
  const desk = await startDesk({ demo: true, args: deskArgs });
  const relay = withRelay ? await startRelay(desk.port) : null;
  forgetStoredSession();
  const program = await startProgram({ home: mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-')) });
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
    if (view) {
      await waitFor(async () => (await sidebarLabels(page)).includes(view.label), { what: `the ${view.label} entry` });
      await page.locator(`aside.side button.nav[data-view=${view.key}]`).click();
    }
    return { desk, relay, program, page, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

// The actions waiting in the program's outbox.
export function outboxActions(page) {
  return page.evaluate(() => window.__dormelux.invoke('outbox_list', {})).then((rows) => rows.map((r) => r.action));
}
