// The softphone between two real programs, each in a desktop session of its
// own, through a real SIP server (a private kamailio) and each program's own
// relay: registration ("Ready", one contact in the location table), a call
// from A to B that brings B's window forward, audio both ways, hold and
// resume, tones, a third caller refused with 480 while the line is busy, the
// hang-up ending both calls, a call declined while being answered leaving
// nothing captured, and the phone finding its way back by itself after the
// server restarts, after it refuses one refresh, and after the relay's
// listener is gone.
//
// Media runs on loopback only: the file runs itself again inside a network
// namespace that has nothing but the loopback interface.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { waitFor } from '../harness.mjs';
import { media, phone, testOnLoopbackOnly, untilPhone, withTwoPhones, xwindowIn } from '../phone.mjs';

testOnLoopbackOnly(import.meta.url, 'the softphone suite', 'two programs call each other through kamailio', () =>
  withTwoPhones({}, async ({ k, b, A, B, readyMs }) => {
    console.log(`figure: sign-in to Ready ${readyMs.join(' ms, ')} ms (A, B)`);
    const dot = A.getByRole('button', { name: 'Phone', exact: true }).locator('.dot');
    assert.equal(await dot.evaluate((d) => getComputedStyle(d).backgroundColor), 'rgb(95, 190, 147)');
    assert.equal(k.contacts(1204), 1);
    assert.equal(k.contacts(1205), 1);

    // A calls B; B's window comes forward with the call ringing.
    // B's window closed: out of sight, the program still running.
    // On a busy machine the close request can be lost: it is sent again
    // until the window has gone.
    await waitFor(() => {
      if (xwindowIn(b.display, b.pid, 'info').mapped === 0) return true;
      xwindowIn(b.display, b.pid, 'close');
      return false;
    }, { what: "B's window out of sight" });
    const dialled = Date.now();
    await A.evaluate(() => window.__dormeluxPhone.dial('(1205)'));
    const ringing = await untilPhone(B, 'the call ringing at B', (s) => s.call?.state === 'ringing');
    const invited = Date.now() - dialled;
    assert.equal(ringing.call.number, '1204');
    assert.equal(ringing.call.direction, 'in');
    assert.equal((await phone(A)).call.state, 'dialing');
    await waitFor(() => {
      const w = xwindowIn(b.display, b.pid, 'info');
      return w.mapped === 1 && w.focused === 1;
    }, { what: "B's window to come forward" });

    const answered = Date.now();
    await B.evaluate(() => window.__dormeluxPhone.answer());
    await untilPhone(A, 'the call active at A', (s) => s.call?.state === 'active');
    await untilPhone(B, 'the call active at B', (s) => s.call?.state === 'active');
    console.log(`figure: INVITE sent to ringing at the callee ${invited} ms; answer to established at both ends ${Date.now() - answered} ms`);

    // Sound flows both ways, on loopback only.
    for (const [page, who] of [[A, 'A'], [B, 'B']]) {
      let seen = null;
      const m = await waitFor(async () => {
        const x = (seen = await media(page));
        return x && x.audioPacketsReceived > 50 && x.audioPacketsSent > 50 ? x : null;
      }, { what: `audio packets at ${who}`, timeout: 60000 }).catch((err) => {
        throw new Error(`${err.message}; last seen ${JSON.stringify({ ...seen, localSdp: undefined, remoteSdp: undefined })}\n${seen?.localSdp}\n${seen?.remoteSdp}`);
      });
      assert.ok(m.candidates.length > 0);
      for (const address of m.candidates) assert.match(address, /^(127\.|::1$)/, `${who} used ${address}`);
    }

    // Hold: A's offer sends only, B's answer receives only; resume brings both back.
    await A.evaluate(() => window.__dormeluxPhone.toggleHold());
    await untilPhone(A, 'A on hold', (s) => s.call?.held === true);
    await waitFor(async () => /a=sendonly/.test((await media(A)).localSdp) && /a=recvonly/.test((await media(B)).localSdp), { what: 'hold directions' });
    await A.evaluate(() => window.__dormeluxPhone.toggleHold());
    await untilPhone(A, 'A resumed', (s) => s.call?.held === false);
    await waitFor(async () => {
      const [ma, mb] = [await media(A), await media(B)];
      return /a=sendrecv/.test(ma.localSdp) && !/a=sendonly/.test(ma.localSdp) && /a=sendrecv/.test(mb.localSdp);
    }, { what: 'directions after resume' });

    // Tones go out as RTP telephone events: the sender takes them and plays them out.
    // Keys pressed faster than they play queue up behind each other.
    const queued = await A.evaluate(() => ['1', '2', '#'].map((t) => window.__dormeluxPhone.dtmf(t)).at(-1));
    assert.equal(queued, '12#', 'every tone waits in the DTMF sender');
    await waitFor(async () => (await A.evaluate(() => window.__dormeluxPhone.tonesWaiting())) === '', { what: 'the tones played' });

    // A third caller reaches B while B is in the call: refused with 480, the call untouched.
    assert.equal(await k.sipp('busy-invite.xml', '1205'), 0, 'the third call was answered 480');
    assert.equal((await phone(B)).call.state, 'active');
    assert.equal((await phone(B)).call.number, '1204');

    // B hangs up; both calls end.
    await B.evaluate(() => window.__dormeluxPhone.hangup());
    await untilPhone(A, 'the call ended at A', (s) => s.call === null || s.call.state === 'ended');
    await untilPhone(B, 'the call ended at B', (s) => s.call === null || s.call.state === 'ended');
    await untilPhone(A, 'A free again', (s) => !s.busy);

    // B answers and declines while the answer is under way: neither page
    // keeps a live microphone or camera.
    await A.evaluate(() => window.__dormeluxPhone.dial('1205'));
    await untilPhone(B, 'the second call ringing at B', (s) => s.call?.state === 'ringing');
    assert.equal(await B.evaluate(() => window.__dormeluxPhone.answerThenDecline()), 'Establishing');
    for (const [page, who] of [[A, 'A'], [B, 'B']]) {
      await untilPhone(page, `${who} free after the decline`, (s) => !s.busy);
      await waitFor(async () => (await page.evaluate(() => window.__dormeluxPhone.liveCaptures())).length === 0, {
        what: `every track ${who} captured ended`,
      });
    }

    // The server goes away: the phone keeps trying; it comes back with one
    // registration. The server now grants registrations of 30 s, so that
    // the phones refresh them soon.
    await k.stop();
    await untilPhone(A, 'A connecting', (s) => s.status === 'connecting');
    await untilPhone(A, 'A retrying', (s) => s.status !== 'ready' && s.retries >= 2);
    await k.start({ maxExpires: 30 });
    await untilPhone(A, 'A ready again', (s) => s.status === 'ready');
    await untilPhone(B, 'B ready again', (s) => s.status === 'ready');
    assert.equal(k.contacts(1204), 1);
    assert.equal(k.contacts(1205), 1);

    // The server refuses one refresh with 500 while the socket stays open:
    // the phone it hit registers afresh (a new Call-ID) by itself.
    const before = { 1204: k.callIds(1204).join(), 1205: k.callIds(1205).join() };
    k.refuseRegistrations(1);
    await waitFor(() => k.refusalsLeft() === 0, { what: 'a refresh refused', timeout: 60000 });
    await waitFor(() => k.callIds(1204).join() !== before[1204] || k.callIds(1205).join() !== before[1205], {
      what: 'a fresh registration after the refusal',
    });
    await untilPhone(A, 'A ready after the refusal', (s) => s.status === 'ready');
    await untilPhone(B, 'B ready after the refusal', (s) => s.status === 'ready');
    assert.equal(k.contacts(1204), 1);
    assert.equal(k.contacts(1205), 1);

    // A's relay stops listening and its connection drops: A asks for a new
    // relay and is ready again through it.
    const oldRelay = (await phone(A)).relay;
    const killed = spawnSync('ss', ['-K', '-t', 'state', 'all', 'src', `127.0.0.1:${new URL(oldRelay).port}`], { encoding: 'utf8' });
    assert.equal(killed.status, 0, killed.stderr);
    await untilPhone(A, 'A ready through a new relay', (s) => s.status === 'ready' && s.relay !== '' && s.relay !== oldRelay);
    // The new user agent registers a contact of its own; the old one, which
    // could not be taken back over the dead connection, runs out.
    await waitFor(() => k.contacts(1204) === 1, { what: "A's old contact to run out", timeout: 90000 });
  }));
