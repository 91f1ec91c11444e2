// Voicemail and Recordings in the built page with rows from the fake core:
// the mailbox needs an extension, playing marks a new message heard, Delete
// asks first and then drops the cached audio, refusals show, and recordings
// are named by their parties.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { contact, phoneBoot, recording, voicemail } from '../builders/phone';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function open(view: string, setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: phoneBoot(), ...setup });
  await app.page.locator(`button[data-view="${view}"]`).click();
  await app.page.locator(`.lp.${view}`).waitFor();
  return app;
}
const performed = async (app: AppPage) => (await app.calls('perform')).map((c) => [c.args.action, c.args.body]);

describe('Voicemail screen', () => {
  it('without an extension shows only that there is no mailbox', async () => {
    const app = await open('voicemail', { boot: phoneBoot({ user: { id: 11, display_name: 'Maria Costa' } }), tables: { voicemail: [voicemail({ is_new: 1 })] } });
    await app.page.getByText('Your account has no extension, so there is no mailbox.').waitFor();
    expect(await app.page.locator('.message').count()).toBe(0);
    await app.close();
  });

  it('names callers from the phone book, counts only is_new 1 as new, and marks a played message heard', async () => {
    const rows = [
      voicemail({ id: 801, from_name: '', from_number: '919820011223', is_new: 1, urgent: 1 }),
      voicemail({ id: 802, from_name: '', from_number: '', is_new: 2 }),
      voicemail({ id: 803, from_name: 'Jonas Weber', is_new: 0 })
    ];
    const app = await open('voicemail', { tables: { voicemail: rows, contacts: [contact({ first_name: 'Priya', last_name: 'Nair', phone: '+91 98200 11223' })] } });
    const screen = app.page.locator('.lp.voicemail');
    await screen.getByText('1 new', { exact: true }).waitFor();
    const priya = screen.locator('.message[data-id="801"]');
    await priya.getByText('Priya Nair').waitFor();
    await priya.getByText('Urgent', { exact: false }).waitFor();
    await screen.locator('.message[data-id="802"]').getByText('Unknown').waitFor();
    await screen.getByRole('button', { name: 'New', exact: true }).click();
    await expect.poll(() => screen.locator('.message').count()).toBe(1);

    await priya.getByRole('button', { name: 'Play' }).click();
    await priya.locator('audio').waitFor();
    expect((await app.calls('media_get')).map((c) => c.args)).toEqual([{ kind: 'voicemail', id: 801 }]);
    await expect.poll(() => performed(app)).toEqual([['voicemail.read', { id: 801 }]]);
    const [read] = await app.calls('perform');
    expect(read.args.label).toBe('Voicemail from 919820011223: mark read');
    expect(read.args.patches).toEqual([{ key: 'voicemail', row_id: '801', values: { is_new: 0, folder: 'Old' } }]);
    await app.close();
  });

  it('a failed play shows the core text beside Play, and Play tries again', async () => {
    const app = await open('voicemail', { tables: { voicemail: [voicemail({ id: 811 })] }, errors: { media_get: 'This is no longer on the server.' } });
    const card = app.page.locator('.message[data-id="811"]');
    await card.getByRole('button', { name: 'Play' }).click();
    await card.getByText('This is no longer on the server.').waitFor();
    await card.getByRole('button', { name: 'Play' }).click();
    await expect.poll(async () => (await app.calls('media_get')).length).toBe(2);
    await app.close();
  });

  it('Delete sends the delete at once, without asking, and drops the cached file', async () => {
    const app = await open('voicemail', { tables: { voicemail: [voicemail({ id: 821, from_name: 'Amelia Hart' })] } });
    const card = app.page.locator('.message[data-id="821"]');
    await card.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(async () => (await app.calls('media_prune')).map((c) => c.args)).toEqual([{ kind: 'voicemail', id: 821 }]);
    expect(await performed(app)).toEqual([['voicemail.delete', { id: 821 }]]);
    await app.close();
  });

  it('while a change is on its way its buttons are disabled, so a double click sends it once', async () => {
    const app = await open('voicemail', { tables: { voicemail: [voicemail({ id: 841, is_new: 1 })] } });
    const card = app.page.locator('.message[data-id="841"]');
    await app.hold('perform');
    await card.getByRole('button', { name: 'Mark as heard' }).dblclick();
    await card.locator('button:disabled[aria-label="Mark as heard"]').waitFor();
    expect(await card.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
    await app.release('perform');
    await card.locator('button:enabled[aria-label="Delete"]').waitFor();
    expect(await performed(app)).toEqual([['voicemail.read', { id: 841 }]]);
    await app.close();
  });

  it('a refused change shows its text and keeps the cached file', async () => {
    const app = await open('voicemail', { tables: { voicemail: [voicemail({ id: 831 })] }, errors: { perform: 'You are not allowed to do that.' } });
    const card = app.page.locator('.message[data-id="831"]');
    await card.getByRole('button', { name: 'Mark as new' }).click();
    await app.page.locator('.lp.voicemail').getByRole('alert').getByText('You are not allowed to do that.').waitFor();
    await card.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(async () => (await app.calls('perform')).length).toBe(2);
    expect(await app.calls('media_prune')).toEqual([]);
    await app.close();
  });
});

describe('A mailbox larger than the list reads', () => {
  it('says that only the newest messages are listed', async () => {
    const many = Array.from({ length: 1_001 }, () => voicemail());
    const app = await open('voicemail', { tables: { voicemail: many } });
    await app.page.locator('.lp.voicemail').getByText('Showing the newest 1,000 of 1,001 messages.').waitFor();
    await app.close();
  });
});

describe('Recordings screen', () => {
  it('names recordings by the other party, else both parties, with the count', async () => {
    const rows = [recording({ id: 901, other_party: '212', direction: 'inbound' }), recording({ id: 902, caller: '211', callee: '220', other_party: '' })];
    const app = await open('recordings', { tables: { recordings: rows, directory: [{ _rid: '13', id: 13, extension: '212', display_name: 'Zoë Dubois' }] } });
    const screen = app.page.locator('.lp.recordings');
    await expect.poll(() => screen.locator('h1 .count').textContent()).toBe('2');
    await screen.locator('.recording[data-id="901"]').getByText('Zoë Dubois').waitFor();
    await screen.locator('.recording[data-id="902"] .name').getByText('211 → 220').waitFor();
    await screen.locator('.recording[data-id="902"]').getByRole('button', { name: 'Play' }).click();
    await expect.poll(async () => (await app.calls('media_get')).map((c) => c.args)).toEqual([{ kind: 'recording', id: 902 }]);
    await app.close();
  });
});
