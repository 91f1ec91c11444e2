// The Settings screen in the built page: the web console card, appearance,
// the PIN form with its own checks and the core's answers, the idle time
// (a stored value outside the list included), "Lock now" and updates.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ScreenHarness, type CoreSetup, type OpenOptions, type ScreenPage } from './screen_page';

const boot = { user: { display_name: 'Ana Reyes' }, tables: {} };
const status = (extra: Record<string, unknown> = {}) => ({
  state: 'online',
  message: '',
  server: 'https://desk.test',
  last_sync: 0,
  pending: 0,
  attention: 0,
  ...extra
});

// The clipboard as the page sees it: writes are recorded, or refused.
const recordingClipboard = `Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
  writeText: async (t) => { (window.__copied = window.__copied || []).push(t); } } });`;
const refusingClipboard = `Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
  writeText: async () => { throw new DOMException('denied', 'NotAllowedError'); } } });
  document.execCommand = () => false;`;

const h = new ScreenHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function settings(setup: CoreSetup = {}, opts: OpenOptions = {}): Promise<ScreenPage> {
  const app = await h.open({ boot, status: status(), ...setup }, opts);
  await app.page.locator('button[data-view="settings"]').click();
  await app.page.locator('.page[data-view="settings"] h1', { hasText: 'Settings' }).waitFor();
  return app;
}

const card = (app: ScreenPage, name: string) => app.page.getByRole('region', { name });
const lockCard = (app: ScreenPage) => card(app, 'Screen lock');
const input = (app: ScreenPage, name: string) => lockCard(app).locator(`input[name="${name}"]`);
const errorText = (app: ScreenPage) => lockCard(app).locator('.err');
const okText = (app: ScreenPage) => lockCard(app).locator('.ok');

describe('web console card', () => {
  it('shows the link, opens it and copies it', async () => {
    const app = await settings({}, { initScripts: [recordingClipboard] });
    const c = card(app, 'Web console');
    expect(await c.locator('.link-text').textContent()).toBe('https://desk.test/login');
    await c.getByRole('button', { name: 'Open sign-in page' }).click();
    await expect.poll(async () => (await app.calls('open_web')).map((x) => x.args)).toEqual([{ path: '/login' }]);
    await c.getByRole('button', { name: 'Copy link' }).click();
    await okText(app).filter({ hasText: 'Link copied.' }).waitFor();
    expect(await app.page.evaluate(() => (window as any).__copied)).toEqual(['https://desk.test/login']);
    await app.close();
  });

  it("a failed open shows the core's text; a refused copy is not reported as done", async () => {
    const app = await settings({ errors: { open_web: 'Sign in first, so Dormelux knows your server.' } }, { initScripts: [refusingClipboard] });
    const c = card(app, 'Web console');
    await c.getByRole('button', { name: 'Open sign-in page' }).click();
    await errorText(app).filter({ hasText: 'Sign in first, so Dormelux knows your server.' }).waitFor();
    await c.getByRole('button', { name: 'Copy link' }).click();
    await errorText(app).filter({ hasText: 'The link could not be copied.' }).waitFor();
    expect(await okText(app).count()).toBe(0);
    await app.close();
  });

  it('without a known server the link reads "Sign in first" and both buttons are disabled', async () => {
    const app = await settings({ status: status({ server: '' }) });
    const c = card(app, 'Web console');
    expect(await c.locator('.link-text').textContent()).toBe('Sign in first');
    expect(await c.getByRole('button', { name: 'Open sign-in page' }).isDisabled()).toBe(true);
    expect(await c.getByRole('button', { name: 'Copy link' }).isDisabled()).toBe(true);
    await app.close();
  });
});

describe('appearance card', () => {
  it.each([
    ['Dark', 'dark', 'dark', 'dark'],
    ['Light', 'light', 'light', 'light'],
    ['Same as the system', 'system', 'light', null]
  ])('"%s" stores %s, paints %s and sets the window to %j', async (label, stored, painted, windowTheme) => {
    const app = await settings();
    const c = card(app, 'Appearance');
    expect(await c.locator('p.muted').textContent()).toBe(
      'Saved on this PC. "Same as the system" follows the light or dark mode set in the system.'
    );
    if (stored === 'system') await c.getByRole('button', { name: 'Dark' }).click();
    await c.getByRole('button', { name: label }).click();
    expect(await c.getByRole('button', { name: label }).getAttribute('aria-pressed')).toBe('true');
    expect(await app.page.evaluate(() => localStorage.getItem('dormelux.theme'))).toBe(stored);
    expect(await app.page.evaluate(() => document.documentElement.dataset.theme)).toBe(painted);
    const last = (await app.calls('shell:set_theme')).at(-1);
    expect(last?.args).toEqual({ theme: windowTheme });
    await app.close();
  });
});

describe('screen lock card', () => {
  it.each([
    ['123', '123', 'A PIN is 4 to 8 digits.'],
    ['', '', 'A PIN is 4 to 8 digits.'],
    ['1234', '4321', 'The two PINs are different.']
  ])('%j / %j shows %j without asking the core', async (pin, again, text) => {
    const app = await settings();
    await input(app, 'pin').fill(pin);
    await input(app, 'again').fill(again);
    await lockCard(app).getByRole('button', { name: 'Set PIN' }).click();
    await errorText(app).filter({ hasText: text }).waitFor();
    expect(await app.calls('pin_set')).toHaveLength(0);
    await app.close();
  });

  it('PIN fields keep ASCII digits only, at most eight', async () => {
    const app = await settings();
    await input(app, 'pin').pressSequentially('1a2٣3４4567890');
    expect(await input(app, 'pin').inputValue()).toBe('12345678');
    await app.close();
  });

  it('sets a first PIN, then changes it, refuses a wrong current PIN and removes it', async () => {
    const app = await settings({ lockMinutes: 1 });
    expect(await lockCard(app).getByText('PIN (4–8 digits)').count()).toBe(1);
    expect(await lockCard(app).getByRole('button', { name: 'Lock now' }).count()).toBe(0);
    await input(app, 'pin').fill('2468');
    await input(app, 'again').fill('2468');
    await lockCard(app).getByRole('button', { name: 'Set PIN' }).click();
    await okText(app).filter({ hasText: 'PIN set. Dormelux locks after 1 minute without use.' }).waitFor();
    // the store learns of the PIN: the form becomes the change form
    await input(app, 'current').waitFor();
    expect(await input(app, 'pin').inputValue()).toBe('');
    expect(await lockCard(app).getByText('New PIN', { exact: true }).count()).toBe(1);
    expect((await app.calls('pin_set')).map((c) => c.args)).toEqual([{ pin: '2468', current: null }]);

    await input(app, 'current').fill('0000');
    await input(app, 'pin').fill('13579');
    await input(app, 'again').fill('13579');
    await lockCard(app).getByRole('button', { name: 'Change PIN' }).click();
    await errorText(app).filter({ hasText: 'The current PIN is not right.' }).waitFor();
    expect(await input(app, 'pin').inputValue()).toBe('13579');

    await input(app, 'current').fill('2468');
    await lockCard(app).getByRole('button', { name: 'Change PIN' }).click();
    await okText(app).filter({ hasText: 'PIN changed.' }).waitFor();
    expect(await errorText(app).count()).toBe(0);

    await input(app, 'current').fill('13579');
    await lockCard(app).getByRole('button', { name: 'Remove PIN' }).click();
    await okText(app).filter({ hasText: 'PIN removed. The app no longer locks.' }).waitFor();
    await lockCard(app).getByRole('button', { name: 'Set PIN' }).waitFor();
    expect(await input(app, 'current').count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a stored idle time outside the list shows as a choice of its own; a change is stored', async () => {
    const app = await settings({ pinCode: '2468', lockMinutes: 7 });
    const select = lockCard(app).locator('select');
    expect(await select.locator('option').allTextContents()).toEqual([
      '1 minute', '2 minutes', '5 minutes', '7 minutes', '10 minutes', '15 minutes', '30 minutes', '60 minutes'
    ]);
    expect(await select.inputValue()).toBe('7');
    await select.selectOption('15');
    await expect.poll(async () => (await app.calls('pin_minutes')).map((c) => c.args)).toEqual([{ minutes: 15 }]);
    await expect.poll(() => select.locator('option').count()).toBe(7);
    expect(await select.inputValue()).toBe('15');
    await app.close();
  });

  it('a refused idle time leaves the shown choice as it was', async () => {
    const app = await settings({ pinCode: '2468', lockMinutes: 10, errors: { pin_minutes: 'locked' } });
    const select = lockCard(app).locator('select');
    await select.selectOption('30');
    await errorText(app).filter({ hasText: 'locked' }).waitFor();
    expect(await select.inputValue()).toBe('10');
    await app.close();
  });

  it('"Lock now" locks', async () => {
    const app = await settings({ pinCode: '2468' });
    await lockCard(app).getByRole('button', { name: 'Lock now' }).click();
    await app.page.locator('[data-screen="lock"]').waitFor();
    await app.close();
  });
});

describe('updates card', () => {
  it.each([
    ['nothing published', { update: { available: false, current: '0.7.3', version: null } }, '.ok', 'No app for this system is published on this server yet.'],
    ['the same version', { update: { available: false, current: '0.7.3', version: '0.7.3' } }, '.ok', 'You have the newest version.'],
    ['the server unreachable', { errors: { update_check: 'The server could not be reached to check for updates.' } }, '.err', 'The server could not be reached to check for updates.']
  ])('"Check now" with %s', async (_what, setup, cls, text) => {
    const app = await settings(setup as CoreSetup);
    const c = card(app, 'Updates');
    expect(await c.locator(cls).count()).toBe(0);
    // before any check the store knows no version
    expect(await c.locator('.versions span').allTextContents()).toEqual(['This app: —']);
    await c.getByRole('button', { name: 'Check now' }).click();
    await c.locator(cls, { hasText: text }).waitFor();
    await app.close();
  });

  it('"Check now" reads "Checking…" and is disabled while its check runs', async () => {
    const app = await settings({ hold: ['update_check'], update: { available: false, current: '0.7.3', version: '0.7.3' } });
    const c = card(app, 'Updates');
    await c.getByRole('button', { name: 'Check now' }).click();
    const busy = c.getByRole('button', { name: 'Checking…' });
    await busy.waitFor();
    expect(await busy.isDisabled()).toBe(true);
    expect(await c.locator('.ok').count()).toBe(0);
    await app.release('update_check');
    await c.getByRole('button', { name: 'Check now' }).waitFor();
    await c.locator('.ok', { hasText: 'You have the newest version.' }).waitFor();
    expect(await app.calls('update_check')).toHaveLength(1);
    await app.close();
  });

  it('offers a newer version and installs it', async () => {
    const app = await settings({
      update: { available: true, current: '0.7.3', version: '0.7.4' },
      errors: { update_install: 'The update could not be downloaded.' }
    });
    const c = card(app, 'Updates');
    await c.getByRole('button', { name: 'Check now' }).click();
    await expect.poll(() => c.locator('.versions span').allTextContents()).toEqual(['This app: 0.7.3', 'On the server: 0.7.4']);
    expect(await c.locator('.ok').count()).toBe(0);
    await c.getByRole('button', { name: 'Install 0.7.4 and restart' }).click();
    await c.locator('.err', { hasText: 'The update could not be downloaded.' }).waitFor();
    expect(await app.calls('update_install')).toHaveLength(1);
    await app.close();
  });
});
