// A trusted certificate is pinned: once the user trusted the server's own
// certificate, a server that presents another one gets no request at all
// (and so never sees the session's token), the program says it is not
// connected, and it carries on when the trusted certificate is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness.mjs';
import { makeCertificate, fillSignIn, coreStatus, untilOnline } from '../desk.mjs';
import { atSignIn } from '../screen_flow.mjs';

test('after trusting a certificate, another certificate on the same server is refused', async () => {
  const trusted = makeCertificate('127.0.0.1');
  const other = makeCertificate('127.0.0.1');
  const { desk, server, page, stop } = await atSignIn({ cert: trusted });
  try {
    await fillSignIn(page, { server });
    const question = page.locator('.question.cert');
    await question.waitFor();
    await question.getByRole('button', { name: 'Trust 127.0.0.1 and sign in' }).click();
    await untilOnline(page);

    await desk.control('cert', { cert_file: other.certFile, key_file: other.keyFile });
    await desk.control('clear-log');
    await page.getByText('Not connected', { exact: true }).waitFor();
    const status = await coreStatus(page);
    assert.match(status.state, /^(offline|error)$/);
    // A refused certificate is a failed connection to the user.
    assert.equal(status.message, 'Could not reach the server (no connection)');
    // Asking again does not get past the refusal either.
    await page.getByRole('button', { name: 'Retry' }).click();
    await new Promise((r) => setTimeout(r, 1500));
    const { requests } = await desk.control('log');
    assert.deepEqual(
      requests.map((r) => `${r.method} ${r.path}`),
      [],
      'nothing was sent to a server with an untrusted certificate',
    );
    assert.equal((await coreStatus(page)).server, server, 'still signed in to the same server');

    await desk.control('cert', { cert_file: trusted.certFile, key_file: trusted.keyFile });
    // The banner's Retry cuts the wait short; the program may have tried on its own already.
    const retry = page.getByRole('button', { name: 'Retry' });
    if (await retry.isVisible()) await retry.click({ timeout: 2000 }).catch(() => {});
    await waitFor(async () => (await coreStatus(page)).state === 'online', { what: 'online again' });
    assert.equal(await page.getByText('Not connected', { exact: true }).count(), 0);
  } finally {
    await stop();
    trusted.remove();
    other.remove();
  }
});
