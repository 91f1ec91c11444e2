// The steps the accounting and till flows share: the demo desk server
// (optionally behind a relay the test can pause), the program with private
// folders, the sign-in and first sync, and one screen opened from the sidebar.
// `prepare` may change the demo's data before the program signs in.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { attach, startProgram, waitFor } from './harness.mjs';
import { fillSignIn, forgetStoredSession, sidebarLabels, startDesk, startRelay, untilOnline } from './desk.mjs';

export async function openBooksScreen({ view, label, ready, relay: withRelay = false, prepare = null, deskArgs = [] }) {
  const desk = await startDesk({ demo: true, args: deskArgs });
  const relay = withRelay ? await startRelay(desk.port) : null;
  forgetStoredSession();
  const home = mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-'));
  let program = null;
  let session = null;
  const stop = async () => {
    forgetStoredSession();
    await session?.detach();
    await program?.stop();
    await relay?.stop();
    await desk.stop();
  };
  try {
    if (prepare) await prepare(desk);
    program = await startProgram({ home });
    program.ownsDir = true;
    session = await attach(program);
    const { page } = session;
    await page.locator('[data-screen=signin] input[name=server]').waitFor({ timeout: 20000 });
    await fillSignIn(page, { server: `http://127.0.0.1:${relay ? relay.port : desk.port}` });
    await untilOnline(page);
    await waitFor(async () => (await sidebarLabels(page)).includes(label), { what: `the ${label} entry` });
    await page.locator(`aside.side button.nav[data-view=${view}]`).click();
    await page.locator(ready).first().waitFor({ timeout: 30000 });
    return { desk, relay, program, page, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

// Rows on the server and in the program's mirror, read as the wake-up flows read them.
export { mirrorRows, serverRows } from './wakeups_flow.mjs';

export function outbox(page) {
  return page.evaluate(() => window.__dormelux.invoke('outbox_list', {}));
}
