// Which tabs the Accounting screen shows and which one it opens on: a tab
// shows when the user has its table (and, for vouchers, an action to post
// with); the tab asked for by Home wins over the one saved last time.
export type AcctTab = 'invoices' | 'purchases' | 'money' | 'daybook' | 'accounts';

export const TAB_KEY = 'acct_tab';
export const TAB_REQUESTS = ['invoices', 'purchases', 'money', 'daybook', 'accounts', 'new-invoice'] as const;

interface TabDef {
  key: AcctTab;
  label: string;
  shown: (has: (t: string) => boolean, can: (a: string) => boolean) => boolean;
}

export const ACCT_TABS: readonly TabDef[] = [
  { key: 'invoices', label: 'Invoices', shown: (has) => has('acct_documents') },
  { key: 'purchases', label: 'Purchases', shown: (has) => has('acct_bills') },
  { key: 'money', label: 'Vouchers', shown: (has, can) => has('acct_accounts') && (can('voucher.record') || can('journal.post')) },
  { key: 'daybook', label: 'Day book', shown: (has) => has('acct_journal_entries') },
  { key: 'accounts', label: 'Accounts', shown: (has) => has('acct_balances') }
];

export function shownTabs(has: (t: string) => boolean, can: (a: string) => boolean): TabDef[] {
  return ACCT_TABS.filter((t) => t.shown(has, can));
}

/** The tab to start on: a request from elsewhere, else the saved one. */
export function startTab(request: string | null, saved: string): string {
  if (request === 'new-invoice') return 'invoices';
  return request ?? saved;
}

/** The current tab, or the first shown one when it is not shown. */
export function settleTab(current: string, shown: readonly { key: string }[]): string {
  if (shown.length === 0 || shown.some((t) => t.key === current)) return current;
  return shown[0].key;
}

export function readSavedTab(): string {
  try {
    return localStorage.getItem(TAB_KEY) ?? '';
  } catch {
    return '';
  }
}

export function saveTab(tab: string): void {
  try {
    localStorage.setItem(TAB_KEY, tab);
  } catch {
    // A failing store only means the next visit opens on the first tab.
  }
}
