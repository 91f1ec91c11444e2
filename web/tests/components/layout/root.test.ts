// What the root shows: the splash (and a first read's failure on it, retried),
// the sign-in screen, the shell, and the lock cover above everything.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness } from './app_page';

const boot = { user: { display_name: 'Ana Reyes' }, tables: { hotel_rooms: true } };

const h = new AppHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

describe('root', () => {
  it('a failing first read shows its error on the splash and is retried', async () => {
    const app = await h.open({ boot, errors: { get_status: 'The desktop shell is not available.' } }, { clock: true });
    const splash = app.page.locator('.splash');
    await splash.locator('.word', { hasText: 'dormelux' }).waitFor();
    await splash.locator('.err', { hasText: 'The desktop shell is not available.' }).waitFor();
    await app.fail('get_status', null);
    await app.page.clock.runFor(5_000);
    await app.page.locator('nav[aria-label="Sections"]').waitFor();
    expect(await splash.count()).toBe(0);
    await app.close();
  });

  it.each([
    { what: 'signed out, nothing stored', status: 'signed_out', boot: null, pin: {}, shows: 'signin' },
    { what: 'signed out, data kept', status: 'signed_out', boot, pin: {}, shows: 'shell' },
    { what: 'signed in, bootstrap not yet there', status: 'connecting', boot: null, pin: {}, shows: 'shell' },
    { what: 'locked without a bootstrap', status: 'signed_out', boot: null, pin: { set: true, locked: true }, shows: 'shell' }
  ])('$what: $shows', async ({ status, boot, pin, shows }) => {
    const app = await h.open({ status: { state: status }, boot, pin });
    await app.page.locator(shows === 'signin' ? '[data-screen="signin"]' : '.shell').waitFor();
    expect(await app.page.locator(shows === 'signin' ? '.shell' : '[data-screen="signin"]').count()).toBe(0);
    await app.close();
  });

  it('the lock covers everything and makes the shell inert until it goes off', async () => {
    const app = await h.open({ boot, pin: { set: true, locked: true } });
    const cover = app.page.locator('[data-screen="lock"]');
    await cover.waitFor();
    const onTop = await app.page.evaluate(() => {
      const el = document.elementFromPoint(100, 200);
      return !!el?.closest('[data-screen="lock"]');
    });
    expect(onTop).toBe(true);
    expect(await app.page.locator('.shell').getAttribute('inert')).not.toBeNull();

    await app.page.evaluate(() => {
      const f = (window as any).__fake;
      f.state.pin = { ...f.state.pin, locked: false };
      f.emit('lock', false);
    });
    await cover.waitFor({ state: 'detached' });
    expect(await app.page.locator('.shell').getAttribute('inert')).toBeNull();
    // the unlock bumps the global counter: the sidebar's live queries read again
    await expect
      .poll(async () => (await app.calls('query')).filter((c) => c.args.key === 'voicemail').length)
      .toBeGreaterThan(1);
    await app.close();
  });

  it('a sign-in elsewhere (status leaves signed_out) brings the shell', async () => {
    const app = await h.open({ status: { state: 'signed_out' }, boot: null });
    await app.page.locator('[data-screen="signin"]').waitFor();
    await app.emit('status', { state: 'connecting', message: '', server: 'https://desk.test', last_sync: 0, pending: 0, attention: 0 });
    await app.page.locator('.shell').waitFor();
    await app.emit('bootstrap', boot);
    await expect.poll(() => app.navLabels()).toContain('Front desk');
    await app.close();
  });
});
