// The page as the program serves it: from the embedded table, in a secure
// context, under the policy written into index.html.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, attach } from '../harness.mjs';

let program, session, page;
before(async () => {
  program = await startProgram();
  session = await attach(program);
  page = session.page;
  await page.waitForLoadState('load');
});
after(async () => {
  await session?.detach();
  await program?.stop();
});

test('the page comes from the embedded table under its policy', async () => {
  assert.equal(page.url(), 'dormelux://localhost/');
  assert.equal(await page.title(), 'Dormelux');
  const first = await page.evaluate(() => {
    const el = document.head.firstElementChild;
    return { tag: el.tagName, equiv: el.getAttribute('http-equiv'), content: el.getAttribute('content') };
  });
  assert.equal(first.tag, 'META');
  assert.equal(first.equiv, 'Content-Security-Policy');
  assert.match(first.content, /^default-src 'self'; /);
  assert.match(first.content, /connect-src dormelux:\/\/localhost ws:\/\/127\.0\.0\.1:\*/);
  // The pre-paint script ran (it is hashed): the theme attribute is set.
  assert.match(await page.evaluate(() => document.documentElement.getAttribute('data-theme') ?? ''), /^(light|dark)$/);
});

test('a secure context: random UUIDs and media devices exist', async () => {
  const facts = await page.evaluate(() => ({
    secure: window.isSecureContext,
    uuid: typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null,
    media: typeof navigator.mediaDevices?.enumerateDevices === 'function',
  }));
  assert.equal(facts.secure, true);
  assert.match(facts.uuid ?? '', /^[0-9a-f-]{36}$/);
  assert.equal(facts.media, true);
});

test('an inline script without a hash does not run', async () => {
  const result = await page.evaluate(async () => {
    window.__injected = false;
    const violation = new Promise((resolve) =>
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true }),
    );
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.body.appendChild(s);
    const directive = await Promise.race([violation, new Promise((r) => setTimeout(() => r('none'), 2000))]);
    return { ran: window.__injected, directive };
  });
  assert.equal(result.ran, false);
  assert.equal(result.directive, 'script-src-elem');
});

test('the page may not reach other web addresses, but may use the loopback relay port', async () => {
  const result = await page.evaluate(async () => {
    const outcome = {};
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
    try {
      await new Promise((resolve, reject) => {
        const x = new XMLHttpRequest();
        x.open('GET', 'http://127.0.0.1:9/');
        x.onload = resolve;
        x.onerror = () => reject(new Error('refused'));
        x.send();
      });
      outcome.http = 'allowed';
    } catch {
      outcome.http = 'refused';
    }
    try {
      new WebSocket('ws://example.invalid:1/');
      outcome.remoteSocket = 'constructed';
    } catch (e) {
      outcome.remoteSocket = e.name;
    }
    let loop;
    try {
      loop = new WebSocket('ws://127.0.0.1:9/');
      outcome.loopSocket = 'constructed';
      loop.close();
    } catch (e) {
      outcome.loopSocket = e.name;
    }
    await new Promise((r) => setTimeout(r, 300));
    outcome.violations = violations;
    return outcome;
  });
  assert.equal(result.http, 'refused');
  assert.ok(result.violations.some((u) => u.startsWith('http://127.0.0.1:9')), 'refused by the policy: ' + JSON.stringify(result));
  assert.equal(result.loopSocket, 'constructed');
  assert.ok(
    result.remoteSocket === 'SecurityError' || result.violations.some((u) => u.includes('example.invalid')),
    JSON.stringify(result),
  );
  assert.ok(!result.violations.some((u) => u.startsWith('ws://127.0.0.1')), JSON.stringify(result));
});

test('a missing asset is not served and the bridge script is', async () => {
  const statuses = await page.evaluate(async () => {
    const get = (url) =>
      new Promise((resolve) => {
        const x = new XMLHttpRequest();
        x.open('GET', url);
        x.onload = () => resolve({ status: x.status, type: x.getResponseHeader('content-type') });
        x.onerror = () => resolve({ status: 'error' });
        x.send();
      });
    return { missing: await get('/nope.js'), bridge: await get('/__dormelux/bridge.js'), index: await get('/index.html') };
  });
  assert.equal(statuses.missing.status, 'error');
  assert.match(statuses.bridge.type, /^text\/javascript/);
  assert.match(statuses.index.type, /^text\/html/);
});

test('the window opens at 1280 x 800', async () => {
  const size = await page.evaluate(() => [innerWidth, innerHeight]);
  assert.deepEqual(size, [1280, 800]);
});
