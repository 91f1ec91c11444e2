// The PIN lock screen on the lock cover: digits only and at most eight, the
// check key, the tries-left texts, password mode after too many tries, and
// the password sign-in that lifts the lock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ScreenHarness, type CoreSetup, type ScreenPage } from './screen_page';

const boot = { user: { display_name: 'Ana Reyes', extension: '204' }, tables: {} };
const online = { state: 'online', message: '', server: 'https://desk.test', last_sync: 0, pending: 0, attention: 0 };

const h = new ScreenHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function locked(setup: CoreSetup = {}): Promise<ScreenPage> {
  const app = await h.open({ status: online, boot, pinCode: '2468', locked: true, ...setup });
  await app.page.locator('[data-screen="lock"]').waitFor();
  return app;
}

const pinField = (app: ScreenPage) => app.page.getByLabel('PIN', { exact: true });
const checkKey = (app: ScreenPage) => app.page.getByRole('button', { name: 'Unlock' });
const key = (app: ScreenPage, k: string) => app.page.locator('.keypad button', { hasText: new RegExp(`^${k}$`) });

async function wrong(app: ScreenPage) {
  await pinField(app).fill('1111');
  await pinField(app).press('Enter');
}

describe('PIN lock', () => {
  it('shows the user, focuses the field, and needs four digits before it checks', async () => {
    const app = await locked();
    expect(await app.page.locator('[data-screen="lock"] h1').textContent()).toBe('Ana Reyes');
    expect(await app.page.locator('[data-screen="lock"] .avatar').textContent()).toBe('AR');
    await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('PIN');

    await pinField(app).pressSequentially('246');
    expect(await checkKey(app).isDisabled()).toBe(true);
    await pinField(app).press('Enter');
    await key(app, '8').click();
    expect(await checkKey(app).isDisabled()).toBe(false);
    expect(await app.calls('pin_unlock')).toHaveLength(0);
    await checkKey(app).click();
    await app.page.locator('[data-screen="lock"]').waitFor({ state: 'detached' });
    expect((await app.calls('pin_unlock')).map((c) => c.args)).toEqual([{ pin: '2468' }]);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('keeps ASCII digits only, at most eight, typed or from the keypad', async () => {
    const app = await locked();
    await pinField(app).pressSequentially('1a2b3c4');
    expect(await pinField(app).inputValue()).toBe('1234');
    await pinField(app).pressSequentially('٥６5678');
    expect(await pinField(app).inputValue()).toBe('12345678');
    await pinField(app).pressSequentially('9');
    expect(await pinField(app).inputValue()).toBe('12345678');
    await key(app, '9').click();
    expect(await pinField(app).inputValue()).toBe('12345678');
    await app.page.getByRole('button', { name: 'Delete' }).click();
    await key(app, '0').click();
    expect(await pinField(app).inputValue()).toBe('12345670');
    await app.close();
  });

  it.each([
    ['Enter typed after keypad clicks unlocks', ['2', '4', '6', '8'], '', 'Enter'],
    ['digits typed after a keypad click join the keypad ones', ['2', '4'], '68', 'Enter'],
    ['Enter on a key reached with Tab unlocks rather than pressing it', ['2', '4', '6'], '8', 'Tab Enter']
  ])('%s', async (_what, clicks, typed, finish) => {
    const app = await locked();
    for (const k of clicks) await key(app, k).click();
    await app.page.keyboard.type(typed);
    await expect.poll(() => pinField(app).inputValue()).toBe('2468');
    for (const k of finish.split(' ')) await app.page.keyboard.press(k);
    await app.page.locator('[data-screen="lock"]').waitFor({ state: 'detached' });
    expect((await app.calls('pin_unlock')).map((c) => c.args)).toEqual([{ pin: '2468' }]);
    await app.close();
  });

  it('counts the tries left, then asks for the password after the fifth wrong PIN', async () => {
    const app = await locked();
    const err = app.page.locator('[data-screen="lock"] .err');
    const texts = [];
    for (let i = 0; i < 4; i++) {
      await wrong(app);
      await expect.poll(async () => (await app.calls('pin_unlock')).length).toBe(i + 1);
      await expect.poll(() => pinField(app).inputValue()).toBe('');
      texts.push(await err.textContent());
    }
    expect(texts).toEqual([
      'That PIN is not right. 4 tries left, then your password is needed.',
      'That PIN is not right. 3 tries left, then your password is needed.',
      'That PIN is not right. 2 tries left, then your password is needed.',
      'That PIN is not right. 1 try left, then your password is needed.'
    ]);
    await wrong(app);
    const note = app.page.locator('.note.bad');
    await note.waitFor();
    expect(await note.textContent()).toContain(
      'Too many wrong PINs. Sign in with your password to unlock — this needs a connection to the server.'
    );
    expect(await app.page.getByRole('button', { name: 'Back to PIN' }).count()).toBe(0);
    await app.page.locator('[data-screen="lock"] input[name="password"]').waitFor();
    await app.close();
  });

  it('opens in password mode after five failures', async () => {
    const app = await locked({ fails: 5 });
    await app.page.locator('.note.bad').waitFor();
    expect(await pinField(app).count()).toBe(0);
    await app.close();
  });

  it.each([
    [0, null],
    [1, '1 change is still being sent in the background.'],
    [4, '4 changes are still being sent in the background.']
  ])('with %i waiting changes the line reads %j', async (pending, line) => {
    const app = await locked({ status: { ...online, pending } });
    await pinField(app).waitFor();
    const el = app.page.locator('.pending-line');
    if (line === null) expect(await el.count()).toBe(0);
    else expect(await el.textContent()).toBe(line);
    await app.close();
  });

  it('password mode: no progress message as an error, back to PIN, and a sign-in lifts the lock', async () => {
    const app = await locked({
      status: { ...online, state: 'syncing', message: 'Downloading rooms…' },
      lastLogin: { server: 'https://desk.test', username: 'ana@desk.test' }
    });
    await app.page.getByRole('button', { name: 'Forgot PIN? Use your password' }).click();
    const note = app.page.locator('.note');
    await note.waitFor();
    expect(await note.textContent()).toContain('Sign in with your password to unlock.');
    expect(await note.getAttribute('class')).not.toContain('bad');
    const password = app.page.locator('[data-screen="lock"] input[name="password"]');
    await expect.poll(() => app.page.locator('[data-screen="lock"] input[name="server"]').inputValue()).toBe('https://desk.test');
    expect(await app.page.locator('[data-screen="lock"] [role="alert"]').count()).toBe(0);

    await app.page.getByRole('button', { name: 'Back to PIN' }).click();
    await pinField(app).waitFor();
    await app.page.getByRole('button', { name: 'Forgot PIN? Use your password' }).click();
    await password.fill('secret');
    await password.press('Enter');
    await app.page.locator('[data-screen="lock"]').waitFor({ state: 'detached' });
    expect((await app.calls('login')).map((c) => c.args.username)).toEqual(['ana@desk.test']);
    expect(await app.page.locator('.shell').getAttribute('inert')).toBeNull();
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('password mode: a sign-in that would delete unsent changes asks first, as signing out does', async () => {
    const app = await locked({
      lastLogin: { server: 'https://desk.test', username: 'ana@desk.test' },
      logins: [{ error: '1 change(s) have not reached the server yet.' }, { error: '1 change(s) have not reached the server yet.' }, { ok: true }]
    });
    await app.page.getByRole('button', { name: 'Forgot PIN? Use your password' }).click();
    const password = app.page.locator('[data-screen="lock"] input[name="password"]');
    await password.fill('secret');
    await password.press('Enter');
    const dialog = app.page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.locator('p').first().textContent()).toBe(
      '1 change has not reached the server. Signing in now deletes it from this PC.'
    );
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await app.page.locator('[data-screen="lock"]').waitFor();

    await password.press('Enter');
    await dialog.getByRole('button', { name: 'Sign in and discard' }).click();
    await app.page.locator('[data-screen="lock"]').waitFor({ state: 'detached' });
    expect((await app.calls('login')).map((c) => c.args.discardPending)).toEqual([false, false, true]);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a signed-out reason still shows in password mode', async () => {
    const app = await locked({ fails: 5, status: { ...online, state: 'signed_out', message: 'Your session has ended. Please sign in again.' } });
    await app.page.locator('[data-screen="lock"] [role="alert"]', { hasText: 'Your session has ended. Please sign in again.' }).waitFor();
    await app.close();
  });
});
