// Money in the workspace's currency, at most two decimals. A currency code the
// formatter rejects falls back to the bootstrap's symbol and a plain number,
// so a bad code never breaks a screen.
import { appStore } from './stores/app.svelte';

function defaultCurrency(): string {
  const code = appStore.boot?.locale?.currency;
  return typeof code === 'string' && code !== '' ? code : 'INR';
}

// Building a number format costs far more than using one, and a board of
// rooms formats hundreds of amounts at once: one format per currency.
const formats = new Map<string, Intl.NumberFormat | null>();

function formatFor(code: string): Intl.NumberFormat | null {
  let f = formats.get(code);
  if (f !== undefined) return f;
  try {
    // The currency's own digits, capped at two: a currency without minor
    // units shows none, one with three shows two. Both bounds are given
    // because engines disagree (older ones throw) when only one is.
    const own = new Intl.NumberFormat(undefined, { style: 'currency', currency: code }).resolvedOptions();
    f = new Intl.NumberFormat(undefined, {
      style: 'currency',
      currency: code,
      minimumFractionDigits: Math.min(own.minimumFractionDigits ?? 2, 2),
      maximumFractionDigits: Math.min(own.maximumFractionDigits ?? 2, 2)
    });
  } catch {
    f = null;
  }
  formats.set(code, f);
  return f;
}

export function formatMoney(amount: number | string | null | undefined, currency?: string | null): string {
  const n = Number(amount ?? 0);
  const code = currency ? currency : defaultCurrency();
  const f = formatFor(code);
  if (f) return f.format(n);
  const symbol = appStore.boot?.locale?.currency_symbol;
  return (typeof symbol === 'string' ? symbol : '') + n.toFixed(2);
}

/**
 * An amount typed into a form: digits with an optional sign and one decimal
 * point or comma. Null for an empty field or anything else, so a typo is
 * never read as zero; a form that takes no negative amount says so itself.
 */
export function parseAmount(text: string | number | null | undefined): number | null {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  const s = String(text ?? '').trim().replace(/\s/g, '');
  if (!/^[-+]?(\d+([.,]\d*)?|[.,]\d+)$/.test(s)) return null;
  return Number(s.replace(',', '.'));
}
