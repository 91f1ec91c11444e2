// The dial drawer in the built page with the fake core, for a phone that is
// not ready: its status pill and message, the keypad building the number, and
// the call buttons held back. Calls themselves run for real end to end.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage } from '../layout/app_page';

const boot = (softphone: unknown) => ({
  user: { id: 7, display_name: 'Ana Reyes', extension: '204' },
  tables: {},
  actions: {},
  ...(softphone === undefined ? {} : { softphone })
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function drawer(softphone: unknown): Promise<AppPage> {
  const app = await h.open({ boot: boot(softphone) });
  await app.page.getByRole('button', { name: 'Phone', exact: true }).click();
  await app.page.locator('[data-phone="drawer"]').waitFor();
  return app;
}

describe('Dial drawer', () => {
  it.each([
    { what: 'no phone in the bootstrap', softphone: undefined, label: 'Off', tone: 'warn', message: null },
    {
      what: 'an account without a phone',
      softphone: { ok: false, message: 'Your plan has no phone.' },
      label: 'Unavailable',
      tone: 'danger',
      message: 'Your plan has no phone.'
    }
  ])('$what shows $label', async ({ softphone, label, tone, message }) => {
    const app = await drawer(softphone);
    const pill = app.page.locator('[data-phone="status"]');
    await expect.poll(() => pill.textContent()).toBe(label);
    expect(await pill.getAttribute('class')).toContain(tone);
    const shown = app.page.locator('[data-phone="message"]');
    if (message === null) expect(await shown.count()).toBe(0);
    else expect(await shown.textContent()).toBe(message);
    await app.close();
  });

  it('builds the number from the keypad, removes the last key, and holds the call buttons back', async () => {
    const app = await drawer({ ok: false, message: 'Your plan has no phone.' });
    const d = app.page.locator('[data-phone="drawer"]');
    const field = d.getByPlaceholder('Number or extension');
    expect(await d.getByRole('button', { name: 'Remove last' }).count()).toBe(0);
    for (const key of ['2', '0', '4', '#', '*']) await d.getByRole('button', { name: key, exact: true }).click();
    expect(await field.inputValue()).toBe('204#*');
    await d.getByRole('button', { name: 'Remove last' }).click();
    expect(await field.inputValue()).toBe('204#');
    expect(await field.getAttribute('spellcheck')).toBe('false');
    const callButton = d.getByRole('button', { name: 'Call', exact: true });
    const videoButton = d.getByRole('button', { name: 'Video call' });
    expect([await callButton.isDisabled(), await callButton.getAttribute('title')]).toEqual([true, 'Call (Enter)']);
    expect([await videoButton.isDisabled(), await videoButton.getAttribute('title')]).toEqual([
      true,
      'Video calling is not turned on for this extension'
    ]);
    // Enter in the drawer of a phone that is not ready places nothing.
    await field.press('Enter');
    await field.press('Control+Enter');
    expect(await app.page.locator('[data-phone="bar"]').count()).toBe(0);
    expect(await field.inputValue()).toBe('204#');
    // Enter on a key just clicked dials (here: nothing, the phone is not
    // ready); it never presses the key again.
    await d.getByRole('button', { name: '7', exact: true }).click();
    await d.getByRole('button', { name: '7', exact: true }).press('Enter');
    expect(await field.inputValue()).toBe('204#7');
    expect(await app.page.locator('[data-phone="bar"]').count()).toBe(0);
    await d.getByRole('button', { name: 'Close' }).click();
    await d.waitFor({ state: 'detached' });
    expect(await app.page.getByRole('button', { name: 'Phone', exact: true }).getAttribute('aria-pressed')).toBe('false');
    await app.close();
  });

  it('Escape in the palette closes only the palette; the next one closes the drawer', async () => {
    const app = await drawer(undefined);
    const d = app.page.locator('[data-phone="drawer"]');
    await app.page.keyboard.press('Control+k');
    const search = app.page.getByPlaceholder('Search pages and people…');
    await search.waitFor();
    await search.press('Escape');
    await search.waitFor({ state: 'detached' });
    expect(await d.count()).toBe(1);
    await app.page.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
    await app.close();
  });
});
