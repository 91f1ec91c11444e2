// Money in the workspace's currency, at most two decimals. A currency code the
// formatter rejects falls back to the bootstrap's symbol and a plain number,
// so a bad code never breaks a screen.
import { appStore } from './stores/app.svelte';

function defaultCurrency(): string {
  const code = appStore.boot?.locale?.currency;
  return typeof code === 'string' && code !== '' ? code : 'INR';
}

export function formatMoney(amount: number | string | null | undefined, currency?: string | null): string {
  const n = Number(amount ?? 0);
  const code = currency ? currency : defaultCurrency();
  try {
    // Engines differ when the currency's own minimum exceeds two decimals
    // (older ones throw); asking for at most two of its minimum keeps them alike.
    const own = new Intl.NumberFormat(undefined, { style: 'currency', currency: code }).resolvedOptions();
    const min = Math.min(own.minimumFractionDigits ?? 2, 2);
    return new Intl.NumberFormat(undefined, {
      style: 'currency',
      currency: code,
      minimumFractionDigits: min,
      maximumFractionDigits: 2
    }).format(n);
  } catch {
    const symbol = appStore.boot?.locale?.currency_symbol;
    return (typeof symbol === 'string' ? symbol : '') + n.toFixed(2);
  }
}
