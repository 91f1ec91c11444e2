// The demo's telephone as `make run` starts it: its kamailio with the
// meeting rooms and two colleagues with a real phone, the demo desk server
// handing out its phone settings, and the real program signed in. The
// colleague 211, dialled as the directory shows him, answers after ringing
// and sends sound; hold and resume go through; the ring control makes 212
// call the user, named from the directory; the meeting rooms answer.
//
// Media runs on loopback only: the file runs itself again inside a network
// namespace that has nothing but the loopback interface.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { attach, root, startProgram, waitFor } from '../harness.mjs';
import { fillSignIn, forgetStoredSession, startDesk, untilOnline } from '../desk.mjs';
import { engineEnv, media, phone, testOnLoopbackOnly, untilPhone } from '../phone.mjs';

// `make run`'s telephone server; answers its first line and a way to stop it.
async function startDemoTelephone() {
  const child = spawn(process.execPath, [path.join(root, 'tests/sip/demo-kamailio.mjs')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const exited = new Promise((r) => child.once('exit', r));
  // The first line: the phone settings; the second: who answers by now.
  const lines = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const got = out.split('\n');
      if (got.length >= 3) resolve(got.slice(0, 2));
    });
    exited.then(() => reject(new Error(`the demo's telephone server ended: ${out}${err}`)));
  });
  return {
    settings: JSON.parse(lines[0]),
    answering: JSON.parse(lines[1]),
    stderr: () => err,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

testOnLoopbackOnly(import.meta.url, 'the demo telephone suite', 'the demo has colleagues and rooms to call', async () => {
  let tel = null, desk = null, program = null, session = null;
  const before = process.env.DORMELUX_DEMO_SIP;
  try {
    tel = await startDemoTelephone();
    assert.ok(tel.settings.phones, JSON.stringify(tel.settings));
    assert.match(tel.settings.ring, /^http:\/\/127\.0\.0\.1:\d+\/ring$/);
    assert.deepEqual(tel.answering, { rooms: 2, colleagues: 2 }, tel.stderr());
    process.env.DORMELUX_DEMO_SIP = JSON.stringify(tel.settings);
    desk = await startDesk({ demo: true });
    if (before === undefined) delete process.env.DORMELUX_DEMO_SIP;
    else process.env.DORMELUX_DEMO_SIP = before;
    forgetStoredSession();
    program = await startProgram({ extraEnv: engineEnv() });
    session = await attach(program);
    const page = session.page;
    await page.locator('[data-screen=signin] input[name=server]').waitFor();
    await waitFor(() => page.evaluate(() => !!window.__dormeluxPhone), { what: 'the phone probe' });
    await fillSignIn(page, { server: `http://127.0.0.1:${desk.port}` });
    await untilPhone(page, 'the phone ready', (s) => s.status === 'ready', 60000);
    await untilOnline(page);

    // 211 as the directory shows it: it rings, then Tomás answers and sends sound.
    await page.evaluate(() => window.__dormeluxPhone.dial('211'));
    await untilPhone(page, 'the call to 211 placed', (s) => s.call?.state === 'dialing');
    await untilPhone(page, 'Tomás answering', (s) => s.call?.state === 'active', 60000);
    await waitFor(async () => ((await media(page))?.audioPacketsReceived ?? 0) > 50, { what: 'sound from Tomás', timeout: 60000 });
    await page.evaluate(() => window.__dormeluxPhone.toggleHold());
    await untilPhone(page, 'the call on hold', (s) => s.call?.held === true);
    await page.evaluate(() => window.__dormeluxPhone.toggleHold());
    await untilPhone(page, 'the call resumed', (s) => s.call?.held === false);
    await page.evaluate(() => window.__dormeluxPhone.hangup());
    await untilPhone(page, 'free after Tomás', (s) => s.call === null);

    // The ring control: Zoë calls, named as the directory names her.
    await desk.control('ring');
    const ringing = await untilPhone(page, 'Zoë ringing', (s) => s.call?.state === 'ringing', 60000);
    assert.equal(ringing.call.number, '212');
    assert.equal(ringing.call.name, 'Zoë Dubois');
    await page.evaluate(() => window.__dormeluxPhone.answer());
    await untilPhone(page, 'Zoë answered', (s) => s.call?.state === 'active');
    await page.evaluate(() => window.__dormeluxPhone.hangup());
    await untilPhone(page, 'free after Zoë', (s) => s.call === null);

    // Both meeting rooms answer.
    for (const room of ['800', '801']) {
      await page.evaluate((r) => window.__dormeluxPhone.dial(r), room);
      await untilPhone(page, `room ${room} answering`, (s) => s.call?.state === 'active', 60000);
      await page.evaluate(() => window.__dormeluxPhone.hangup());
      await untilPhone(page, `free after room ${room}`, (s) => s.call === null);
    }
    assert.equal((await phone(page)).status, 'ready');
  } finally {
    if (before === undefined) delete process.env.DORMELUX_DEMO_SIP;
    else process.env.DORMELUX_DEMO_SIP = before;
    forgetStoredSession();
    await session?.detach();
    await program?.stop();
    await desk?.stop();
    await tel?.stop();
  }
});
