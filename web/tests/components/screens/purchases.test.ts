// The Purchases tab in the built page, with table rows from the fake core:
// empty and loading lists, a bill made on this PC, debit notes, the local
// checks of the forms, typed account codes without a chart, and a narrow
// window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { party } from '../builders/accounting';
import { account, bill, billLine, billPayment, stockItem } from '../builders/purchases';

const ACTIONS = {
  'purchase.save': true,
  'purchase.add_line': true,
  'purchase.remove_line': true,
  'purchase.record': true,
  'purchase.pay': true,
  'purchase.void': false,
  'purchase.discard': true
};
const boot = (extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
  tables: { acct_bills: true, acct_accounts: true, acct_parties: true },
  actions: ACTIONS,
  locale: { currency: 'EUR' },
  vocab: {
    purchases: {
      kinds: [
        { key: 'bill', label: 'Bill' },
        { key: 'debit_note', label: 'Debit note' }
      ],
      statuses: [
        { key: 'draft', label: 'Draft' },
        { key: 'recorded', label: 'Recorded' },
        { key: 'part_paid', label: 'Part paid' },
        { key: 'paid', label: 'Paid' }
      ],
      itc_statuses: [
        { key: 'eligible', label: 'Can be claimed' },
        { key: 'ineligible', label: 'Cannot be claimed' }
      ],
      itc_reasons: [{ key: 'blocked', label: 'Blocked by law' }],
      default_expense: '5100',
      // No bank here: the payment form still starts on it.
      methods: [{ key: 'cash', label: 'Cash' }]
    }
  },
  ...extra
});
const tables = (over: Record<string, Record<string, unknown>[]> = {}) => ({
  acct_bills: [],
  acct_bill_lines: [],
  acct_bill_payments: [],
  acct_accounts: [account({ id: 5100, name: 'Utilities' }), account({ id: 5900, name: 'Office and sundry' })],
  acct_inventory: [],
  acct_parties: [],
  ...over
});

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function purchases(setup: FakeSetup, opts: { width?: number } = {}): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup }, { width: opts.width });
  const nav = app.page.locator('button[data-view="accounting"]');
  await nav.waitFor();
  await app.page.evaluate(() => localStorage.setItem('acct_tab', 'purchases'));
  await nav.click();
  await app.page.locator('.purchases').waitFor();
  return app;
}

const performs = async (app: AppPage) => (await app.calls('perform')).map((c) => c.args);

describe('Bill list', () => {
  it.each([
    ['the table answers with nothing', tables(), 'No bills match.'],
    ['the table is not downloaded yet', { ...tables(), acct_bills: undefined as unknown as [] }, 'Downloading bills…']
  ])('when %s it says so', async (_what, t, text) => {
    const app = await purchases({ tables: t });
    await app.page.locator('.purchases .ac-empty', { hasText: text }).waitFor();
    await app.page.getByText("Choose a bill, or key a new one from the supplier's paper.").waitFor();
    await app.close();
  });

  it('shows the supplier, kind, number and status; a pending row says Pending', async () => {
    const rows = [bill({ id: 1, party_name: 'Blanchisserie du Lac', vendor_ref: 'BL-7731', status: 'part_paid' }), bill({ id: 2, _pending: 1, doc_kind: 'debit_note', vendor_ref: 'BL-DN', party_name: '' })];
    const app = await purchases({ tables: tables({ acct_bills: rows }) });
    const first = app.page.locator('.ac-item[data-rid="1"]');
    await first.getByText('Blanchisserie du Lac').waitFor();
    await first.getByText(/^Bill BL-7731 · /).waitFor();
    expect(await first.locator('.pill').textContent()).toBe('Part paid');
    const second = app.page.locator('.ac-item[data-rid="2"]');
    expect(await second.locator('.t').textContent()).toBe('—');
    await second.getByText(/^Debit note BL-DN/).waitFor();
    expect(await second.locator('.pill').textContent()).toBe('Pending');
    await app.close();
  });
});

describe('Bill detail', () => {
  it('a bill keyed offline and recorded shows no Pay while its total is 0, and no Void', async () => {
    const local = bill({ _rid: 'local:b1', _pending: 1, id: null, status: 'paid', total: 0, paid_total: 57.96, vendor_ref: 'AR-0450' });
    const lines = [billLine({ bill_id: 'local:b1', _pending: 1, line_total: 57.96, description: 'Arborio rice' })];
    const app = await purchases({ tables: tables({ acct_bills: [local], acct_bill_lines: lines }) });
    await app.page.locator('.ac-item', { hasText: 'AR-0450' }).click();
    const detail = app.page.locator('.ac-detail');
    await detail.locator('h2', { hasText: 'Bill AR-0450' }).waitFor();
    expect(await detail.locator('.ac-head .pill').textContent()).toBe('Waiting to send');
    await detail.getByText("Lines waiting to reach the server show your own figures; the server's tax split and total replace them.").waitFor();
    expect(await detail.getByRole('button', { name: 'Pay', exact: true }).count()).toBe(0);
    expect(await detail.getByRole('button', { name: 'Void' }).count()).toBe(0);
    await app.close();
  });

  it('counts debit notes in the books against what is owed, and pays from "bank" by default', async () => {
    const b = bill({ id: 1, total: 761.04, paid_total: 300, status: 'part_paid', vendor_ref: 'BL-7731', party_tax_ref: 'DE987654321' });
    const notes = [
      bill({ id: 2, doc_kind: 'debit_note', against_bill_id: 1, status: 'recorded', total: 30.24 }),
      bill({ id: 3, doc_kind: 'debit_note', against_bill_id: 1, status: 'draft', total: 99 })
    ];
    const app = await purchases({ tables: tables({ acct_bills: [b, ...notes], acct_bill_payments: [billPayment({ bill_id: 1, amount: 300, reference: 'SEPA 55' })] }) });
    await app.page.locator('.ac-item[data-rid="1"]').click();
    const detail = app.page.locator('.ac-detail');
    await detail.locator('.ac-totals', { hasText: 'Debit notes' }).getByText(/−.*30\.24/).waitFor();
    expect(await detail.locator('.ac-head p.muted').textContent()).toBe('Stadtwerke Nordhafen · DE987654321');
    await detail.locator('.ac-meta div', { hasText: 'Still owed' }).getByText(/430\.80/).waitFor();
    await detail.locator('.payments tr', { hasText: 'SEPA 55' }).waitFor();
    await detail.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Pay Stadtwerke Nordhafen' });
    expect(await dialog.getByLabel('Amount').inputValue()).toBe('430.80');
    await dialog.getByLabel('Amount').fill('0');
    await dialog.getByRole('button', { name: 'Pay', exact: true }).click();
    await dialog.getByRole('alert').getByText('Enter what was paid.').waitFor();
    expect(await performs(app)).toEqual([]);
    await dialog.getByLabel('Amount').fill('30');
    await dialog.getByRole('button', { name: 'Pay', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const [call] = await performs(app);
    expect(call.action).toBe('purchase.pay');
    expect(call.body).toMatchObject({ bill_id: 1, amount: 30, method: 'bank' });
    await app.close();
  });

  it('checks a line before sending it and fills it from a stock item', async () => {
    const draft = bill({ id: 1, status: 'draft', vendor_ref: 'AR-0412', total: 0 });
    const stock = [stockItem({ id: 3401 }), stockItem({ id: 3404, item_name: 'Toilet paper', uom: 'case', default_price: null, default_gst_rate: null })];
    const app = await purchases({ tables: tables({ acct_bills: [draft], acct_inventory: stock }) });
    await app.page.locator('.ac-item[data-rid="1"]').click();
    const detail = app.page.locator('.ac-detail');
    expect(await detail.getByRole('button', { name: 'Record in books' }).isDisabled()).toBe(true);
    const form = app.page.getByRole('form', { name: 'Add a line' });
    expect(await form.getByLabel('Account', { exact: true }).inputValue()).toBe('5100');
    await form.getByRole('button', { name: 'Add line' }).click();
    await detail.locator('.ac-err', { hasText: 'Say what was bought.' }).waitFor();
    expect(await performs(app)).toEqual([]);

    await form.getByLabel('Price before tax').fill('9.99');
    await form.getByLabel('Tax %').fill('18');
    await form.getByLabel('Stock item (optional)').selectOption('3404');
    expect(await form.getByLabel('Description', { exact: true }).inputValue()).toBe('Toilet paper');
    expect(await form.getByLabel('Price before tax').inputValue()).toBe('9.99');
    expect(await form.getByLabel('Tax %').inputValue()).toBe('18');
    await form.getByLabel('Account', { exact: true }).selectOption('5900');
    await form.getByRole('button', { name: 'Add line' }).click();
    await detail.locator('.ac-ok', { hasText: 'Sent.' }).waitFor();
    const [call] = await performs(app);
    expect(call.action).toBe('purchase.add_line');
    expect(call.body).toMatchObject({ bill_id: 1, inventory_id: 3404, unit: 'case', quantity: 1, unit_price: 9.99, tax_percent: 18, expense_account: '5900' });
    // The account stays for the next line; the rest is emptied.
    expect(await form.getByLabel('Account', { exact: true }).inputValue()).toBe('5900');
    expect(await form.getByLabel('Description', { exact: true }).inputValue()).toBe('');
    await app.close();
  });

  it('keeps Add line, Remove and the dialog\'s button disabled while a change is on its way', async () => {
    const draft = bill({ id: 1, status: 'draft', vendor_ref: 'AR-0412', total: 118 });
    const app = await purchases({ tables: tables({ acct_bills: [draft], acct_bill_lines: [billLine({ bill_id: 1 })] }) });
    await app.page.locator('.ac-item[data-rid="1"]').click();
    const detail = app.page.locator('.ac-detail');
    const form = app.page.getByRole('form', { name: 'Add a line' });
    await form.getByLabel('Description', { exact: true }).fill('Delivery');
    await form.getByLabel('Price before tax').fill('7.50');
    await app.hold('perform');
    await form.getByRole('button', { name: 'Add line' }).click();
    await form.locator('button:disabled', { hasText: 'Add line' }).waitFor();
    expect(await detail.getByRole('button', { name: 'Remove' }).isDisabled()).toBe(true);
    await form.getByLabel('Description', { exact: true }).press('Enter');
    await app.release('perform');
    await detail.locator('.ac-ok', { hasText: 'Sent.' }).waitFor();
    expect(await detail.getByRole('button', { name: 'Remove' }).isEnabled()).toBe(true);

    await detail.getByRole('button', { name: 'Record in books' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Record AR-0412 in the books' });
    await app.hold('perform');
    await dialog.getByRole('button', { name: 'Record', exact: true }).click();
    await dialog.locator('button:disabled', { hasText: 'Record' }).waitFor();
    await app.release('perform');
    await dialog.waitFor({ state: 'detached' });
    expect((await performs(app)).map((c) => c.action)).toEqual(['purchase.add_line', 'purchase.record']);
    await app.close();
  });

  it('without a chart of accounts the account is typed as a code and shown as typed', async () => {
    const draft = bill({ id: 1, status: 'draft', vendor_ref: 'AR-0412' });
    const app = await purchases({
      boot: boot({ tables: { acct_bills: true, acct_parties: true } }),
      tables: tables({ acct_bills: [draft], acct_bill_lines: [billLine({ bill_id: 1, expense_account: '6120' })] })
    });
    await app.page.locator('.ac-item[data-rid="1"]').click();
    const form = app.page.getByRole('form', { name: 'Add a line' });
    await form.getByPlaceholder('Account code').waitFor();
    await app.page.locator('.lines tbody tr').getByText('6120', { exact: true }).waitFor();
    await app.close();
  });

  it('a new bill asks for the supplier, the number and the tax claim, in that order', async () => {
    const app = await purchases({ tables: tables({ acct_parties: [party({ id: 41, name: 'Stadtwerke Nordhafen' })] }) });
    await app.page.getByRole('button', { name: 'New bill' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New supplier bill' });
    const submit = dialog.getByRole('button', { name: 'Create draft' });
    await submit.click();
    await dialog.getByRole('alert').getByText('Say which supplier this is from.').waitFor();
    await dialog.getByLabel('Supplier').fill('stadt');
    await dialog.getByRole('option', { name: /Stadtwerke/ }).click();
    await submit.click();
    await dialog.getByRole('alert').getByText("Enter the number printed on the supplier's bill.").waitFor();
    await dialog.getByLabel('Bill number (on their paper)').fill('SW-1');
    await submit.click();
    await dialog.getByRole('alert').getByText('Say whether the tax on this bill can be claimed back.').waitFor();
    expect(await dialog.getByLabel('Why not').count()).toBe(0);
    await dialog.getByLabel('Can the tax be claimed back?').selectOption('ineligible');
    await dialog.getByLabel('Why not').waitFor();
    expect(await performs(app)).toEqual([]);
    await submit.click();
    await dialog.waitFor({ state: 'detached' });
    const [call] = await performs(app);
    expect(call.label).toBe('New bill SW-1 — Stadtwerke Nordhafen');
    await app.close();
  });

  it('fits a 900 px window without sideways scrolling, the lines\' amounts in view', async () => {
    const rows = Array.from({ length: 6 }, (_, i) => bill({ id: 20 + i, status: 'draft', party_name: `A rather long supplier name number ${i}` }));
    const lines = [
      billLine({ bill_id: 20 }),
      billLine({ bill_id: 20, line_no: 2, description: 'Parmigiano Reggiano 24 mesi', expense_account: '5900', quantity: 4.5, unit_price: 23.9, tax_percent: 5, line_total: 112.93 })
    ];
    const app = await purchases({ tables: tables({ acct_bills: rows, acct_bill_lines: lines, acct_inventory: [stockItem()] }) }, { width: 900 });
    await app.page.locator('.ac-item').first().click();
    await app.page.locator('.ac-detail h2').waitFor();
    const overflow = await app.page.locator('.page[data-view="accounting"]').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    const detail = app.page.locator('.ac-detail');
    expect(await detail.evaluate((el) => el.scrollWidth - el.clientWidth)).toBeLessThanOrEqual(0);
    const inside = (await detail.boundingBox())!;
    for (const cell of [detail.locator('.lines th', { hasText: 'Amount' }), detail.locator('.lines td', { hasText: '112.93' })]) {
      const box = (await cell.boundingBox())!;
      expect(box.x + box.width).toBeLessThanOrEqual(inside.x + inside.width);
    }
    await app.close();
  });
});
