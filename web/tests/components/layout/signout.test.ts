// Signing out in the real page: the unsent-changes dialog only for the core's
// refusal about waiting changes, other failures as text, and the banners.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type OpenOptions } from './app_page';

const boot = { user: { display_name: 'Ana Reyes', extension: '204' }, domain: 'mar', tables: {} };

const h = new AppHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function open(extra: Record<string, unknown> = {}, opts: OpenOptions = {}): Promise<AppPage> {
  const app = await h.open({ boot, ...extra }, opts);
  await app.page.locator('nav[aria-label="Sections"]').waitFor();
  return app;
}

const signOut = (app: AppPage) => app.page.getByRole('button', { name: 'Sign out', exact: true }).click();
const dialog = (app: AppPage) => app.page.getByRole('dialog', { name: 'Unsent changes' });

describe('sign out', () => {
  it.each([
    [2, '2 changes have not reached the server. Signing out now deletes them from this PC.'],
    [1, '1 change has not reached the server. Signing out now deletes it from this PC.']
  ])('%i waiting: the dialog, then "Sign out and discard" signs out', async (n, text) => {
    // the count comes from the refusal, even when the status says otherwise
    const app = await open({
      status: { pending: 5 },
      errors: { logout: `${n} change(s) have not reached the server yet.` }
    });
    await signOut(app);
    await dialog(app).waitFor();
    expect(await dialog(app).locator('p').first().textContent()).toBe(text);
    await app.fail('logout', null);
    await dialog(app).getByRole('button', { name: 'Sign out and discard' }).click();
    await app.page.locator('[data-screen="signin"]').waitFor();
    expect((await app.calls('logout')).map((c) => c.args)).toEqual([
      { discardPending: false },
      { discardPending: true }
    ]);
    await app.close();
  });

  it('Ctrl+K does nothing under the dialog, and opens the palette once it is answered', async () => {
    const app = await open({ errors: { logout: '3 change(s) have not reached the server yet.' } });
    await signOut(app);
    const keep = dialog(app).getByRole('button', { name: 'Keep working' });
    await expect.poll(() => keep.evaluate((b) => b === document.activeElement)).toBe(true);
    const palette = app.page.getByRole('dialog', { name: 'Search pages and people' });
    await app.page.keyboard.press('Control+k');
    expect(await palette.count()).toBe(0);
    expect(await keep.evaluate((b) => b === document.activeElement)).toBe(true);
    await keep.click();
    await dialog(app).waitFor({ state: 'detached' });
    await app.page.keyboard.press('Control+k');
    await palette.waitFor();
    await app.close();
  });

  it('"Keep working" and a click outside close the dialog without signing out', async () => {
    const app = await open({ errors: { logout: '3 change(s) have not reached the server yet.' } });
    await signOut(app);
    await dialog(app).getByRole('button', { name: 'Keep working' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    await signOut(app);
    await dialog(app).waitFor();
    await app.page.mouse.click(5, 5);
    await dialog(app).waitFor({ state: 'detached' });
    // Escape, and Enter on the button that has the focus, keep the changes too
    await signOut(app);
    await dialog(app).waitFor();
    await app.page.keyboard.press('Escape');
    await dialog(app).waitFor({ state: 'detached' });
    await signOut(app);
    await dialog(app).waitFor();
    await app.page.keyboard.press('Enter');
    await dialog(app).waitFor({ state: 'detached' });
    expect((await app.calls('logout')).every((c) => c.args.discardPending === false)).toBe(true);
    expect(await app.page.locator('nav[aria-label="Sections"]').count()).toBe(1);
    await app.close();
  });

  it.each(['locked', 'Could not reach the server (connection refused)'])(
    'the failure %j shows as text, with no dialog',
    async (text) => {
      const app = await open({ errors: { logout: text } });
      await signOut(app);
      await app.page.locator('.foot .err', { hasText: text }).waitFor();
      expect(await dialog(app).count()).toBe(0);
      await app.close();
    }
  );
});

describe('connection banner', () => {
  it.each([
    {
      status: { state: 'offline', last_sync: 0, pending: 1, message: 'connection refused' },
      text: 'Not connected — working offline with data saved on this PC. 1 change will be sent when the connection is back. connection refused'
    },
    {
      status: { state: 'error', last_sync: 0, pending: 4, message: '' },
      text: 'Not connected — working offline with data saved on this PC. 4 changes will be sent when the connection is back.'
    }
  ])('offline: $text', async ({ status, text }) => {
    const app = await open({ status });
    const banner = app.page.locator('.banner.warn');
    expect((await banner.locator('.text').textContent())?.replace(/\s+/g, ' ').trim()).toBe(text);
    await banner.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(async () => (await app.calls('sync_now')).length).toBe(1);
    await app.close();
  });

  it('stays up while reconnecting and goes once online', async () => {
    const app = await open({ status: { state: 'offline' } });
    const banner = app.page.locator('.banner.warn');
    await banner.waitFor();
    const st = { message: '', server: '', last_sync: Math.floor(Date.now() / 1000) - 120, pending: 0, attention: 0 };
    await app.emit('status', { ...st, state: 'connecting' });
    await expect.poll(() => banner.locator('.text').textContent()).toContain('with data from 2 min ago');
    await app.emit('status', { ...st, state: 'online' });
    await banner.waitFor({ state: 'detached' });
    await app.close();
  });

  it('signed out by the server: the data stays, "Sign in" leads to the sign-in screen', async () => {
    const app = await open({ status: { state: 'signed_out', message: 'Your session has ended. Please sign in again.' } });
    const banner = app.page.locator('.banner.danger');
    expect((await banner.locator('.text').textContent())?.replace(/\s+/g, ' ').trim()).toBe(
      'Signed out — Your session has ended. Please sign in again. You can still look at data on this PC.'
    );
    await banner.getByRole('button', { name: 'Sign in' }).click();
    await app.page.locator('[data-screen="signin"]').waitFor();
    await app.close();
  });
});

describe('update bar', () => {
  it('appears with the first check, "Later" hides that version, another brings it back', async () => {
    const app = await open({ update: { available: true, current: '0.7.3', version: '0.7.4' } }, { clock: true });
    const bar = app.page.locator('.bar[role="status"]');
    expect(await bar.count()).toBe(0);
    // the first check runs 15 s after start
    await app.page.clock.runFor(15_000);
    await bar.waitFor();
    expect((await bar.locator('.text').textContent())?.replace(/\s+/g, ' ').trim()).toBe(
      'Dormelux 0.7.4 is ready. Installs in about a minute and restarts the app. Unsent changes stay on this PC.'
    );
    await bar.getByRole('button', { name: 'Later' }).click();
    await bar.waitFor({ state: 'detached' });

    await app.page.evaluate(() => {
      (window as any).__fake.state.update = { available: true, current: '0.7.3', version: '0.7.5' };
    });
    // Jumps the six hours to the next check: stepping through every frame
    // and timer of that span would take minutes of real time.
    await app.page.clock.fastForward(21_600_000);
    await bar.locator('b', { hasText: 'Dormelux 0.7.5 is ready.' }).waitFor();
    await app.close();
  });

  it('a failed install shows its text and lets the user try again', async () => {
    const app = await open(
      {
        update: { available: true, current: '0.7.3', version: '0.7.4' },
        errors: { update_install: 'The update could not be downloaded.' }
      },
      { clock: true }
    );
    await app.page.clock.runFor(15_000);
    const bar = app.page.locator('.bar[role="status"]');
    await bar.getByRole('button', { name: 'Install and restart' }).click();
    await bar.locator('.err', { hasText: 'The update could not be downloaded.' }).waitFor();
    expect(await bar.getByRole('button', { name: 'Install and restart' }).isEnabled()).toBe(true);
    expect(await bar.getByRole('button', { name: 'Later' }).isEnabled()).toBe(true);
    await app.close();
  });
});
