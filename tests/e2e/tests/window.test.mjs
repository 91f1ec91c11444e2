// The window's life: closing keeps the program running (minimised, since a
// test desktop has no tray), and a second start brings the window forward
// and then ends by itself.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, attach, xwindow, waitFor, exitWithin } from '../harness.mjs';

let program, session;
after(async () => {
  await session?.detach();
  await program?.stop();
});

test('closing keeps the program; a second start brings the window forward', async () => {
  program = await startProgram();
  session = await attach(program);
  await session.page.waitForLoadState('load');
  const pid = program.child.pid;
  await waitFor(() => xwindow(pid, 'info').mapped === 1, { what: 'the window to show' });

  xwindow(pid, 'close');
  await waitFor(() => xwindow(pid, 'info').mapped === 0, { what: 'the window to go out of sight' });
  assert.equal(program.child.exitCode, null, 'closing the window must not end the program');
  assert.equal((await session.page.evaluate(() => window.__dormelux.invoke('get_status', {}))).state, 'signed_out');

  const second = await startProgram({ home: program.dir, devtools: false });
  const ended = await exitWithin(second);
  if (ended === 'still running') await second.stop();
  assert.deepEqual(ended, { code: 0, signal: null });
  await waitFor(
    () => {
      const w = xwindow(pid, 'info');
      return w.mapped === 1 && w.focused === 1;
    },
    { what: 'the first window to come forward' },
  );
  assert.equal(program.child.exitCode, null);
});
