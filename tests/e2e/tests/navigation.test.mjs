// The window's page stays the program's own: a navigation away from it (a
// dropped file, a link, a script setting the location) is refused, web
// addresses go to the desktop's opener instead, and the page keeps what was
// typed in it and its bridge.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { startProgram, attach, waitFor } from '../harness.mjs';

let program, session;
after(async () => {
  await session?.detach();
  await program?.stop();
});

const opened = () =>
  existsSync(process.env.DORMELUX_OPENED) ? readFileSync(process.env.DORMELUX_OPENED, 'utf8').split('\n') : [];

test('navigations away from the program are refused and typed text stays', async () => {
  program = await startProgram();
  session = await attach(program);
  const { page } = session;
  await page.waitForLoadState('load');
  await page.evaluate(() => window.__dormelux.ready);
  const start = page.url();
  const server = page.locator('input[name="server"]');
  await server.fill('typed by the user');

  // Asked of the window itself, as a drop or a typed address would: the
  // engine reports the navigation aborted. Port 9 on loopback: nothing is
  // ever fetched from it.
  const cases = [
    ['file:///etc/hostname', false],
    ['https://127.0.0.1:9/page', true],
    ['http://127.0.0.1:9/plain', true],
  ];
  for (const [url, toOpener] of cases) {
    await assert.rejects(page.goto(url), /ERR_ABORTED/, url);
    if (toOpener) await waitFor(() => opened().includes(url), { what: `${url} handed to the opener` });
    assert.equal(page.url(), start, url);
    assert.equal(await server.inputValue(), 'typed by the user', url);
  }

  // A link the page itself follows: the opener gets it, the page stays.
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://127.0.0.1:9/linked';
    document.body.append(a);
    a.click();
    a.remove();
  });
  await waitFor(() => opened().includes('https://127.0.0.1:9/linked'), { what: 'the link handed to the opener' });
  assert.ok(!opened().includes('file:///etc/hostname'), 'a file: address is never opened');
  assert.equal(page.url(), start);
  assert.equal(await server.inputValue(), 'typed by the user');

  // The bridge still answers the page.
  assert.equal((await page.evaluate(() => window.__dormelux.invoke('get_status', {}))).state, 'signed_out');
});
