import { describe, expect, it } from 'vitest';
import { settleTab, shownTabs, startTab } from './accounting_tabs';

const tables = (...keys: string[]) => (t: string) => keys.includes(t);
const actions = (...keys: string[]) => (a: string) => keys.includes(a);

describe('the Accounting tabs', () => {
  it.each([
    [['acct_documents', 'acct_bills', 'acct_journal_entries', 'acct_balances'], [], ['invoices', 'purchases', 'daybook', 'accounts']],
    [['acct_accounts'], ['journal.post'], ['money']],
    [['acct_accounts'], [], []],
    [['acct_balances', 'acct_documents'], ['voucher.record'], ['invoices', 'accounts']]
  ])('with tables %j and actions %j shows %j', (t, a, want) => {
    expect(shownTabs(tables(...t), actions(...a)).map((x) => x.key)).toEqual(want);
  });

  it.each([
    ['new-invoice', 'daybook', 'invoices'],
    ['purchases', 'daybook', 'purchases'],
    [null, 'daybook', 'daybook'],
    [null, '', '']
  ])('request %j with saved %j starts on %j', (request, saved, want) => {
    expect(startTab(request, saved)).toBe(want);
  });

  it('gives way to the first shown tab when the current one is not shown', () => {
    const shown = [{ key: 'invoices' }, { key: 'accounts' }];
    expect(settleTab('purchases', shown)).toBe('invoices');
    expect(settleTab('', shown)).toBe('invoices');
    expect(settleTab('accounts', shown)).toBe('accounts');
    expect(settleTab('accounts', [])).toBe('accounts');
  });
});
