// Server documents in the real program: the wake-up register opens in the
// viewer, where the frame shows the PDF through the engine's own viewer
// (not a download), and Save PDF writes into the private Downloads folder,
// a second save of the same document under "<name> (2).pdf", each saved file
// handed to the desktop to open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { waitFor } from '../harness.mjs';
import { openWakeups } from '../wakeups_flow.mjs';

test('a register PDF opens in the viewer and saves twice under two names', async () => {
  const { page, downloads, stop } = await openWakeups();
  try {
    const screen = page.locator('.wakeups');
    await screen.getByRole('button', { name: 'Print', exact: true }).first().click();
    const viewer = page.getByRole('dialog', { name: 'Wake-up register — This week' });
    await viewer.waitFor({ timeout: 10000 });
    const frame = viewer.locator('iframe');
    await frame.waitFor({ timeout: 20000 });
    const src = await frame.getAttribute('src');
    assert.match(src, /^blob:dormelux:\/\/localhost\//);

    // The frame holds a PDF document drawn by the engine's viewer.
    const pdfFrame = await waitFor(() => page.frames().find((f) => f.url() === src), { what: 'the document frame' });
    const shown = await waitFor(async () => {
      const info = await pdfFrame.evaluate(() => ({ type: document.contentType, embed: !!document.querySelector('embed') })).catch(() => null);
      return info && info.type === 'application/pdf' && info.embed ? info : null;
    }, { timeout: 20000, what: 'the PDF viewer in the frame' });
    assert.equal(shown.type, 'application/pdf');
    assert.deepEqual(readdirSync(downloads), [], 'showing the document downloaded nothing');

    // Save PDF, twice.
    const save = viewer.getByRole('button', { name: 'Save PDF' });
    await save.click();
    await viewer.getByText('Saved to Downloads: Wake-up register This week.pdf', { exact: true }).waitFor({ timeout: 20000 });
    await save.click();
    await viewer.getByText('Saved to Downloads: Wake-up register This week (2).pdf', { exact: true }).waitFor({ timeout: 20000 });
    for (const name of ['Wake-up register This week.pdf', 'Wake-up register This week (2).pdf']) {
      const file = path.join(downloads, name);
      assert.ok(existsSync(file), name);
      assert.equal(readFileSync(file).subarray(0, 5).toString(), '%PDF-');
    }
    // Each save hands its file to the desktop to open (the session's stub
    // writes down what it was given).
    const opened = () => (existsSync(process.env.DORMELUX_OPENED) ? readFileSync(process.env.DORMELUX_OPENED, 'utf8').split('\n') : []);
    const saved = ['Wake-up register This week.pdf', 'Wake-up register This week (2).pdf'].map((name) => path.join(downloads, name));
    await waitFor(() => saved.every((file) => opened().includes(file)), { what: 'both saved files opened' });

    // Escape closes the viewer and the frame with it.
    await viewer.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    await waitFor(() => !page.frames().some((f) => f.url() === src), { what: 'the frame gone' });
  } finally {
    await stop();
  }
});
