// Colleagues and Extensions in the built page with rows from the fake core:
// the own row, colleagues who left, an unlisted presence, the phone not
// connected, the e-mail link with an address that holds "?" and "&".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { colleague, extension, phoneBoot } from '../builders/phone';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function open(view: string, cls: string, setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: phoneBoot(), ...setup });
  await app.page.locator(`button[data-view="${view}"]`).click();
  await app.page.locator(`.lp.${cls}`).waitFor();
  return app;
}

describe('Colleagues screen', () => {
  const rows = [
    colleague({ id: 11, display_name: 'Maria Costa', extension: '204' }),
    colleague({ display_name: 'Tomás Ortega', extension: '211', presence_status: 'busy', status_message: 'Lunch service', email: 'a@b.test?bcc=x@y.test&subject=hi' }),
    colleague({ display_name: 'Raj Patel', presence_status: 'on_break', extension: '' }),
    colleague({ display_name: 'Viktor Hale', admin_status: 'disabled' })
  ];

  it('marks the own row, hides colleagues who left, shows an unlisted state by its key in grey', async () => {
    const app = await open('directory', 'colleagues', { tables: { directory: rows } });
    const screen = app.page.locator('.lp.colleagues');
    await expect.poll(() => screen.locator('h1 .count').textContent()).toBe('3');
    expect(await screen.getByText('Viktor Hale').count()).toBe(0);
    const me = screen.locator('.lp-row', { hasText: 'Maria Costa (you)' });
    expect(await me.getByRole('button', { name: 'This is you' }).isDisabled()).toBe(true);
    const raj = screen.locator('.lp-row', { hasText: 'Raj Patel' });
    await raj.getByText('on_break').waitFor();
    expect(await raj.locator('.presence .dot').evaluate((d) => getComputedStyle(d).backgroundColor)).toBe('rgb(154, 161, 171)');
    expect(await raj.getByRole('button', { name: 'No extension' }).isDisabled()).toBe(true);
    await screen.locator('.lp-row', { hasText: 'Tomás Ortega' }).getByText('Busy · Lunch service').waitFor();
    expect(await app.page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Search name, extension, email…');
    await app.close();
  });

  it('while the phone is off a colleague cannot be called and says why', async () => {
    const app = await open('directory', 'colleagues', { tables: { directory: rows } });
    const tomas = app.page.locator('.lp-row', { hasText: 'Tomás Ortega' });
    expect(await tomas.getByRole('button', { name: 'The phone is not connected' }).isDisabled()).toBe(true);
    await app.close();
  });

  it('a presence chip filters, and the e-mail link cannot grow headers', async () => {
    const app = await open('directory', 'colleagues', { tables: { directory: rows } });
    const screen = app.page.locator('.lp.colleagues');
    await screen.locator('.hub-chips').getByRole('button', { name: 'Busy' }).click();
    await expect.poll(() => screen.locator('.lp-row .name').allTextContents()).toEqual(['Tomás Ortega']);
    await screen.getByRole('button', { name: 'Email a@b.test?bcc=x@y.test&subject=hi' }).click();
    await expect.poll(async () => (await app.calls('shell:open_url')).map((c) => c.args.url)).toEqual(['mailto:a@b.test%3Fbcc%3Dx@y.test%26subject%3Dhi']);
    expect(await screen.locator('.lp-row', { hasText: 'Tomás' }).locator('.mail').textContent()).toBe('a@b.test?bcc=x@y.test&subject=hi');
    await app.close();
  });
});

describe('Colleagues e-mail without a mail program', () => {
  it('leaves the address on the clipboard and says so', async () => {
    const rows = [colleague({ display_name: 'Zoë Dubois', email: 'zoe@aurora.test' })];
    const app = await open('directory', 'colleagues', { tables: { directory: rows }, errors: { 'shell:open_url': 'no handler' } });
    await app.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await app.page.getByRole('button', { name: 'Email zoe@aurora.test' }).click();
    await app.page.getByRole('status').getByText('No mail program opened. zoe@aurora.test is copied — paste it into your email.').waitFor();
    expect(await app.page.evaluate(() => navigator.clipboard.readText())).toBe('zoe@aurora.test');
    await app.close();
  });
});

describe('Extensions screen', () => {
  it('shows what an extension serves and its status, filtered by the chips', async () => {
    const rows = [
      extension({ extension: '300', label: 'Reception', assignee_type: 'ring_group' }),
      extension({ extension: '400', assignee_type: 'voicemail_box', status: 'reserved' }),
      extension({ extension: '999', label: 'Old fax', status: 'inactive' })
    ];
    const app = await open('extensions', 'extensions', { tables: { extensions: rows } });
    const screen = app.page.locator('.lp.extensions');
    const reception = screen.locator('.lp-row', { hasText: '300' });
    await reception.getByText('Ring Group').waitFor();
    await reception.locator('.pill.ok', { hasText: 'Active' }).waitFor();
    await screen.locator('.lp-row', { hasText: '400' }).getByText('—').waitFor();
    await screen.locator('.lp-row', { hasText: '400' }).locator('.pill.warn', { hasText: 'Reserved' }).waitFor();
    await screen.getByRole('button', { name: 'Inactive', exact: true }).click();
    await expect.poll(() => screen.locator('.lp-row').count()).toBe(1);
    await screen.getByPlaceholder('Search number, label…').fill('nothing');
    await screen.getByText('No extensions match.').waitFor();
    await app.close();
  });
});
