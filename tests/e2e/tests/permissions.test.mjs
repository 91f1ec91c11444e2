// Permission requests of the program's own page: the microphone, the camera
// and notifications are granted without asking; anything else is refused
// (never left waiting).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, attach, HANG_LIMIT_MS } from '../harness.mjs';

let program, session, page;
before(async () => {
  // Fake capture devices only; the permission answer is still the program's.
  program = await startProgram({ extraEnv: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' } });
  session = await attach(program);
  page = session.page;
  await page.waitForLoadState('load');
});
after(async () => {
  await session?.detach();
  await program?.stop();
});


test('microphone and camera are granted to the program page', async () => {
  for (const constraints of [{ audio: true }, { video: true }, { audio: true, video: true }]) {
    const r = await page.evaluate(
      async ([c, timeout]) => {
        try {
          const stream = await Promise.race([navigator.mediaDevices.getUserMedia(c), new Promise((_, reject) => setTimeout(() => reject('no answer in time'), timeout))]);
          const kinds = stream.getTracks().map((t) => t.kind).sort();
          stream.getTracks().forEach((t) => t.stop());
          return { kinds };
        } catch (e) {
          return { error: String(e) };
        }
      },
      [constraints, HANG_LIMIT_MS],
    );
    const want = Object.keys(constraints).sort();
    assert.deepEqual(r, { kinds: want }, JSON.stringify(constraints));
  }
});

test('notifications are granted and shown through the presenter', async () => {
  const r = await page.evaluate(async (timeout) => {
    const permission = await Promise.race([Notification.requestPermission(), new Promise((_, reject) => setTimeout(() => reject('no answer in time'), timeout))]);
    // With no notification service on the test bus the presenter closes it;
    // either way the page hears back.
    const outcome = await Promise.race([
      new Promise((resolve) => {
        const n = new Notification('Incoming call', { body: 'Room 101' });
        n.onshow = () => resolve('shown');
        n.onclose = () => resolve('closed');
        n.onerror = () => resolve('error');
      }),
      new Promise((_, reject) => setTimeout(() => reject('no answer in time'), timeout)).catch((e) => e),
    ]);
    return { permission, outcome };
  }, HANG_LIMIT_MS);
  assert.equal(r.permission, 'granted');
  assert.ok(['shown', 'closed'].includes(r.outcome), JSON.stringify(r));
});

test('other requests are refused, not left waiting', async () => {
  const r = await page.evaluate(async (timeout) => {
    try {
      const answer = await Promise.race([
        new Promise((resolve) =>
          navigator.geolocation.getCurrentPosition(
            () => resolve('granted'),
            (e) => resolve('refused:' + e.code),
          ),
        ),
        new Promise((_, reject) => setTimeout(() => reject('no answer in time'), timeout)),
      ]);
      return answer;
    } catch (e) {
      return String(e);
    }
  }, HANG_LIMIT_MS);
  assert.equal(r, 'refused:1');
});
