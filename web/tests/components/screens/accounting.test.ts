// The Accounting screen and its Invoices tab in the built page, with table
// rows from the fake core: tabs coming and going with the bootstrap, empty
// and loading lists, documents made on this PC, folios, the party picker,
// the local checks of the line form, a narrow window, a refused invoice made
// offline, and an error shown once.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { document, item, line, party, taxRate } from '../builders/accounting';

const ACTIONS = { 'invoice.create': true, 'invoice.add_line': true, 'invoice.remove_line': true, 'invoice.issue': true, 'invoice.pay': true, 'invoice.void': false };
const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { acct_documents: true, acct_balances: true, acct_parties: true },
  actions: ACTIONS,
  docs: { document: true, statement: true },
  locale: { currency: 'EUR' },
  vocab: {
    accounting: {
      doc_types: [
        { key: 'invoice', label: 'Invoice' },
        { key: 'folio', label: 'Folio' }
      ],
      statuses: [
        { key: 'draft', label: 'Draft' },
        { key: 'issued', label: 'Issued' },
        { key: 'part_paid', label: 'Part paid' }
      ]
    }
  },
  ...extra
});
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  acct_documents: [],
  acct_document_lines: [],
  acct_payments: [],
  acct_credit_notes: [],
  acct_items: [],
  acct_tax_rates: [],
  acct_parties: [],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function accounting(setup: FakeSetup, opts: { width?: number; savedTab?: string } = {}): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup }, { width: opts.width });
  const nav = app.page.locator('button[data-view="accounting"]');
  await nav.waitFor();
  if (opts.savedTab !== undefined) await app.page.evaluate((t) => localStorage.setItem('acct_tab', t), opts.savedTab);
  await nav.click();
  await app.page.locator('.accounting').waitFor();
  return app;
}

const tabNames = (app: AppPage) => app.page.locator('.accounting .ac-tabs button').allTextContents();

describe('Accounting tabs', () => {
  it('gives way from a saved tab no longer shown and saves the first shown one', async () => {
    const app = await accounting({}, { savedTab: 'purchases' });
    expect(await tabNames(app)).toEqual(['Invoices', 'Accounts']);
    await app.page.locator('.accounting .ac-tabs button.on', { hasText: 'Invoices' }).waitFor();
    expect(await app.page.evaluate(() => localStorage.getItem('acct_tab'))).toBe('invoices');
    await app.close();
  });

  it('follows a new bootstrap: the current tab withdrawn moves to the next, none left says so', async () => {
    const app = await accounting({}, { savedTab: 'accounts' });
    await app.page.locator('.accounting .ac-tabs button.on', { hasText: 'Accounts' }).waitFor();
    await app.emit('bootstrap', boot({ tables: { acct_documents: true, acct_parties: true } }));
    await app.page.locator('.accounting .ac-tabs button.on', { hasText: 'Invoices' }).waitFor();
    await app.emit('bootstrap', boot({ tables: { acct_parties: true } }));
    await app.page.getByText('Your account has no accounting access. An administrator grants it on Permissions.').waitFor();
    expect(await app.page.locator('.accounting .ac-tabs').count()).toBe(0);
    await app.close();
  });

  it('shows the offline pill while not connected', async () => {
    const app = await accounting({ status: { state: 'offline', message: 'no route' } });
    await app.page.locator('.accounting .pill.warn', { hasText: 'Not connected — new entries are kept on this PC' }).waitFor();
    await app.close();
  });
});

describe('Invoices list', () => {
  it.each([
    ['the table answers with nothing', tables(), 'No documents match.'],
    ['the table is not downloaded yet', { ...tables(), acct_documents: undefined as unknown as [] }, 'Downloading documents…']
  ])('when %s it says so', async (_what, t, text) => {
    const app = await accounting({ tables: t });
    await app.page.locator('.invoices .ac-empty', { hasText: text }).waitFor();
    await app.page.getByText('Choose a document, or start a new invoice.').waitFor();
    await app.close();
  });

  it('hides draft folios until folios are asked for', async () => {
    const rows = [document({ id: 1, doc_type: 'folio', status: 'draft', number: null }), document({ id: 2 })];
    const app = await accounting({ tables: tables({ acct_documents: rows }) });
    const items = app.page.locator('.invoices .ac-item');
    await items.first().waitFor();
    expect(await items.count()).toBe(1);
    await app.page.getByLabel('Document type').selectOption('folio');
    await app.page.locator('.invoices .ac-item', { hasText: 'Draft #1' }).waitFor();
    await app.close();
  });
});

describe('Invoice detail', () => {
  it('a draft made on this PC is Pending, cannot be issued without lines, voided or sent as a document', async () => {
    const local = document({ _rid: 'local:d1', _pending: 1, id: null, status: 'draft', number: null, total: 0 });
    const app = await accounting({ tables: tables({ acct_documents: [local] }) });
    await app.page.locator('.ac-item', { hasText: 'Pending · Amelia Hart' }).click();
    const detail = app.page.locator('.ac-detail');
    await detail.locator('h2', { hasText: 'Invoice Pending' }).waitFor();
    expect(await detail.locator('.ac-head .pill').textContent()).toBe('Waiting to send');
    expect(await detail.getByRole('button', { name: 'Issue', exact: true }).isDisabled()).toBe(true);
    expect(await detail.getByRole('button', { name: 'Void' }).count()).toBe(0);
    expect(await detail.getByRole('button', { name: 'PDF' }).count()).toBe(0);
    await detail.getByText('No lines yet.').waitFor();
    await app.close();
  });

  it('a folio takes payments but no lines, issue or void', async () => {
    const folio = document({ id: 5, doc_type: 'folio', status: 'part_paid', number: 'FOL-5', paid_total: 12 });
    const app = await accounting({ tables: tables({ acct_documents: [folio], acct_document_lines: [line({ document_id: 5 })] }) });
    await app.page.locator('.ac-item', { hasText: 'FOL-5' }).click();
    const detail = app.page.locator('.ac-detail');
    await detail.getByRole('button', { name: 'Record payment' }).waitFor();
    expect(await detail.getByRole('button', { name: 'Void' }).count()).toBe(0);
    expect(await detail.getByRole('form', { name: 'Add a line' }).count()).toBe(0);
    await detail.getByRole('button', { name: 'Record payment' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Record payment' });
    expect(await dialog.getByLabel('Amount').inputValue()).toBe('100.00');
    await dialog.getByLabel('Amount').fill('0');
    await dialog.getByRole('button', { name: 'Record' }).click();
    await dialog.getByRole('alert').getByText('Enter the amount received.').waitFor();
    await app.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await app.calls('perform')).toEqual([]);
    await app.close();
  });

  it('Void offline is disabled with its reason', async () => {
    const app = await accounting({ status: { state: 'offline', message: '' }, tables: tables({ acct_documents: [document({ id: 9 })] }) });
    await app.page.locator('.ac-item', { hasText: 'INV-9' }).click();
    const button = app.page.locator('.ac-detail').getByRole('button', { name: 'Void' });
    await button.waitFor();
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute('title')).toBe('Voiding needs a connection');
    await app.close();
  });

  it('checks a line before sending it, and sends an empty price as none', async () => {
    const draft = document({ id: 3, status: 'draft', number: null });
    const app = await accounting({
      tables: tables({ acct_documents: [draft], acct_items: [item({ id: 40, unit_price: null, name: 'Free map' })], acct_tax_rates: [taxRate()] })
    });
    await app.page.locator('.ac-item', { hasText: 'Draft #3' }).click();
    const form = app.page.getByRole('form', { name: 'Add a line' });
    await form.getByRole('button', { name: 'Add' }).click();
    await app.page.locator('.ac-detail .ac-err', { hasText: 'Say what is being charged.' }).waitFor();
    await form.getByLabel('Description', { exact: true }).fill('Refund');
    await form.getByLabel('Qty', { exact: true }).fill('-2');
    await form.getByRole('button', { name: 'Add' }).click();
    await app.page.locator('.ac-detail .ac-err', { hasText: 'The quantity cannot be below zero.' }).waitFor();
    expect(await app.calls('perform')).toEqual([]);

    await form.getByLabel('Item', { exact: true }).selectOption('40');
    expect(await form.getByLabel('Description', { exact: true }).inputValue()).toBe('Free map');
    await form.getByLabel('Qty', { exact: true }).fill('0');
    await form.getByRole('button', { name: 'Add' }).click();
    await app.page.locator('.ac-detail .ac-ok', { hasText: 'Sent.' }).waitFor();
    const [call] = await app.calls('perform');
    expect(call.args.action).toBe('invoice.add_line');
    expect(call.args.body).toMatchObject({ document_id: 3, item_id: 40, description: 'Free map', quantity: 1, unit_price: null, tax_percent: null });
    await app.close();
  });

  it('fits a 900 px window without sideways scrolling', async () => {
    const rows = Array.from({ length: 6 }, (_, i) => document({ id: 20 + i, party_name: `A rather long customer name number ${i}` }));
    const app = await accounting({ tables: tables({ acct_documents: rows, acct_document_lines: [line({ document_id: 20 })] }) }, { width: 900 });
    await app.page.locator('.ac-item').first().click();
    await app.page.locator('.ac-detail h2').waitFor();
    const overflow = await app.page.locator('.page[data-view="accounting"]').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await app.close();
  });
});

describe('Work kept', () => {
  it('an invoice made offline that the server refused says so and leads to Changes, instead of opening for ever', async () => {
    const local = document({ _rid: 'local:d7', _pending: 1, id: null, status: 'draft', number: null, total: 0 });
    const app = await accounting({ tables: tables({ acct_documents: [local] }) });
    await app.page.locator('.ac-item', { hasText: 'Pending · Amelia Hart' }).click();
    const detail = app.page.locator('.ac-detail');
    await detail.locator('h2', { hasText: 'Invoice Pending' }).waitFor();
    // The refusal sets the row back; its operation waits under Changes.
    await app.page.evaluate(() => {
      const bridge = (window as any).__dormelux;
      const invoke = bridge.invoke.bind(bridge);
      const refused = { id: 3, action: 'invoice.create', label: 'New invoice — Amelia Hart', state: 'rejected', message: 'Amelia Hart is blocked for credit.', body: { ref: 'local:d7' } };
      bridge.invoke = (cmd: string, args: unknown) => (cmd === 'outbox_list' ? Promise.resolve([refused]) : invoke(cmd, args));
      const fake = (window as any).__fake;
      fake.state.tables.acct_documents = [];
      fake.emit('tables-changed', ['acct_documents']);
    });
    await detail
      .getByRole('alert')
      .getByText('The server refused this invoice: Amelia Hart is blocked for credit. It stays under Changes, where it can be retried or discarded.')
      .waitFor();
    expect(await detail.getByText('Opening…').count()).toBe(0);
    await detail.getByRole('button', { name: 'Open Changes' }).click();
    await app.page.locator('.page[data-view="changes"]').waitFor();
    await app.close();
  });

  it('a New invoice error shows in the dialog only, not also under the document shown', async () => {
    const shown = document({ id: 9, status: 'issued', number: 'INV-9' });
    const app = await accounting({ tables: tables({ acct_documents: [shown], acct_parties: [party({ id: 1, name: 'Jonas Weber' })] }) });
    await app.page.locator('.ac-item', { hasText: 'INV-9' }).click();
    await app.page.locator('.ac-detail h2', { hasText: 'INV-9' }).waitFor();
    await app.page.getByRole('button', { name: 'New invoice' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New invoice' });
    await dialog.getByRole('button', { name: 'Create draft' }).click();
    await dialog.getByRole('alert').getByText('Choose who the invoice is for.').waitFor();
    expect(await app.page.getByText('Choose who the invoice is for.').count()).toBe(1);
    await app.close();
  });
});

describe('New invoice and the party picker', () => {
  it('picks a party, shows it alone when the company is its name, and keeps it', async () => {
    const parties = [party({ id: 1, name: 'Nordlicht Reisen', company: 'Nordlicht Reisen', group_name: 'Agents' }), party({ id: 2, name: 'Jonas Weber' })];
    const app = await accounting({ tables: tables({ acct_parties: parties }) });
    await app.page.getByRole('button', { name: 'New invoice' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New invoice' });
    await dialog.getByRole('button', { name: 'Create draft' }).click();
    await dialog.getByRole('alert').getByText('Choose who the invoice is for.').waitFor();
    await dialog.getByLabel('Customer').fill('nord');
    await dialog.getByRole('option').first().waitFor();
    expect(await dialog.getByRole('option').count()).toBe(1);
    await dialog.getByRole('option', { name: /Nordlicht Reisen/ }).click();
    const chosen = dialog.locator('button.input.chosen');
    await chosen.waitFor();
    expect((await chosen.textContent())?.replace(/\s+/g, ' ').trim()).toBe('Nordlicht Reisen Agents');
    await chosen.click();
    await dialog.getByRole('button', { name: 'Keep Nordlicht Reisen' }).click();
    await chosen.waitFor();
    await dialog.getByRole('button', { name: 'Create draft' }).click();
    await dialog.waitFor({ state: 'detached' });
    const [call] = await app.calls('perform');
    expect(call.args.action).toBe('invoice.create');
    expect(call.args.body).toMatchObject({ party_id: 1, due_date: null, notes: null });
    expect(call.args.label).toBe('New invoice — Nordlicht Reisen');
    await app.close();
  });

  it('says so when nobody matches', async () => {
    const app = await accounting({ tables: tables({ acct_parties: [party()] }) });
    await app.page.getByRole('button', { name: 'New invoice' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New invoice' });
    await dialog.getByLabel('Customer').fill('zzz');
    await dialog.getByText('Nobody matches. Add them under Contacts first.').waitFor();
    await app.close();
  });
});
