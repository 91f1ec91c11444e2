// The telephone lists against the demo server: call history counts and names
// from the phone book, colleagues and extensions with their chips; voicemail
// played from the media cache, also with the server gone and the program
// started again, and deleted at once with its cached file; a message played
// from the New tab playing to its end, also while a newer one arrives above it;
// contacts created, edited
// with their base rows, made offline then edited before sending, arriving as
// one contact, and an offline edit of a contact deleted meanwhile refused on
// Changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { waitFor } from '../harness.mjs';
import { signedIn, serverRows } from '../screen_flow.mjs';

const open = async (page, view) => {
  await page.locator(`aside.side button.nav[data-view=${view}]`).click();
  await page.locator(`.lp h1`).first().waitFor();
};
const count = (page) => page.locator('.lp h1 .count').textContent();
const chip = (page, name) => page.locator('.lp .hub-chips').getByRole('button', { name, exact: true });
const received = async (desk, action) => (await desk.control('state')).received.filter((o) => o.action === action);

test('calls, colleagues and extensions show the demo lists with names from the phone book', async () => {
  const { desk, page, stop } = await signedIn({ view: { label: 'Calls', key: 'calls' } });
  try {
    const screen = page.locator('.lp.calls');
    const calls = await serverRows(desk, 'calls');
    await waitFor(async () => (await count(page)) === String(calls.length), { what: 'every call counted' });
    for (const [tab, n] of [
      ['Received', calls.filter((c) => c.to_uri === '204').length],
      ['Dialled', calls.filter((c) => c.from_uri === '204').length],
      ['Not answered', calls.filter((c) => c.status_code !== 200).length],
    ]) {
      await chip(page, tab).click();
      await waitFor(async () => (await count(page)) === String(n), { what: `${n} calls under ${tab}` });
      assert.equal(await screen.locator('.lp-row').count(), n, `${tab} lists its calls`);
    }
    await chip(page, 'All').click();
    const row = (text) => screen.locator('.lp-row', { hasText: text });
    // Twelve digits named by a contact's ten; an extension by the colleague,
    // not by the contact that has the same number; other people's calls by both parties.
    await row('Priya Nair').first().getByText('919820011223').waitFor();
    await row('Zoë Dubois').waitFor();
    assert.equal(await row('Bar Phone').count(), 0);
    await row('211 → 220').waitFor();
    assert.equal(await row('211 → 220').getByRole('button', { name: 'Call back' }).count(), 0);
    await row('Nordic Linen AB').getByText('12m 34s').waitFor();
    await row('447700900202').getByText('Busy Here').waitFor();
    await row('Oliver Brown').waitFor();

    await open(page, 'directory');
    const people = page.locator('.lp.colleagues');
    const active = (await serverRows(desk, 'directory')).filter((r) => r.admin_status === 'active');
    await waitFor(async () => (await count(page)) === String(active.length), { what: 'the active colleagues' });
    assert.equal(await people.getByText('Viktor Hale').count(), 0, 'a former colleague is not listed');
    const me = people.locator('.lp-row', { hasText: 'Maria Costa (you)' });
    await me.waitFor();
    const myCall = me.getByRole('button', { name: 'This is you' });
    assert.equal(await myCall.isDisabled(), true);
    await people.locator('.lp-row', { hasText: 'Raj Patel' }).getByText('On a break').waitFor();
    for (const [state, label] of [['busy', 'Busy'], ['away', 'Away']]) {
      await chip(page, label).click();
      const names = active.filter((r) => r.presence_status === state).map((r) => r.display_name).sort();
      await waitFor(async () => (await count(page)) === String(names.length), { what: `colleagues who are ${label}` });
      assert.deepEqual((await people.locator('.lp-row .name').allTextContents()).sort(), names);
    }

    await open(page, 'extensions');
    const exts = await serverRows(desk, 'extensions');
    await waitFor(async () => (await count(page)) === String(exts.length), { what: 'every extension' });
    await page.locator('.lp-row', { hasText: '300' }).getByText('Ring Group').waitFor();
    await chip(page, 'Reserved').click();
    await waitFor(async () => (await count(page)) === String(exts.filter((e) => e.status === 'reserved').length), { what: 'the reserved extensions' });
  } finally {
    await stop();
  }
});

// Plays message 702 from the New tab and notes in the page when it ends
// (its card goes at that moment); answers its player.
async function playFromNew(page, desk) {
  const message = page.locator('.lp.voicemail .message[data-id="702"]');
  await chip(page, 'New').click();
  await message.locator('.dot-new.on').waitFor();
  await message.getByRole('button', { name: 'Play' }).click();
  const player = message.locator('audio');
  await player.waitFor();
  await player.evaluate((a) => a.addEventListener('ended', () => (window.__playedToEnd = true), { once: true }));
  // Heard at once, yet the card and its player stay on New while it plays.
  await waitFor(async () => (await serverRows(desk, 'voicemail')).find((v) => v.id === 702).is_new === 0, { what: 'heard on the server' });
  await message.locator('.dot-new.on').waitFor({ state: 'detached' });
  assert.equal(await player.evaluate((a) => a.paused), false, 'still playing after it was marked heard');
  return player;
}

const untilPlayedToEnd = (page) =>
  waitFor(() => page.evaluate(() => window.__playedToEnd === true), { what: 'the message played to its end', timeout: 120000 });

test('a message played from New plays to its end, then its card leaves New', async () => {
  const { desk, page, stop } = await signedIn({ view: { label: 'Voicemail', key: 'voicemail' } });
  try {
    await playFromNew(page, desk);
    await untilPlayedToEnd(page);
    await page.locator('.lp.voicemail .message[data-id="702"]').waitFor({ state: 'detached' });
    await page.locator('.lp.voicemail .message[data-id="701"]').waitFor();
  } finally {
    await stop();
  }
});

// The list's rows follow their messages only once the virtual list keys its
// rows by row id; until then a row that moves is drawn anew and its player
// starts over.
test('a playing message keeps playing when a newer one arrives above it', async () => {
  const { desk, page, stop } = await signedIn({ view: { label: 'Voicemail', key: 'voicemail' } });
  try {
    const player = await playFromNew(page, desk);
    const { tables } = await desk.control('state');
    const { columns } = tables.voicemail;
    const newest = { id: 791, from_name: 'Late Caller', from_number: '+44 7700 900791', received_at: '2099-01-01 08:00:00', duration: 4, urgent: 0, is_new: 1, folder: 'INBOX' };
    await desk.control('rows', { key: 'voicemail', upsert: [columns.map((c) => newest[c] ?? null)] });
    await page.locator('.lp.voicemail .message[data-id="791"]').waitFor();
    assert.equal(await player.evaluate((a) => a.paused, null, { timeout: 5000 }), false, 'still playing after the list shifted');
    await untilPlayedToEnd(page);
  } finally {
    await stop();
  }
});

test('voicemail plays from the media cache, also offline after a restart, and Delete removes its file', async () => {
  const run = await signedIn({ view: { label: 'Voicemail', key: 'voicemail' }, relay: true });
  const { desk, relay, stop } = run;
  let page = run.page;
  const cached = (id) => path.join(run.program.dir, 'data', 'com.dormelux.desktop', 'media', `voicemail-${id}.wav`);
  const message = (id) => page.locator(`.lp.voicemail .message[data-id="${id}"]`);
  try {
    const screen = page.locator('.lp.voicemail');
    const fresh = (await serverRows(desk, 'voicemail')).filter((v) => v.is_new === 1).length;
    await screen.getByText(`${fresh} new`, { exact: true }).waitFor();
    await message(701).locator('.dot-new.on').waitFor();

    // Playing a new message marks it heard, here at once and then on the server.
    await message(701).getByRole('button', { name: 'Play' }).click();
    await message(701).locator('audio').waitFor();
    await message(701).locator('.dot-new.on').waitFor({ state: 'detached' });
    await screen.getByText(`${fresh - 1} new`, { exact: true }).waitFor();
    await waitFor(async () => (await serverRows(desk, 'voicemail')).find((v) => v.id === 701).is_new === 0, { what: 'heard on the server' });
    assert.ok(existsSync(cached(701)), 'the audio is in the media cache');

    // With the server gone and the program started again: the fetched
    // message plays from the cache, one never fetched cannot.
    await relay.pause();
    page = await run.restart();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 60000 });
    await open(page, 'voicemail');
    await message(701).getByRole('button', { name: 'Play' }).click();
    await message(701).locator('audio').waitFor();
    await message(703).getByRole('button', { name: 'Play' }).click();
    await message(703).getByText('Not on this PC yet — connect to the server to open it.').waitFor();

    // Delete takes the card and the cached file away at once, without asking.
    await relay.resume();
    assert.ok(existsSync(cached(701)));
    await message(701).getByRole('button', { name: 'Delete' }).click();
    await message(701).waitFor({ state: 'detached' });
    await waitFor(async () => !existsSync(cached(701)), { what: 'the cached file removed' });
    await waitFor(async () => !(await serverRows(desk, 'voicemail')).some((v) => v.id === 701), { timeout: 60000, what: 'deleted on the server' });
  } finally {
    await stop();
  }
});

test('contacts: company only, an edit with its base row, an offline create and edit as one contact, a refusal on Changes', async () => {
  const { desk, relay, page, stop } = await signedIn({ view: { label: 'Contacts', key: 'contacts' }, relay: true });
  try {
    const screen = page.locator('.lp.contacts');
    const editor = screen.getByRole('form', { name: 'Contact' });
    const field = (label) => editor.getByLabel(label, { exact: true });
    await screen.locator('.lp-row', { hasText: 'Jonas Weber' }).waitFor();

    // A last name alone is refused; a company alone is a contact.
    await screen.getByRole('button', { name: 'New' }).click();
    await field('Last name').fill('Quayle');
    await editor.getByRole('button', { name: 'Create' }).click();
    await editor.getByText('Give the contact a name or a company.').waitFor();
    await field('Last name').fill('');
    await field('Company').fill('Harbour Taxis');
    await field('Phone').fill('+44 20 1111 2222');
    await editor.getByRole('button', { name: 'Create' }).click();
    await editor.waitFor({ state: 'detached' });
    await screen.locator('.lp-row', { hasText: 'Harbour Taxis' }).waitFor();
    await waitFor(async () => (await serverRows(desk, 'contacts')).some((c) => c.company === 'Harbour Taxis' && c.phone === '+44 20 1111 2222'), { what: 'the company on the server' });

    // An edit of a server contact carries the row it was made from.
    await screen.locator('.lp-row', { hasText: 'Jonas Weber' }).click();
    await field('Email').fill('jonas@weber.test');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    await waitFor(async () => (await serverRows(desk, 'contacts')).find((c) => c.id === 3004).email === 'jonas@weber.test', { what: 'the edit on the server' });
    const [edit] = await received(desk, 'contact.update');
    assert.deepEqual(edit.body, { id: 3004, fields: { email: 'jonas@weber.test' } });
    assert.deepEqual(edit.base.map((b) => [b.key, b.row_id]), [['contacts', '3004']]);

    // Offline: made, then edited before it was sent.
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 60000 });
    await screen.getByRole('button', { name: 'New' }).click();
    await editor.getByText('Offline — saved on this PC and sent when the connection returns.').waitFor();
    await field('First name').fill('Ada');
    await field('Last name').fill('Lovelace');
    await editor.getByRole('button', { name: 'Create' }).click();
    await editor.waitFor({ state: 'detached' });
    const ada = screen.locator('.lp-row', { hasText: 'Ada Lovelace' });
    await ada.click();
    await editor.getByText('Waiting to send').waitFor();
    await field('Mobile').fill('+44 7700 900999');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    // Meanwhile someone deletes Luca on the server; this PC still edits him.
    await desk.control('rows', { key: 'contacts', delete: ['3005'] });
    await screen.locator('.lp-row', { hasText: 'Luca Moretti' }).click();
    await field('City').fill('Milano');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    await relay.resume();
    await waitFor(async () => (await serverRows(desk, 'contacts')).find((c) => c.first_name === 'Ada')?.mobile === '+44 7700 900999', { timeout: 60000, what: 'the offline contact on the server' });
    assert.equal((await serverRows(desk, 'contacts')).filter((c) => c.first_name === 'Ada').length, 1, 'one contact, not two');
    const [later] = await received(desk, 'contact.update').then((ops) => ops.filter((o) => o.body.fields.mobile));
    assert.match(later.body.id, /^@ref:local:/);
    assert.deepEqual(later.base, []);

    // The server refuses the edit of the contact it no longer has: Changes
    // says why, and the contact leaves the list.
    await page.locator('aside.side button.nav[data-view=changes]').click();
    const refused = page.getByRole('region', { name: 'Needs your attention' }).locator('.card', { hasText: 'Edit contact Luca Moretti' });
    await refused.getByText('That contact no longer exists.').waitFor({ timeout: 30000 });
    await open(page, 'contacts');
    await screen.locator('.lp-row', { hasText: 'Jonas Weber' }).waitFor();
    await screen.locator('.lp-row', { hasText: 'Luca Moretti' }).waitFor({ state: 'detached', timeout: 30000 });

    // Delete acts at once, without asking.
    await screen.locator('.lp-row', { hasText: 'Harbour Taxis' }).click();
    await editor.getByRole('button', { name: 'Delete' }).click();
    await editor.waitFor({ state: 'detached' });
    await waitFor(async () => !(await serverRows(desk, 'contacts')).some((c) => c.company === 'Harbour Taxis'), { what: 'deleted on the server' });
  } finally {
    await stop();
  }
});
