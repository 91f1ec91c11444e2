// The sign-in screen in the built page: the prefill, the certificate and
// workspace questions, unreadable answers, the busy guard, the public links
// and the narrow layout.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ScreenHarness, type CoreSetup, type ScreenPage } from './screen_page';

const FP = '3f'.repeat(16) + 'a0'.repeat(16);
const signedOut = { state: 'signed_out', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };

const h = new ScreenHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function signIn(setup: CoreSetup = {}, width?: number): Promise<ScreenPage> {
  const app = await h.open({ status: signedOut, boot: null, ...setup }, { width });
  await app.page.locator('[data-screen="signin"] form').waitFor();
  return app;
}

const field = (app: ScreenPage, name: string) => app.page.locator(`input[name="${name}"]`);

async function fill(app: ScreenPage, server = 'desk.example', user = 'ana@desk.example', password = 'secret') {
  await field(app, 'server').fill(server);
  await field(app, 'username').fill(user);
  await field(app, 'password').fill(password);
}

describe('sign-in screen', () => {
  it('fills the last login and puts the focus in the password; without one all is empty', async () => {
    const app = await signIn({ lastLogin: { server: 'https://desk.example', username: 'ana@desk.example' } });
    await expect.poll(() => field(app, 'server').inputValue()).toBe('https://desk.example');
    expect(await field(app, 'username').inputValue()).toBe('ana@desk.example');
    await expect.poll(() => app.page.evaluate(() => (document.activeElement as HTMLInputElement)?.name)).toBe('password');
    await app.close();

    const fresh = await signIn();
    await expect.poll(async () => (await fresh.calls('get_last_login')).length).toBe(1);
    for (const name of ['server', 'username', 'password']) expect(await field(fresh, name).inputValue()).toBe('');
    expect(fresh.errors).toEqual([]);
    await fresh.close();
  });

  it.each([
    ['no last login', null, 'server'],
    ['a last server only', { server: 'https://desk.example', username: null }, 'username']
  ])('with %s the first empty field has the focus', async (_what, lastLogin, focused) => {
    const app = await signIn(lastLogin ? { lastLogin } : {});
    await expect.poll(() => app.page.evaluate(() => (document.activeElement as HTMLInputElement)?.name)).toBe(focused);
    await app.close();
  });

  it('a sign-in leaves the focus in the working area, not on the page body', async () => {
    const app = await signIn({ logins: [{ ok: true, boot: { user: { display_name: 'Ana' } } }] });
    await fill(app);
    await field(app, 'password').press('Enter');
    await app.page.locator('.shell').waitFor();
    await expect.poll(() => app.page.evaluate(() => document.activeElement?.tagName ?? 'none')).toBe('MAIN');
    await app.close();
  });

  it('the fingerprint wraps between pairs only', async () => {
    const app = await signIn({ logins: [{ error: `untrusted_cert:desk.example:${FP}` }] }, 360);
    await fill(app);
    await field(app, 'password').press('Enter');
    const code = app.page.locator('.question.cert .fingerprint');
    await code.waitFor();
    const layout = await code.evaluate((el) => {
      const lines = new Set<number>();
      const split: string[] = [];
      for (const pair of el.querySelectorAll('.pair')) {
        const rects = pair.getClientRects();
        if (rects.length !== 1) split.push(pair.textContent ?? '');
        lines.add(Math.round(rects[0].top));
      }
      return { lines: lines.size, split, text: el.textContent };
    });
    expect(layout.lines).toBeGreaterThan(1);
    expect(layout.split).toEqual([]);
    expect(layout.text?.replaceAll(':', '')).toBe(FP);
    await app.close();
  });

  it('shows why the session ended', async () => {
    const app = await signIn({ status: { ...signedOut, message: 'Your session has ended. Please sign in again.' } });
    await app.page.getByRole('alert').filter({ hasText: 'Your session has ended. Please sign in again.' }).waitFor();
    await app.close();
  });

  it('an untrusted certificate asks, shows an IPv6 host whole, and trusting sends the 64 digits', async () => {
    const app = await signIn({ logins: [{ error: `untrusted_cert:fe80::1:7:${FP}` }, { ok: true, boot: { user: { display_name: 'Ana' } } }] });
    await fill(app, 'https://[fe80::1:7]');
    await field(app, 'password').press('Enter');
    const box = app.page.locator('.question.cert');
    await box.waitFor();
    expect(await box.locator('strong').textContent()).toBe("This server's certificate isn't from a public authority.");
    const pairs = (await box.locator('.fingerprint').textContent())!;
    expect(pairs.split(':')).toHaveLength(32);
    expect(pairs.replaceAll(':', '')).toBe(FP);
    const trust = box.getByRole('button', { name: 'Trust fe80::1:7 and sign in' });
    await trust.click();
    await app.page.locator('.shell').waitFor();
    const logins = await app.calls('login');
    expect(logins).toHaveLength(2);
    expect(logins[0].args).toEqual({ server: 'https://[fe80::1:7]', username: 'ana@desk.example', password: 'secret', trust: null, workspace: null, discardPending: false });
    expect(logins[1].args).toEqual({ ...logins[0].args, trust: FP });
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a workspace answer offers one button each; choosing one signs in with it', async () => {
    const list = [{ domain: 'mar', display_name: 'Hotel Mar' }, { domain: 'sol' }, { display_name: 'nothing to send' }];
    const app = await signIn({ logins: [{ error: 'choose_workspace:' + JSON.stringify(list) }, { ok: true }] });
    await fill(app);
    await app.page.getByRole('button', { name: 'Sign in', exact: true }).click();
    const box = app.page.locator('.question.workspace');
    await box.waitFor();
    expect(await box.locator('button').allTextContents()).toEqual(['mar — Hotel Mar', 'sol']);
    await box.getByRole('button', { name: 'sol' }).click();
    await app.page.locator('.shell').waitFor();
    const logins = await app.calls('login');
    expect(logins.map((c) => c.args.workspace)).toEqual([null, 'sol']);
    expect(logins[1].args).toMatchObject({ server: 'desk.example', username: 'ana@desk.example', password: 'secret', trust: null });
    await app.close();
  });

  it('a server that only answers plain http asks first; "Sign in anyway" sends http:// and the address', async () => {
    const app = await signIn({ logins: [{ error: 'insecure_http:desk.example' }, { error: 'insecure_http:desk.example' }, { ok: true }] });
    await fill(app, ' desk.example:8080 ');
    await field(app, 'password').press('Enter');
    const box = app.page.locator('.question.insecure');
    await box.waitFor();
    expect(await box.locator('strong').textContent()).toBe(
      'This server does not offer a secure connection. Your password would be sent unencrypted.'
    );
    // Cancel sends nothing and leaves the form as it was.
    await box.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => box.count()).toBe(0);
    expect(await app.calls('login')).toHaveLength(1);
    expect(await field(app, 'password').inputValue()).toBe('secret');

    await field(app, 'password').press('Enter');
    await box.getByRole('button', { name: 'Sign in anyway' }).click();
    await app.page.locator('.shell').waitFor();
    const logins = await app.calls('login');
    expect(logins.map((c) => c.args.server)).toEqual([' desk.example:8080 ', ' desk.example:8080 ', 'http://desk.example:8080']);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('changes another account would delete are asked about; Cancel keeps them, discarding signs in', async () => {
    const unsent = { error: '2 change(s) have not reached the server yet.' };
    const list = [{ domain: 'mar' }];
    const app = await signIn({ logins: [{ error: 'choose_workspace:' + JSON.stringify(list) }, unsent, unsent, { ok: true }] });
    await fill(app);
    await field(app, 'password').press('Enter');
    await app.page.locator('.question.workspace').getByRole('button', { name: 'mar' }).click();
    const dialog = app.page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.locator('p').first().textContent()).toBe(
      '2 changes have not reached the server. Signing in now deletes them from this PC.'
    );
    // The safe choice has the focus.
    await expect.poll(() => app.page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Cancel');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await app.calls('login')).toHaveLength(2);

    await app.page.locator('.question.workspace').getByRole('button', { name: 'mar' }).click();
    await dialog.getByRole('button', { name: 'Sign in and discard' }).click();
    await app.page.locator('.shell').waitFor();
    const logins = await app.calls('login');
    expect(logins.map((c) => [c.args.workspace, c.args.discardPending])).toEqual([
      [null, false],
      ['mar', false],
      ['mar', false],
      ['mar', true]
    ]);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it.each([
    ['not JSON', 'choose_workspace:[{"domain":', "That address opens more than one workspace. Enter your workspace address above."],
    ['not a list', 'choose_workspace:{"domain":"mar"}', "That address opens more than one workspace. Enter your workspace address above."],
    ['entries without a text domain', 'choose_workspace:[{"domain":3},{"display_name":"x"}]', "That address opens more than one workspace. Enter your workspace address above."],
    ['a short fingerprint', `untrusted_cert:desk.example:${FP.slice(1)}`, "This server's certificate isn't from a public authority, and the fingerprint it was given could not be read."],
    ['a refusal', 'Invalid username or password.', 'Invalid username or password.']
  ])('an answer with %s shows a plain error and keeps the fields', async (_what, error, shown) => {
    const app = await signIn({ logins: [{ error }] });
    await fill(app);
    await field(app, 'password').press('Enter');
    await app.page.getByRole('alert').filter({ hasText: shown }).waitFor();
    expect(await app.page.locator('.question').count()).toBe(0);
    expect(await field(app, 'password').inputValue()).toBe('secret');
    expect(await field(app, 'server').inputValue()).toBe('desk.example');
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a second Enter while the first sign-in runs sends nothing more', async () => {
    const app = await signIn({ hold: ['login'], logins: [{ error: 'Invalid username or password.' }] });
    await fill(app);
    await field(app, 'password').press('Enter');
    await field(app, 'password').press('Enter');
    const button = app.page.locator('button[type="submit"]');
    await expect.poll(() => button.textContent()).toContain('Signing in…');
    expect(await button.isDisabled()).toBe(true);
    expect(await app.calls('login')).toHaveLength(1);
    await app.release('login');
    await app.page.getByRole('alert').filter({ hasText: 'Invalid username or password.' }).waitFor();
    expect(await button.textContent()).toBe('Sign in');
    expect(await app.calls('login')).toHaveLength(1);
    await app.close();
  });

  it('the public links open through the shell', async () => {
    const app = await signIn();
    await app.page.getByRole('button', { name: 'Create a free workspace' }).click();
    await app.page.getByRole('button', { name: 'see plans' }).click();
    await expect.poll(async () => (await app.calls('shell:open_url')).map((c) => new URL(c.args.url).pathname + new URL(c.args.url).search)).toEqual([
      '/admin/signup?plan=free',
      '/pricing/'
    ]);
    await app.close();
  });

  it.each([
    [860, false],
    [861, true]
  ])('at %i px the art panel shows: %s', async (width, shown) => {
    const app = await signIn({}, width);
    expect(await app.page.locator('.art').isVisible()).toBe(shown);
    expect(await app.page.locator('form').isVisible()).toBe(true);
    await app.close();
  });
});
