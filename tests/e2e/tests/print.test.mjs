// Printing a slip: print_page answers only when printing has ended, so the
// slip stays in the page while the print dialog is open; a cancelled dialog
// answers with its reason, and a second request meanwhile is told that a
// print is already under way instead of being dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, xwindow } from '../harness.mjs';
import { openWakeups } from '../wakeups_flow.mjs';

test('print_page answers when the print dialog has ended, and one print at a time', async () => {
  const { program, page, stop } = await openWakeups();
  try {
    await page.evaluate(() => {
      const root = document.createElement('div');
      root.id = 'print-root';
      root.innerHTML = '<div class="slip"><div class="b">1 × &lt;b&gt;&amp;&quot;</div></div>';
      document.body.appendChild(root);
      window.__printAnswers = [];
      const note = (p) => p.then(() => window.__printAnswers.push('printed'), (e) => window.__printAnswers.push(String(e)));
      note(window.__dormelux.invoke('print_page', {}));
      // Asked again while the dialog is up.
      setTimeout(() => note(window.__dormelux.invoke('print_page', {})), 500);
    });
    const answers = () => page.evaluate(() => window.__printAnswers);
    await waitFor(async () => (await answers()).length === 1, { timeout: 20000, what: 'the second request answered' });
    assert.deepEqual(await answers(), ['A print is already under way.']);
    // The dialog is still open: the first request has no answer and its slip is still there.
    assert.equal(await page.locator('#print-root .slip').textContent(), '1 × <b>&"');

    await waitFor(() => {
      try {
        xwindow(program.child.pid, 'close-print');
        return true;
      } catch {
        return false;
      }
    }, { timeout: 20000, what: 'the print dialog' });
    await waitFor(async () => (await answers()).length === 2, { timeout: 20000, what: 'the first request answered' });
    assert.deepEqual(await answers(), ['A print is already under way.', 'Printing was cancelled.']);
  } finally {
    await stop();
  }
});
