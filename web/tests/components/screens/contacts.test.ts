// The Contacts screen in the built page with rows from the fake core: the
// form's refusal, an unchanged save, a new contact in the chosen group, an
// edit of a contact made on this PC, an edit that crosses a change made
// elsewhere, Delete asking first, the chips combined, a cut address book.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { contact, phoneBoot } from '../builders/phone';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

const groups = [{ _rid: 'g1', id: 1, group_name: 'Guests' }, { _rid: 'g2', id: 2, group_name: 'Suppliers' }];

async function contacts(setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: phoneBoot(), ...setup, tables: { contact_groups: groups, ...(setup.tables ?? {}) } });
  await app.page.locator('button[data-view="contacts"]').click();
  await app.page.locator('.lp.contacts').waitFor();
  return app;
}
const editorOf = (app: AppPage) => app.page.getByRole('form', { name: 'Contact' });

describe('Contacts screen', () => {
  it('refuses a last name alone, sends nothing for an unchanged contact', async () => {
    const app = await contacts({ tables: { contacts: [contact({ first_name: 'Jonas', last_name: 'Weber' })] } });
    const screen = app.page.locator('.lp.contacts');
    await screen.getByRole('button', { name: 'New' }).click();
    const editor = editorOf(app);
    await editor.getByLabel('Last name', { exact: true }).fill('Quayle');
    await editor.getByRole('button', { name: 'Create' }).click();
    await editor.getByText('Give the contact a name or a company.').waitFor();
    await editor.getByRole('button', { name: 'Cancel' }).click();
    await screen.locator('.lp-row', { hasText: 'Jonas Weber' }).click();
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    expect(await app.calls('perform')).toEqual([]);
    await app.close();
  });

  it('a new contact made under a group chip starts in that group', async () => {
    const app = await contacts({ tables: { contacts: [] } });
    const screen = app.page.locator('.lp.contacts');
    await screen.getByRole('button', { name: 'Suppliers', exact: true }).click();
    await screen.getByRole('button', { name: 'New' }).click();
    const editor = editorOf(app);
    expect(await editor.getByLabel('Group').inputValue()).toBe('Suppliers');
    expect(await editor.getByRole('button', { name: /^\+/ }).count()).toBe(0);
    await editor.getByLabel('Company', { exact: true }).fill('Nordic Linen AB');
    await editor.getByRole('button', { name: 'Create' }).click();
    await editor.waitFor({ state: 'detached' });
    const [made] = await app.calls('perform');
    expect(made.args.action).toBe('contact.create');
    expect(made.args.body.ref).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(made.args.body.fields).toEqual({ company: 'Nordic Linen AB', contact_type: 'personal', contact_group: 'Suppliers' });
    expect(made.args.patches).toEqual([{ key: 'contacts', row_id: made.args.body.ref, values: { ...made.args.body.fields, id: null } }]);
    expect(made.args.label).toBe('New contact Nordic Linen AB');
    await app.close();
  });

  it('an edit of a contact made on this PC names it by reference without base rows; the pending one says so', async () => {
    const local = contact({ _rid: 'local:5b0c', id: null, _pending: 1, first_name: 'Ada', phone: '+44 1' });
    const app = await contacts({ tables: { contacts: [local] } });
    await app.page.locator('.lp-row', { hasText: 'Ada' }).click();
    const editor = editorOf(app);
    await editor.getByText('Waiting to send').waitFor();
    await editor.getByLabel('Mobile', { exact: true }).fill('+44 2');
    await editor.getByRole('button', { name: '+44 2' }).waitFor();
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    const [edit] = await app.calls('perform');
    expect([edit.args.action, edit.args.body, edit.args.baseRows]).toEqual(['contact.update', { id: '@ref:local:5b0c', fields: { mobile: '+44 2' } }, []]);
    await app.close();
  });

  it('a field changed elsewhere while the editor is open is not sent back', async () => {
    const app = await contacts({ tables: { contacts: [contact({ id: 3004, _rid: '3004', first_name: 'Jonas', phone: '+49 30 1' })] } });
    await app.page.locator('.lp-row', { hasText: 'Jonas' }).click();
    const editor = editorOf(app);
    await editor.getByLabel('Phone', { exact: true }).waitFor();
    // A mobile number added on the server arrives while the editor is open.
    await app.page.evaluate(() => {
      const fake = (window as any).__fake;
      fake.state.tables.contacts = fake.state.tables.contacts.map((c: any) => ({ ...c, mobile: '+49 170 9' }));
      fake.emit('tables-changed', ['contacts']);
    });
    await app.page.locator('.lp-row', { hasText: '+49 170 9' }).waitFor();
    await editor.getByLabel('Phone', { exact: true }).fill('+49 30 2');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.waitFor({ state: 'detached' });
    const [edit] = await app.calls('perform');
    expect(edit.args.body).toEqual({ id: 3004, fields: { phone: '+49 30 2' } });
    await app.close();
  });

  it('an address book larger than the query serves says how much is listed, the heading counts all', async () => {
    const many = Array.from({ length: 10_001 }, (_, i) => contact({ first_name: `P${i}` }));
    const app = await contacts({ tables: { contacts: many } });
    const screen = app.page.locator('.lp.contacts');
    await expect.poll(() => screen.locator('h1 .count').textContent()).toBe('10001');
    await screen.getByText('Showing 10,000 of 10,001; narrow the search to see the rest.').waitFor();
    await screen.getByPlaceholder('Search name, company, number…').fill('P10000');
    await screen.locator('.lp-row', { hasText: 'P10000' }).waitFor();
    expect(await screen.getByText('Showing', { exact: false }).count()).toBe(0);
    await app.close();
  });

  it('Delete sends the delete at once, without asking, and a refusal stays in the editor', async () => {
    const app = await contacts({ tables: { contacts: [contact({ id: 3100, _rid: '3100', company: 'Fresh Market' })] }, errors: { perform: 'locked' } });
    await app.page.locator('.lp-row', { hasText: 'Fresh Market' }).click();
    const editor = editorOf(app);
    await editor.getByRole('button', { name: 'Delete' }).click();
    await editor.getByRole('alert').getByText('locked').waitFor();
    const [del] = await app.calls('perform');
    expect([del.args.action, del.args.body, del.args.patches]).toEqual(['contact.delete', { id: 3100 }, [{ key: 'contacts', row_id: '3100', delete: true }]]);
    await app.close();
  });

  it('a group and the favourites combine', async () => {
    const rows = [
      contact({ first_name: 'Priya', contact_group: 'Guests', favorite: 1 }),
      contact({ first_name: 'Oliver', contact_group: 'Guests' }),
      contact({ first_name: 'Jonas', contact_group: 'Suppliers', favorite: 1 })
    ];
    const app = await contacts({ tables: { contacts: rows } });
    const screen = app.page.locator('.lp.contacts');
    await screen.getByRole('button', { name: 'Guests', exact: true }).click();
    await screen.getByRole('button', { name: 'Favourites' }).click();
    await expect.poll(() => screen.locator('.lp-row .name').allTextContents()).toEqual(['Priya']);
    await screen.getByRole('button', { name: 'All', exact: true }).click();
    await expect.poll(() => screen.locator('.lp-row').count()).toBe(3);
    await app.close();
  });
});
