// Server documents in the real program: the wake-up register opens in the
// viewer, where the frame shows the PDF through the engine's own viewer
// (not a download), and Save PDF writes into the private Downloads folder,
// a second save of the same document under "<name> (2).pdf", each saved file
// handed to the desktop to open; a double click saves once, a save that
// answers after the document was opened anew leaves its note unsaid, and
// Escape closes the viewer with the focus in the document's frame, also
// after a click into the PDF itself, whose keys the page never sees.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { waitFor, waitForKeyboardFocus, xwindow } from '../harness.mjs';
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

test('one save per click, a late save\'s note kept off the newer document, and Escape from the document\'s frame', async () => {
  const { desk, page, downloads, stop } = await openWakeups();
  try {
    const screen = page.locator('.wakeups');
    const open = async () => {
      await screen.getByRole('button', { name: 'Print', exact: true }).first().click();
      const viewer = page.getByRole('dialog', { name: 'Wake-up register — This week' });
      await viewer.locator('iframe').waitFor({ timeout: 20000 });
      return viewer;
    };
    let viewer = await open();
    const save = viewer.getByRole('button', { name: 'Save PDF' });
    await save.dblclick();
    await viewer.getByText('Saved to Downloads: Wake-up register This week.pdf', { exact: true }).waitFor({ timeout: 20000 });
    await save.waitFor({ state: 'visible' });
    await waitFor(async () => !(await save.isDisabled()), { what: 'Save PDF ready again' });
    assert.deepEqual(readdirSync(downloads).sort(), ['Wake-up register This week.pdf'], 'a double click saved once');

    // A save held on the server answers only after the register was opened again.
    const pdf = readFileSync(path.join(downloads, 'Wake-up register This week.pdf')).toString('base64');
    await desk.control('script', {
      method: 'GET', path: '/desk/v1/doc/', times: 1, hold: 'late-save', body_base64: pdf, content_type: 'application/pdf',
      headers: { 'Content-Disposition': 'attachment; filename="Late answer.pdf"' }
    });
    await save.click();
    await viewer.getByRole('button', { name: 'Close' }).click();
    await viewer.waitFor({ state: 'detached' });
    viewer = await open();
    await desk.control('release', { hold: 'late-save' });
    await waitFor(() => readdirSync(downloads).includes('Late answer.pdf'), { what: 'the late save written' });
    // A save of the newer document answers after the late one, so its note shows last.
    await viewer.getByRole('button', { name: 'Save PDF' }).click();
    await viewer.getByText('Saved to Downloads: Wake-up register This week (2).pdf', { exact: true }).waitFor({ timeout: 20000 });
    assert.equal(await viewer.getByText('Late answer.pdf').count(), 0);

    // The focus in the document's frame, then Escape.
    const frame = viewer.locator('iframe');
    const src = await frame.getAttribute('src');
    const pdfFrame = await waitFor(() => page.frames().find((f) => f.url() === src), { what: 'the document frame' });
    await waitFor(async () => (await pdfFrame.evaluate(() => !!document.querySelector('embed')).catch(() => false)) || null, { timeout: 20000, what: 'the PDF shown' });
    await pdfFrame.evaluate(() => window.focus());
    await waitFor(async () => (await page.evaluate(() => document.activeElement?.tagName)) === 'IFRAME', { what: 'the focus inside the frame' });
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached', timeout: 20000 });
  } finally {
    await stop();
  }
});

test('Escape typed after a click into the PDF closes the viewer', async () => {
  const run = await openWakeups();
  const { page } = run;
  const pid = run.program.child.pid;
  const viewer = page.getByRole('dialog', { name: 'Wake-up register — This week' });
  const frame = viewer.locator('iframe');
  const open = async () => {
    await page.locator('.wakeups').getByRole('button', { name: 'Print', exact: true }).first().click();
    await frame.waitFor({ timeout: 20000 });
    const src = await frame.getAttribute('src');
    const pdfFrame = await waitFor(() => page.frames().find((f) => f.url() === src), { what: 'the document frame' });
    await waitFor(async () => (await pdfFrame.evaluate(() => !!document.querySelector('embed')).catch(() => false)) || null, { timeout: 20000, what: 'the PDF shown' });
    return { src, pdfFrame };
  };
  try {
    // With the focus in the frame's own document, that document hears the
    // key and closes the viewer; the page's document is not handed a second one.
    let { src, pdfFrame } = await open();
    await page.evaluate(() => {
      window.__escapes = [];
      window.addEventListener('keydown', (e) => e.key === 'Escape' && window.__escapes.push(e.target.tagName), true);
    });
    await pdfFrame.evaluate(() => window.focus());
    await waitFor(async () => (await pdfFrame.evaluate(() => document.activeElement?.tagName).catch(() => null)) === 'BODY', { what: 'the focus in the frame\'s document' });
    await waitForKeyboardFocus(page, pid);
    xwindow(pid, 'escape');
    await viewer.waitFor({ state: 'detached', timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => window.__escapes), []);

    ({ src, pdfFrame } = await open());

    // A click with the mouse into the middle of the document: the focus
    // leaves the page's own documents for the PDF viewer's.
    const box = await frame.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await waitFor(async () => (await page.evaluate(() => document.activeElement?.tagName)) === 'IFRAME', { what: 'the focus inside the frame' });
    await waitFor(async () => (await pdfFrame.evaluate(() => document.activeElement?.tagName).catch(() => null)) === 'EMBED', { what: 'the focus inside the PDF' });

    // Escape as the X server delivers a key typed into the window: the page
    // hears it once, on its frame, and the viewer closes.
    await page.evaluate(() => (window.__escapes = []));
    await waitForKeyboardFocus(page, pid);
    xwindow(pid, 'escape');
    await viewer.waitFor({ state: 'detached', timeout: 20000 });
    await waitFor(() => !page.frames().some((f) => f.url() === src), { what: 'the frame gone' });
    assert.deepEqual(await page.evaluate(() => window.__escapes), ['IFRAME']);
  } finally {
    await run.stop();
  }
});
