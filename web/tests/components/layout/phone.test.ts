// The sidebar's Phone button in the real page: its dot and title follow the
// softphone, the root starts the phone only while the bootstrap offers one and
// the session is not signed out, and the button opens and closes the dial
// panel's place.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness } from './app_page';

const h = new AppHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const boot = (softphone: unknown) => ({
  user: { id: 7, display_name: 'Ana María Reyes', extension: '204' },
  domain: 'mar',
  tables: {},
  actions: {},
  ...(softphone === undefined ? {} : { softphone })
});
const amber = 'rgb(217, 164, 65)';
const red = 'rgb(229, 131, 123)';
const account = { ok: true, extension: 204, webExtension: '9204', domain: 'mar.test', wss: 'wss://pbx.mar.test/ws', ha1: 'ab' };

describe('Phone button', () => {
  it.each([
    { shape: 'no phone in the bootstrap', softphone: undefined, relayError: null, dot: amber, title: '', relays: 0 },
    {
      shape: 'an account without a phone',
      softphone: { ok: false, message: 'Your plan has no phone.' },
      relayError: null,
      dot: red,
      title: 'Your plan has no phone.',
      relays: 0
    },
    {
      shape: 'a relay that cannot start',
      softphone: account,
      relayError: 'The relay is not available.',
      dot: red,
      title: 'The relay is not available.',
      relays: 1
    }
  ])('$shape', async ({ softphone, relayError, dot, title, relays }) => {
    const app = await h.open({ boot: boot(softphone), errors: relayError ? { sip_relay: relayError } : {} });
    const phone = app.page.getByRole('button', { name: 'Phone', exact: true });
    const colour = () => phone.locator('.dot').evaluate((d) => getComputedStyle(d).backgroundColor);
    await expect.poll(colour).toBe(dot);
    await expect.poll(() => phone.getAttribute('title')).toBe(title);
    expect((await app.calls('sip_relay')).map((c) => c.args)).toEqual(
      Array.from({ length: relays }, () => ({ upstream: 'wss://pbx.mar.test/ws' }))
    );
    await app.close();
  });

  it('a relay that failed is asked again at the next status change; signing out stops the phone', async () => {
    const app = await h.open({ boot: boot(account), errors: { sip_relay: 'The relay is not available.' } });
    await expect.poll(async () => (await app.calls('sip_relay')).length).toBe(1);
    await app.emit('status', { state: 'syncing', message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
    await app.emit('status', { state: 'online', message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
    // No user agent came up, so each run of the watcher tries the relay again.
    await expect.poll(async () => (await app.calls('sip_relay')).length).toBe(3);
    await app.emit('status', { state: 'signed_out', message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
    const dot = app.page.getByRole('button', { name: 'Phone', exact: true }).locator('.dot');
    await expect.poll(() => dot.evaluate((d) => getComputedStyle(d).backgroundColor)).toBe(amber);
    expect((await app.calls('sip_relay')).length).toBe(3);
    await app.close();
  });

  it('opens the dial panel’s place and closes it with Escape', async () => {
    const app = await h.open({ boot: boot(undefined) });
    const phone = app.page.getByRole('button', { name: 'Phone', exact: true });
    await phone.click();
    const panel = app.page.getByRole('dialog', { name: 'Phone' });
    await panel.waitFor();
    expect(await phone.getAttribute('aria-pressed')).toBe('true');
    await app.page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    expect(await phone.getAttribute('aria-pressed')).toBe('false');
    await app.close();
  });
});
