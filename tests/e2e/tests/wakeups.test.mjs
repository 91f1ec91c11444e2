// Wake-up calls against the demo server, whose property clock (Asia/Kolkata)
// is not the PC's: a new call for an extension shows at once as scheduled,
// replaces the extension's earlier call in the mirror and on the server;
// "Seen it" on an escalated call takes its alert away; a refusal the server
// sends comes back into the form and leaves nothing queued.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { mirrorRows, openWakeups, serverRows } from '../wakeups_flow.mjs';

test('set, replace, acknowledge and a refusal on the Wake-up calls screen', async () => {
  const { desk, page, stop } = await openWakeups();
  try {
    const screen = page.locator('.wakeups');
    await screen.getByText("Times are the property's clock (Asia/Kolkata).", { exact: false }).waitFor();

    // Room 102 (extension 2102) has a call at 06:30 already.
    const before = (await serverRows(desk, 'wakeup_calls')).find((c) => c.id === 1000);
    assert.equal(before.status, 'scheduled');

    await screen.getByRole('button', { name: 'Set wake-up call' }).click();
    const form = page.getByRole('dialog', { name: 'Set a wake-up call' });
    await form.getByLabel('Or extension').fill('2102');
    await form.getByLabel('Time').fill('06:45');
    await form.getByText('This replaces the call already set for 06:30', { exact: false }).waitFor();
    await form.getByText('Rings room 102 at 06:45', { exact: false }).waitFor();
    await form.getByRole('button', { name: 'Set wake-up call' }).click();
    await form.waitFor({ state: 'detached', timeout: 15000 });

    // In the mirror: the new call scheduled, the old one cancelled.
    await waitFor(async () => {
      const rows = await mirrorRows(page, 'wakeup_calls', { where: [['extension', '=', '2102']] });
      const made = rows.find((r) => r.wake_time === '06:45:00');
      return made && made.status === 'scheduled' && rows.find((r) => r.id === 1000)?.status === 'cancelled' && made._pending === 0;
    }, { timeout: 20000, what: 'the new call confirmed in the mirror' });
    // On the server: the same, the date the property's next 06:45.
    const onServer = await serverRows(desk, 'wakeup_calls');
    const made = onServer.find((c) => c.extension === '2102' && c.wake_time === '06:45:00');
    assert.ok(made, 'the call reached the server');
    assert.equal(made.status, 'scheduled');
    assert.equal(made.timezone, 'Asia/Kolkata');
    assert.equal(onServer.find((c) => c.id === 1000).status, 'cancelled');
    const kolkata = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Kolkata', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).formatToParts(new Date());
    const part = (t) => kolkata.find((p) => p.type === t).value;
    const todayThere = `${part('year')}-${part('month')}-${part('day')}`;
    const hmThere = `${part('hour')}:${part('minute')}`;
    const tomorrowThere = new Date(Date.parse(`${todayThere}T00:00:00Z`) + 86400000).toISOString().slice(0, 10);
    assert.equal(made.wake_date, '06:45' > hmThere ? todayThere : tomorrowThere, 'the date follows the property clock');
    const row = screen.locator(`tr[data-rid="${made.id}"]`);
    await row.getByText('Scheduled').waitFor({ timeout: 10000 });

    // "Seen it" on the escalated call of room 305.
    const alert = screen.locator('.alarm', { hasText: 'Room 305 did not answer the 07:00 wake-up call' });
    await alert.waitFor();
    await alert.getByRole('button', { name: 'Seen it' }).click();
    await alert.waitFor({ state: 'detached', timeout: 15000 });
    await waitFor(async () => !!(await serverRows(desk, 'wakeup_calls')).find((c) => c.id === 1002).acknowledged_at, { what: 'the server acknowledged' });

    // A refusal scripted on the server shows in the form, and nothing stays queued.
    await desk.control('verdict', { action: 'wakeup.set', status: 'rejected', error: 'pbx_down', message: 'The phone system is not answering — try again in a minute.', times: 1 });
    await screen.getByRole('button', { name: 'Set wake-up call' }).click();
    await form.getByLabel('Or extension').fill('310');
    await form.getByLabel('Time').fill('09:15');
    await form.getByRole('button', { name: 'Set wake-up call' }).click();
    await form.getByRole('alert').getByText('The phone system is not answering — try again in a minute.').waitFor({ timeout: 15000 });
    const outbox = await page.evaluate(() => window.__dormelux.invoke('outbox_list', {}));
    assert.deepEqual(outbox.filter((o) => o.action === 'wakeup.set'), [], 'the refused call is not left in the outbox');
    await waitFor(async () => !(await mirrorRows(page, 'wakeup_calls', { where: [['wake_time', '=', '09:15:00']] })).length, { what: 'the mirror set back' });
    await form.getByRole('button', { name: 'Cancel' }).click();

    // Cancel an escalated call the server did not get an answer to yesterday.
    const noAnswer = screen.locator('tr[data-rid="1006"]');
    await screen.getByRole('button', { name: /^All/ }).click();
    await noAnswer.getByRole('button', { name: 'Cancel' }).click();
    await waitFor(async () => (await serverRows(desk, 'wakeup_calls')).find((c) => c.id === 1006).status === 'cancelled', { what: 'the cancel on the server' });
  } finally {
    await stop();
  }
});

test('the attention count starts yesterday while the list finds older calls, which say their day', async () => {
  const { page, stop } = await openWakeups();
  try {
    const screen = page.locator('.wakeups');
    const chip = screen.getByRole('button', { name: /^Needs attention/ });
    // Room 305 escalated today, 203's phone check failed, 301 unanswered and 101 escalated yesterday: 4.
    await chip.getByText('Needs attention 4').waitFor({ timeout: 10000 });
    await chip.click();
    // The list has no date bound: last month's unanswered call (1010) is there too.
    await waitFor(async () => (await screen.locator('tbody tr[data-rid]').count()) === 5, { what: 'five rows' });
    await screen.locator('tr[data-rid="1010"]').waitFor();
    // Its alert says which day it was, today's does not.
    await screen.locator('.alarm', { hasText: /Room 302 did not answer the 07:30 wake-up call on \S/ }).waitFor();
    assert.doesNotMatch(await screen.locator('.alarm', { hasText: 'Room 305' }).innerText(), / on /);
  } finally {
    await stop();
  }
});

test('a call set while the server is away waits on this PC and is set when it returns', async () => {
  const { desk, relay, page, stop } = await openWakeups({ relay: true });
  try {
    const screen = page.locator('.wakeups');
    await relay.pause();
    await page.getByText('Not connected', { exact: true }).waitFor({ timeout: 30000 });

    await screen.getByRole('button', { name: 'Set wake-up call' }).click();
    const form = page.getByRole('dialog', { name: 'Set a wake-up call' });
    await form.getByLabel('Room').selectOption('2201');
    await form.getByLabel('Time').fill('05:50');
    await form.getByText('Not connected: it is saved on this PC', { exact: false }).waitFor();
    await form.getByRole('button', { name: 'Set wake-up call' }).click();
    await form.waitFor({ state: 'detached', timeout: 10000 });

    // Shown at once, waiting; the extension's earlier call cancelled in the mirror.
    const waiting = screen.locator('tr.pending', { hasText: 'Room 201' });
    await waiting.getByText('Waiting to send').waitFor({ timeout: 10000 });
    assert.equal(await waiting.getByRole('button', { name: 'PDF' }).count(), 0, 'no record of a call the server has not seen');
    const mirror = await mirrorRows(page, 'wakeup_calls', { where: [['id', '=', 1001]] });
    assert.equal(mirror[0].status, 'cancelled');
    assert.equal((await serverRows(desk, 'wakeup_calls')).find((c) => c.id === 1001).status, 'scheduled', 'the server has not heard yet');

    await relay.resume();
    await waitFor(async () => {
      const made = (await serverRows(desk, 'wakeup_calls')).find((c) => c.extension === '2201' && c.wake_time === '05:50:00');
      return made && made.status === 'scheduled';
    }, { timeout: 60000, what: 'the call set on the server' });
    assert.equal((await serverRows(desk, 'wakeup_calls')).find((c) => c.id === 1001).status, 'cancelled');
    await waiting.waitFor({ state: 'detached', timeout: 30000 });
    await screen.locator('tr', { hasText: 'Room 201' }).getByText('Scheduled').waitFor({ timeout: 30000 });
  } finally {
    await stop();
  }
});
