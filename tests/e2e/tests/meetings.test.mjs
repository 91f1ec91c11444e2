// Meeting rooms between two real programs: a room (a SIP participant of its
// own, registered at a private kamailio) answers every caller and reports who
// is in it to the desk servers. The Meetings screen's counts follow who joins,
// a full room and a call in progress hold the join buttons back; joining
// shows the meeting view with tiles named from the roster; the quality menu
// sets the sender's bit-rate; minimise keeps the call, Leave ends it, and
// Leave right after Switch camera leaves no camera or microphone live.
//
// Media runs on loopback only: the file runs itself again inside a network
// namespace that has nothing but the loopback interface.
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { realm } from '../../sip/kamailio.mjs';
import { startMeetingRoom } from '../meeting_room.mjs';
import { media, phone, testOnLoopbackOnly, untilPhone, withTwoPhones } from '../phone.mjs';

// Both desk servers list room 800 empty, then learn who is in it from the room itself.
async function startRoom({ k, users, deskA, deskB }) {
  await Promise.all([deskA, deskB].map((d) => d.control('meetings', { 800: [] })));
  return startMeetingRoom({
    user: '800', domain: realm, server: k.wss, ha1: users[800],
    people: { 1204: { number: '204', name: 'Ana Front' }, 1205: { number: '205', name: 'Bo Night' } },
    onChange: (participants) => Promise.all([deskA, deskB].map((d) => d.control('meetings', { 800: participants }))),
  });
}

testOnLoopbackOnly(import.meta.url, 'the meetings suite', 'two programs meet in a room; counts, tiles, quality, minimise and leave', () =>
  withTwoPhones({ moreUsers: { 800: 'team-room' }, phoneSettings: { videoEnabled: true }, beforePrograms: startRoom }, async ({ A, B, deskB }) => {
    for (const page of [A, B]) {
      await page.locator('button[data-view="meetings"]').click();
      await page.locator('.meetings li[data-room="800"]').waitFor();
    }
    const count = (page) => page.locator('.meetings li[data-room="800"] [data-room-count]').textContent({ timeout: 1000 }).catch(() => null);
    assert.equal(await count(B), null);
    assert.match(await B.locator('.meetings li[data-room="801"]').textContent(), /Voice only/);
    assert.equal(await B.locator('.meetings li[data-room="801"]').getByRole('button', { name: 'Join with video' }).count(), 0);

    // A full room (as B's desk server reports the voice room) cannot be joined, and says why.
    const full = { 801: Array.from({ length: 6 }, (_, i) => ({ channel: `PJSIP/30${i}-1`, number: `30${i}`, name: `Guest ${i}`, muted: false, talking: false, seconds: 60 })) };
    await deskB.control('meetings', full);
    const voiceRoom = B.locator('.meetings li[data-room="801"]');
    await voiceRoom.getByText('Full', { exact: true }).waitFor({ timeout: 60000 });
    assert.equal(await voiceRoom.locator('[data-room-count]').textContent(), '6');
    const voiceJoin = voiceRoom.getByRole('button', { name: 'Voice' });
    assert.deepEqual([await voiceJoin.isDisabled(), await voiceJoin.getAttribute('title')], [true, 'This room is full — 6 people is the limit']);

    // A joins by video: the meeting view, alone with the room's picture.
    await A.locator('.meetings li[data-room="800"]').getByRole('button', { name: 'Join with video' }).click();
    const viewA = A.locator('[data-phone="meeting"]');
    await viewA.waitFor();
    assert.match(await viewA.locator('h2').textContent(), /Team room/);
    assert.match(await viewA.locator('.pills').textContent(), /Room 800.*Recording/);
    await untilPhone(A, 'A in the room', (s) => s.call?.state === 'active');
    assert.equal(await A.locator('[data-phone="bar"]').count(), 0, 'no call bar for a meeting call');
    await waitFor(async () => /^0:\d\d$/.test((await viewA.locator('[data-phone="elapsed"]').textContent().catch(() => '')) ?? ''), { what: 'the meeting time' });

    // B's screen counts A in the room.
    await waitFor(async () => (await count(B)) === '1', { what: "B's count of one", timeout: 60000 });

    // The tier sets the bit-rate of A's camera: medium first, then the one chosen.
    const videoCap = async (page) => (await media(page)).senders.find((s) => s.kind === 'video')?.maxBitrate?.[0] ?? null;
    await waitFor(async () => (await videoCap(A)) === 600 * 1000, { what: 'the medium bit-rate' });
    await viewA.getByRole('button', { name: /Medium/ }).click();
    const menu = viewA.getByRole('menu', { name: 'Video quality' });
    await menu.waitFor();
    assert.match(await menu.textContent(), /Medium\s*recommended/);
    await menu.locator('[data-tier="high"]').click();
    await menu.waitFor({ state: 'detached' });
    await waitFor(async () => (await videoCap(A)) === 1500 * 1000, { what: 'the high bit-rate' });
    assert.match(await viewA.getByRole('button', { name: /High/ }).textContent(), /High/);

    // B joins: each sees the other's name on the room's picture.
    await B.locator('.meetings li[data-room="800"]').getByRole('button', { name: 'Join with video' }).click();
    const viewB = B.locator('[data-phone="meeting"]');
    await viewB.waitFor();
    for (const [view, other] of [[viewA, 'Bo Night'], [viewB, 'Ana Front']]) {
      await waitFor(async () => {
        const names = await view.locator('[data-tile]').evaluateAll((t) => t.map((x) => [x.dataset.tile, x.querySelector('.label-bar')?.textContent?.trim() ?? '', !!x.querySelector('video')]));
        return names.length === 2 && names[0][0] === 'self' && names[1][1] === other && names[1][2] ? names : null;
      }, { what: `the tile of ${other}`, timeout: 60000 });
      await waitFor(async () => (await view.locator('[data-phone="heads"]').textContent()).trim() === '2 of 6', { what: 'two in the room' });
    }

    // Minimise keeps the call; beside it the screen holds every room back.
    await viewA.getByRole('button', { name: 'Minimise' }).click();
    await A.locator('[data-phone="meeting"].minimised').waitFor();
    assert.equal((await phone(A)).call.state, 'active');
    for (const button of await A.locator('.meetings .acts button').all()) {
      assert.deepEqual([await button.isDisabled(), await button.getAttribute('title')], [true, 'You are already on a call']);
    }
    await viewA.getByRole('button', { name: 'Full screen' }).click();
    await A.locator('[data-phone="meeting"]:not(.minimised)').waitFor();

    // The keypad shows the tones sent into the room.
    await viewA.getByRole('button', { name: 'Keypad' }).click();
    await viewA.getByText('Tones are sent into the room').waitFor();
    for (const key of ['4', '2']) await viewA.locator('.keypad').getByRole('button', { name: key, exact: true }).click();
    assert.equal(await viewA.locator('.tones').textContent(), '42');

    // Leave ends A's call; the view goes at once and no call bar follows.
    await viewA.getByRole('button', { name: 'Leave the meeting' }).click();
    await viewA.waitFor({ state: 'detached' });
    assert.equal(await A.locator('[data-phone="bar"]').count(), 0);
    await untilPhone(A, 'A out of the room', (s) => s.call === null && !s.busy);
    // A's screen counts again now that A has no call: only B is left.
    await waitFor(async () => (await count(A)) === '1', { what: "A's count of one", timeout: 60000 });
    await waitFor(async () => (await viewB.locator('[data-phone="heads"]').textContent()).trim() === '1 of 6', { what: 'B alone', timeout: 60000 });
    // B switches camera and leaves at once: nothing B captured stays live.
    await B.evaluate(() => {
      document.querySelector('[data-phone="meeting"] button[aria-label="Switch camera"]').click();
      document.querySelector('[data-phone="meeting"] button[aria-label="Leave the meeting"]').click();
    });
    await untilPhone(B, 'B out of the room', (s) => s.call === null && !s.busy);
    for (const [page, who] of [[A, 'A'], [B, 'B']]) {
      await waitFor(async () => (await page.evaluate(() => window.__dormeluxPhone.liveCaptures())).length === 0, {
        what: `every track ${who} captured ended`,
      });
    }
    await waitFor(async () => (await count(A)) === null && (await count(B)) === null, { what: 'the room empty', timeout: 60000 });
  }));
