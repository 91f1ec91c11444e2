// Commands, shell operations and events through the real bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, attach } from '../harness.mjs';

let program, session, page;
before(async () => {
  program = await startProgram();
  session = await attach(program);
  page = session.page;
  await page.waitForLoadState('load');
  await page.evaluate(() => window.__dormelux.ready);
});
after(async () => {
  await session?.detach();
  await program?.stop();
});

// Runs a bridge call in the page; the outcome as {ok, value} or {ok:false, error, type}.
const call = (kind, name, args) =>
  page.evaluate(
    async ([kind, name, args]) => {
      try {
        return { ok: true, value: await window.__dormelux[kind](name, args) };
      } catch (e) {
        return { ok: false, error: e, type: typeof e };
      }
    },
    [kind, name, args],
  );

test('get_status answers the status record, keys in field order', async () => {
  const r = await page.evaluate(async () => {
    const s = await window.__dormelux.invoke('get_status', {});
    return { keys: Object.keys(s), s };
  });
  assert.deepEqual(r.keys, ['state', 'message', 'server', 'last_sync', 'pending', 'attention', 'seq']);
  assert.equal(r.s.state, 'signed_out');
});

test('errors reach the page as plain texts', async () => {
  const cases = [
    ['invoke', 'no_such_command', {}, 'Command no_such_command not found'],
    ['invoke', 'Get_status', {}, 'Command Get_status not found'],
    ['shell', 'open_url', { url: 'file:///etc/passwd' }, /only mailto:, tel:, http:\/\/ and https:\/\//],
    ['shell', 'open_url', { url: 'javascript:alert(1)' }, /cannot be opened/],
    ['shell', 'set_theme', { theme: 'blue' }, 'The theme must be light, dark or null.'],
    ['shell', 'resize_window', {}, 'Shell operation resize_window is not allowed.'],
  ];
  for (const [kind, name, args, want] of cases) {
    const r = await call(kind, name, args);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(args)}`);
    assert.equal(r.type, 'string', `${name}: the error must be a bare string`);
    if (want instanceof RegExp) assert.match(r.error, want);
    else assert.equal(r.error, want);
  }
});

test('granted shell operations answer', async () => {
  for (const theme of ['dark', 'light', null]) {
    const r = await call('shell', 'set_theme', { theme });
    assert.deepEqual(r, { ok: true, value: null }, String(theme));
  }
});

test('calls made before the channel is up wait for it, and answers match their calls', async () => {
  const results = await page.evaluate(async () => {
    const calls = [];
    for (let i = 0; i < 50; i++) calls.push(window.__dormelux.invoke(i % 2 ? 'get_status' : 'missing_' + i, {}).then((v) => v.state, (e) => e));
    return Promise.all(calls);
  });
  results.forEach((r, i) => assert.equal(r, i % 2 ? 'signed_out' : `Command missing_${i} not found`));
});

test('an event reaches the page, and not after unlisten', async () => {
  const r = await page.evaluate(async () => {
    const seen = [];
    let heard;
    const published = new Promise((resolve) => (heard = resolve));
    const unlisten = await window.__dormelux.listen('status', (payload) => {
      seen.push(payload);
      heard();
    });
    // Waking the sync engine makes it publish the status again.
    await window.__dormelux.invoke('sync_now', {});
    await published;
    const first = seen[0];
    unlisten();
    const count = seen.length;
    await window.__dormelux.invoke('sync_now', {});
    await new Promise((res) => setTimeout(res, 500));
    return { first, afterUnlisten: seen.length - count, type: typeof first };
  });
  assert.equal(r.type, 'object');
  assert.equal(r.first.state, 'signed_out');
  assert.equal(r.afterUnlisten, 0);
});

// Last: it opens a second channel on the page's transport.
test('a call without this run\'s key is refused', async () => {
  const r = await page.evaluate(
    () =>
      new Promise((resolve) => {
        // A second channel takes over the transport's receiver: give it back after.
        const own = qt.webChannelTransport.onmessage;
        new QWebChannel(qt.webChannelTransport, (channel) => {
          const bridge = channel.objects.dormelux;
          bridge.reply.connect((id, ok, type, payload) => {
            if (id !== 424242) return;
            qt.webChannelTransport.onmessage = own;
            resolve({ ok, payload });
          });
          bridge.invoke('0'.repeat(64), 424242, 'cmd', 'get_status', '{}');
        });
      }),
  );
  assert.deepEqual(r, { ok: false, payload: 'This page may not call the program.' });
});


test('the page\'s own channel still answers afterwards', async () => {
  assert.equal((await call('invoke', 'get_status', {})).value.state, 'signed_out');
});
