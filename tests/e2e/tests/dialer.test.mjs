// The dial panel between two real programs through a private kamailio: the
// drawer dials with Enter (and with video on Ctrl+Enter), the callee's card
// answers, the call bar counts the call's time, the keypad sends tones into
// the call without touching the number, Enter typed in another field places
// no call, and a video call with the fake camera shows the far end's picture
// until "Camera off" stops the picture going out.
//
// Media runs on loopback only: the file runs itself again inside a network
// namespace that has nothing but the loopback interface.
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { media, phone, testOnLoopbackOnly, untilPhone, withTwoPhones } from '../phone.mjs';

testOnLoopbackOnly(import.meta.url, 'the dial panel suite', 'two programs call each other from the dial panel', () =>
  withTwoPhones({ phoneSettings: { videoEnabled: true } }, async ({ A, B }) => {
    // A's drawer: ready, a number typed, Enter in the field dials it.
    await A.getByRole('button', { name: 'Phone', exact: true }).click();
    const drawer = A.locator('[data-phone="drawer"]');
    await waitFor(async () => (await drawer.locator('[data-phone="status"]').textContent()) === 'Ready', { what: 'the drawer ready' });
    const field = drawer.getByPlaceholder('Number or extension');
    await field.fill('(1205)');
    await field.press('Enter');

    // B's card, with the drawer closed: an audio call offers no video answer.
    const card = B.locator('[data-phone="incoming"]');
    await card.waitFor();
    assert.match(await card.textContent(), /1204.*Incoming call/);
    assert.equal(await card.getByRole('button', { name: 'Answer with video' }).count(), 0);
    assert.equal(await B.locator('[data-phone="drawer"]').count(), 0);
    assert.equal(await A.locator('[data-phone="bar-status"]').textContent(), 'Calling 1205…');
    await card.getByRole('button', { name: 'Answer', exact: true }).click();
    await card.waitFor({ state: 'detached' });
    for (const page of [A, B]) {
      await waitFor(async () => /^0:0\d$/.test(await page.locator('[data-phone="bar-status"]').textContent()), { what: 'the call time in the bar' });
    }

    // The keypad sends tones into the call; the number stays as typed and cannot be edited.
    await drawer.getByText('Keypad sends tones into the call.').waitFor();
    assert.equal(await field.isDisabled(), true);
    await A.evaluate(() => {
      const sender = window.__dormeluxPhone.senderDtmf();
      window.__tones = [];
      sender.addEventListener('tonechange', (e) => e.tone && window.__tones.push(e.tone));
    });
    // Tones go out only once the media path is up, which may follow the answer.
    await waitFor(() => A.evaluate(() => window.__dormeluxPhone.senderDtmf().canInsertDTMF), { what: 'the tone sender ready' });
    for (const key of ['1', '2', '#']) await drawer.getByRole('button', { name: key, exact: true }).click();
    await waitFor(async () => (await A.evaluate(() => window.__tones.join(''))) === '12#', { what: 'the tones played into the call' });
    assert.equal(await field.inputValue(), '(1205)');
    // The tones went out as RTP telephone events, which both ends agreed on
    // (the far end's engine plays them to nobody: it has no event for them).
    const telephoneEvent = /^a=rtpmap:\d+ telephone-event\/8000/m;
    const [sdpA, sdpB] = [await media(A), await media(B)];
    for (const sdp of [sdpA.localSdp, sdpA.remoteSdp, sdpB.localSdp, sdpB.remoteSdp]) assert.match(sdp, telephoneEvent);

    // Mute and hold from the bar.
    const bar = A.locator('[data-phone="bar"]');
    await bar.getByRole('button', { name: 'Mute' }).click();
    await waitFor(async () => (await media(A)).senders.some((s) => s.kind === 'audio' && s.enabled === false), { what: 'the microphone off' });
    await bar.getByRole('button', { name: 'Unmute' }).click();
    await bar.getByRole('button', { name: 'Hold' }).click();
    await waitFor(async () => / · On hold$/.test(await bar.locator('[data-phone="bar-status"]').textContent()), { what: 'on hold in the bar' });
    await bar.getByRole('button', { name: 'Resume' }).click();
    await waitFor(async () => !(await bar.locator('[data-phone="bar-status"]').textContent()).includes('On hold'), { what: 'resumed' });

    // Hang up: both bars say the call ended, then go; A's Call button comes back.
    await bar.getByRole('button', { name: 'Hang up' }).click();
    for (const page of [A, B]) {
      await waitFor(async () => (await page.locator('[data-phone="bar-status"]').textContent().catch(() => null)) === 'Call ended', { what: 'Call ended' });
      assert.equal(await page.locator('[data-phone="bar"]').getByRole('button', { name: 'Hang up' }).count(), 0);
    }
    await drawer.getByRole('button', { name: 'Call', exact: true }).waitFor();
    await untilPhone(A, 'A free again', (s) => s.call === null && !s.busy);
    await untilPhone(B, 'B free again', (s) => s.call === null && !s.busy);

    // Enter in another screen's field, or in the palette's search, dials
    // nothing while the drawer is open: the next call, placed with Ctrl+Enter
    // in the drawer, is the only one and has video.
    await A.locator('button[data-view="calls"]').click();
    const callSearch = A.getByPlaceholder('Search number…');
    await callSearch.fill('1205');
    await callSearch.press('Enter');
    await A.keyboard.press('Control+k');
    const search = A.getByPlaceholder('Search pages and people…');
    await search.waitFor();
    await search.fill('nothing by this name');
    await search.press('Enter');
    await search.press('Escape');
    await search.waitFor({ state: 'detached' });
    await field.click();
    await field.press('Control+Enter');
    await card.waitFor();
    assert.match(await card.textContent(), /Incoming video call/);
    const ringing = await phone(B);
    assert.equal(ringing.call.offersVideo, true);
    await card.getByRole('button', { name: 'Answer with video' }).click();

    // Both stages show the far end's picture; A's own frame shows A's camera.
    for (const page of [A, B]) {
      const remote = page.locator('[data-phone="remote-video"]');
      await remote.first().waitFor();
      await waitFor(() => remote.first().evaluate((v) => v.videoWidth > 0 && v.readyState >= 2), { what: 'the far picture playing', timeout: 60000 });
    }
    await A.locator('[data-phone="own-video"]').waitFor();
    // Even in a small window the picture keeps clear of the open drawer: every key can be pressed.
    const keysInReach = () => A.evaluate(() => [...document.querySelectorAll('[data-phone="drawer"] .key')].every((key) => {
      const r = key.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === key;
    }));
    await A.setViewportSize({ width: 900, height: 600 });
    await waitFor(keysInReach, { what: 'every key in reach at 900 x 600' });
    await A.locator('[data-phone="stage"]').getByRole('button', { name: 'Larger' }).click();
    await waitFor(keysInReach, { what: 'every key in reach beside the larger picture' });
    await A.locator('[data-phone="stage"]').getByRole('button', { name: 'Smaller' }).click();
    await A.setViewportSize({ width: 1280, height: 800 });
    const framesReceived = await waitFor(async () => {
      const m = await media(B);
      return m.videoFramesReceived > 10 ? m.videoFramesReceived : null;
    }, { what: 'video frames at B', timeout: 60000 });
    assert.ok(framesReceived > 10);

    // Camera off: the frame says so and the camera track stops feeding the call.
    await bar.getByRole('button', { name: 'Turn camera off' }).click();
    await A.locator('[data-phone="stage"]').getByText('Camera off').waitFor();
    await waitFor(async () => (await media(A)).senders.some((s) => s.kind === 'video' && s.enabled === false), { what: 'the camera track disabled' });
    assert.equal(await A.locator('[data-phone="own-video"]').count(), 0);
    await bar.getByRole('button', { name: 'Turn camera on' }).click();
    await A.locator('[data-phone="own-video"]').waitFor();

    // The stage grows and shrinks.
    await A.locator('[data-phone="stage"]').getByRole('button', { name: 'Larger' }).click();
    await A.locator('[data-phone="stage"].enlarged').waitFor();
    await A.locator('[data-phone="stage"]').getByRole('button', { name: 'Smaller' }).click();

    await B.locator('[data-phone="bar"]').getByRole('button', { name: 'Hang up' }).click();
    await untilPhone(A, 'A free again', (s) => s.call === null && !s.busy);
  }));
