// The content of each Accounting tab. Tabs whose screens are not built yet
// are null and show a short note; this is the one place to wire them in.
import type { Component } from 'svelte';
import type { AcctTab } from './accounting_tabs';
import Invoices from './Invoices.svelte';
import Purchases from './purchases/Purchases.svelte';
import Vouchers from './vouchers/Vouchers.svelte';
import Accounts from './daybook/Accounts.svelte';
import DayBook from './daybook/DayBook.svelte';

export const TAB_SCREENS: Record<AcctTab, Component<any> | null> = {
  invoices: Invoices,
  purchases: Purchases,
  money: Vouchers,
  daybook: DayBook,
  accounts: Accounts
};
