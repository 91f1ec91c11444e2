// The Vouchers tab in the built page, with table rows from the fake core: the
// kinds offered by the actions granted, the not-yet channel forcing the
// purpose, the journal's status cell and its control-account party, the
// local checks, what a receipt against an invoice sends, and a double
// press that posts once and keeps its success note.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { document, party } from '../builders/accounting';
import { account } from '../builders/purchases';

const boot = (actions: Record<string, boolean> = { 'voucher.record': true, 'journal.post': true }) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { acct_accounts: true, acct_documents: true, acct_bills: true, acct_parties: true },
  actions,
  locale: { currency: 'EUR' },
  vocab: {
    ledger: {
      kinds: [
        { key: 'receipt', label: 'Receipt' },
        { key: 'payment', label: 'Payment' },
        { key: 'contra', label: 'Contra' },
        { key: 'journal', label: 'Journal' },
        // Kinds of the day book's entries, which no voucher here can be.
        { key: 'sale', label: 'Sale' },
        { key: 'stock', label: 'Stock' }
      ],
      kind_hints: [
        { key: 'receipt', label: 'Money that came in.' },
        { key: 'journal', label: 'Free lines that must balance.' }
      ],
      channels: [
        { key: 'cash', label: 'Cash' },
        { key: 'bank', label: 'Bank transfer' },
        { key: 'not_yet', label: 'Not yet' }
      ],
      not_yet: 'not_yet',
      purposes: {
        receipt: [
          { key: 'trade', label: 'Income' },
          { key: 'document', label: 'Against an invoice' }
        ],
        payment: [
          { key: 'trade', label: 'Expense' },
          { key: 'document', label: 'Against a supplier bill' }
        ]
      },
      money_accounts: ['1000', '1010'],
      business_date: '2031-01-10'
    }
  }
});
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  acct_accounts: [
    account({ id: 1000, name: 'Cash in hand', type: 'asset' }),
    account({ id: 1010, name: 'Bank', type: 'asset' }),
    account({ id: 1100, name: 'Customers', type: 'asset', is_control: 1 }),
    account({ id: 4100, name: 'Food and beverage revenue', type: 'revenue' }),
    account({ id: 5200, name: 'Laundry', type: 'expense' })
  ],
  acct_documents: [],
  acct_bills: [],
  acct_parties: [party({ id: 1, name: 'Sakura Tours' })],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function vouchers(setup: FakeSetup): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup });
  const nav = app.page.locator('button[data-view="accounting"]');
  await nav.waitFor();
  await app.page.evaluate(() => localStorage.setItem('acct_tab', 'money'));
  await nav.click();
  await app.page.getByRole('form', { name: 'Voucher' }).waitFor();
  return app;
}

const kindNames = (app: AppPage) => app.page.locator('.ac-seg button').allTextContents();
const performs = async (app: AppPage) => (await app.calls('perform')).map((c) => c.args);

describe('Vouchers form', () => {
  it.each([
    [{ 'voucher.record': true, 'journal.post': true }, ['Receipt', 'Payment', 'Contra', 'Journal'], 'Receipt'],
    [{ 'voucher.record': true }, ['Receipt', 'Payment', 'Contra'], 'Receipt'],
    [{ 'journal.post': true }, ['Journal'], 'Journal']
  ])('with %j offers %j and starts on %s', async (actions, names, current) => {
    const app = await vouchers({ boot: boot(actions) });
    await app.page.locator('.ac-seg button.on', { hasText: current }).waitFor();
    expect(await kindNames(app)).toEqual(names);
    await app.close();
  });

  it('the not-yet channel forces the purpose back to trade and locks it', async () => {
    const app = await vouchers({});
    const form = app.page.getByRole('form', { name: 'Voucher' });
    await form.getByText('Money that came in.').waitFor();
    await form.getByLabel('What it was for').selectOption('document');
    await form.getByLabel('Invoice').waitFor();
    await form.getByLabel('How the money moved').selectOption('not_yet');
    await form.getByText('Nothing has moved: it records what is owed and is filed as a journal voucher.').waitFor();
    expect(await form.getByLabel('What it was for').inputValue()).toBe('trade');
    expect(await form.getByLabel('What it was for').isDisabled()).toBe(true);
    await form.getByLabel('Income account').waitFor();
    await app.close();
  });

  it('checks the narration, the amount and the party before sending anything', async () => {
    const app = await vouchers({});
    const form = app.page.getByRole('form', { name: 'Voucher' });
    const post = form.getByRole('button', { name: 'Post voucher' });
    for (const [fill, message] of [
      [async () => {}, 'Say what this voucher is for. It is the only record of why.'],
      [() => form.getByLabel('Narration').fill('Lunch'), 'A voucher needs an amount.'],
      [() => form.getByLabel('Amount').fill('12.50'), 'Say who the money came from.']
    ] as const) {
      await fill();
      await post.click();
      await form.getByRole('alert').getByText(message).waitFor();
    }
    await form.getByRole('button', { name: 'Payment', exact: true }).click();
    expect(await form.getByRole('alert').count()).toBe(0);
    await post.click();
    await form.getByRole('alert').getByText('Say who was paid.').waitFor();
    expect(await performs(app)).toEqual([]);
    await app.close();
  });

  it('a receipt against an invoice sends its id, then keeps the kind, date and channel', async () => {
    const docs = [
      document({ id: 11, party_id: 1, status: 'part_paid', number: 'INV-1040', total: 300, paid_total: 200 }),
      document({ id: 12, party_id: 1, status: 'draft', number: null }),
      document({ id: 13, party_id: 2, status: 'issued', number: 'INV-OTHER' })
    ];
    const app = await vouchers({ tables: tables({ acct_documents: docs }) });
    const form = app.page.getByRole('form', { name: 'Voucher' });
    await form.getByLabel('Received from').fill('Sakura');
    await form.getByRole('option', { name: /Sakura Tours/ }).click();
    await form.getByLabel('How the money moved').selectOption('bank');
    await form.getByLabel('What it was for').selectOption('document');
    const invoice = form.getByLabel('Invoice');
    await invoice.locator('option', { hasText: 'INV-1040' }).waitFor({ state: 'attached' });
    expect(await invoice.locator('option').allTextContents()).toEqual(['Choose…', expect.stringMatching(/^INV-1040 · .*100\.00$/)]);
    await invoice.selectOption('11');
    await form.getByLabel('Amount').fill('50');
    await form.getByLabel('Narration').fill('Second instalment');
    await form.getByRole('button', { name: 'Post voucher' }).click();
    await form.getByText('Sent to the books.').waitFor();
    const [call] = await performs(app);
    expect(call.action).toBe('voucher.record');
    expect(call.body).toEqual({
      kind: 'receipt',
      business_date: '2031-01-10',
      narration: 'Second instalment',
      amount: 50,
      reference: '',
      party_id: 1,
      channel: 'bank',
      purpose: 'document',
      account: '',
      document_id: 11,
      bill_id: 0
    });
    expect(call.patches ?? []).toEqual([]);
    expect(await form.getByLabel('How the money moved').inputValue()).toBe('bank');
    expect(await form.getByLabel('Narration').inputValue()).toBe('');
    expect(await form.getByLabel('Received from').inputValue()).toBe('');
    await app.close();
  });
});

describe('Posting', () => {
  // A contra of 200 from cash to bank, ready to post.
  async function fillContra(app: AppPage) {
    const form = app.page.getByRole('form', { name: 'Voucher' });
    await form.getByRole('button', { name: 'Contra', exact: true }).click();
    await form.getByLabel('From').selectOption('1000');
    await form.getByLabel('To').selectOption('1010');
    await form.getByLabel('Amount').fill('200');
    await form.getByLabel('Narration').fill('Cash to bank');
    return form;
  }

  it('keeps Post voucher disabled while the voucher is on its way, so a second submit posts nothing', async () => {
    const app = await vouchers({});
    const form = await fillContra(app);
    await app.hold('perform');
    const post = form.getByRole('button', { name: 'Post voucher' });
    await post.click();
    await form.locator('button[type=submit]:disabled', { hasText: 'Post voucher' }).waitFor();
    await form.getByLabel('Narration').press('Enter');
    await app.release('perform');
    await form.getByText('Sent to the books.').waitFor();
    expect(await post.isEnabled()).toBe(true);
    expect((await performs(app)).map((c) => c.action)).toEqual(['voucher.record']);
    await app.close();
  });

  it('a second press after the voucher went keeps "Sent to the books." and sends nothing; a new voucher is checked again', async () => {
    const app = await vouchers({});
    const form = await fillContra(app);
    const post = form.getByRole('button', { name: 'Post voucher' });
    await post.click();
    await form.getByText('Sent to the books.').waitFor();
    await post.click();
    await form.getByLabel('Narration').press('Enter');
    expect(await form.getByText('Sent to the books.').count()).toBe(1);
    expect(await form.locator('.ac-err').count()).toBe(0);
    expect((await performs(app)).map((c) => c.action)).toEqual(['voucher.record']);
    // Once the form is touched, a press is a new voucher and is checked as one.
    await form.getByLabel('Amount').fill('50');
    await post.click();
    await form.getByText('Say what this voucher is for. It is the only record of why.').waitFor();
    expect(await form.getByText('Sent to the books.').count()).toBe(0);
    expect((await performs(app)).length).toBe(1);
    await app.close();
  });
});

describe('Journal lines', () => {
  it('shows the balance as typed, asks for a party on a control account and removes extra lines', async () => {
    const app = await vouchers({});
    const form = app.page.getByRole('form', { name: 'Voucher' });
    await form.getByRole('button', { name: 'Journal', exact: true }).click();
    const status = form.getByTestId('balance');
    expect(await status.textContent()).toBe('');
    expect(await form.getByLabel('Remove line 1').count()).toBe(0);
    await form.getByLabel('Account of line 1').selectOption('1100');
    await form.getByLabel('Party of line 1').waitFor();
    await form.getByLabel('Debit of line 1').fill('100');
    await form.getByLabel('Account of line 2').selectOption('4100');
    await form.getByLabel('Credit of line 2').fill('50');
    await status.getByText(/^Off by .*50\.00$/).waitFor();
    expect(await status.getAttribute('class')).toContain('ac-err');
    // A third line without an account does not make it balance.
    await form.getByRole('button', { name: '+ Line' }).click();
    await form.getByLabel('Credit of line 3').fill('50');
    await status.getByText(/^Off by .*50\.00$/).waitFor();
    await form.getByLabel('Narration').fill('Split');
    await form.getByRole('button', { name: 'Post voucher' }).click();
    await form.getByRole('alert').getByText(/^Debits .*100\.00 and credits .*50\.00 must be equal\.$/).waitFor();
    expect(await performs(app)).toEqual([]);
    await form.getByLabel('Account of line 3').selectOption('5200');
    await status.getByText('Balanced').waitFor();
    await form.getByLabel('Remove line 3').click();
    await status.getByText(/^Off by /).waitFor();
    expect(await form.getByLabel('Remove line 1').count()).toBe(0);
    await app.close();
  });

  it('a removed line takes its own party search with it, not the next line\'s', async () => {
    const app = await vouchers({});
    const form = app.page.getByRole('form', { name: 'Voucher' });
    await form.getByRole('button', { name: 'Journal', exact: true }).click();
    await form.getByRole('button', { name: '+ Line' }).click();
    for (const n of [1, 2, 3]) await form.getByLabel(`Account of line ${n}`).selectOption('1100');
    await form.getByLabel('Party of line 2').fill('Sak');
    await form.getByLabel('Remove line 1').click();
    expect(await form.getByLabel('Party of line 1').inputValue()).toBe('Sak');
    expect(await form.getByLabel('Party of line 2').inputValue()).toBe('');
    await app.close();
  });
});
