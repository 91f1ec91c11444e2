import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import { formatMoney } from '$lib/money';
import { appStore } from '$lib/stores/app.svelte';
import { billMarkup, esc, kitchenTicketMarkup, slipHeader } from './slips';

beforeEach(() => {
  appStore.boot = { business: { name: 'Hotel Aurora' }, locale: { currency: 'EUR' } };
});
afterEach(() => {
  appStore.boot = null;
});

// The text a printout shows, line by line: markup gone, entities read back.
function printed(markup: string): string[] {
  return markup
    .replace(/<\/(div|tr)>|<hr>/g, '\n')
    .replace(/<\/td><td[^>]*>/g, ' | ')
    .replace(/<[^>]+>/g, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

const at = new Date(2026, 2, 10, 12, 30);
const base = (over: Partial<{ order: Row; tableLabel: string; lines: Row[] }> = {}) => ({
  order: { order_no: 'B-120', discount_pct: 0, service_charge_pct: 0 },
  outlet: { name: 'Aurora Bistro' },
  tableLabel: 'T2',
  lines: [] as Row[],
  printedAt: at,
  ...over
});

describe('esc', () => {
  it.each([
    ['<b>&"', '&lt;b&gt;&amp;&quot;'],
    ["Chef's choice", "Chef's choice"],
    [null, ''],
    [undefined, ''],
    [3, '3']
  ])('%j becomes %j', (value, text) => {
    expect(esc(value)).toBe(text);
  });
});

describe('the header', () => {
  it.each([
    ['with a table', { tableLabel: 'T2' }, 'Table T2 · Order #B-120'],
    ['without a table', { tableLabel: '' }, 'Order #B-120'],
    ['without a number yet', { tableLabel: '', order: {} }, 'Order (number on sync)']
  ])('%s', (_name, over, text) => {
    const lines = printed(slipHeader(base(over)));
    expect(lines.slice(0, 3)).toEqual(['Hotel Aurora', 'Aurora Bistro', text]);
    expect(lines[3]).toBe(at.toLocaleString());
  });
});

describe('the kitchen ticket', () => {
  it('prints dish names as text, with modifiers and the note on their own lines', () => {
    const markup = kitchenTicketMarkup(
      base({
        lines: [
          { qty: 2, name: '<b>&"', modifiers_json: '[{"name":"Rare"},{"name":"No <salt>"}]', note: 'Allergy & "nuts"' },
          { qty: 1, name: 'Soup', modifiers_json: '[]' }
        ]
      })
    );
    expect(markup).not.toContain('<b>&"');
    expect(printed(markup)).toEqual([
      'KITCHEN TICKET',
      'Hotel Aurora',
      'Aurora Bistro',
      'Table T2 · Order #B-120',
      at.toLocaleString(),
      '2 × <b>&"',
      'Rare, No <salt>',
      '* Allergy & "nuts"',
      '1 × Soup',
      'Sent without connection — KOT number on sync'
    ]);
  });
});

describe('the bill', () => {
  const lines: Row[] = [
    { qty: 2, name: 'Sea bass', unit_price: 24, status: 'served' },
    { qty: 1, name: 'Wine', unit_price: 6.5, status: 'served', is_comp: 1 },
    { qty: 1, name: 'Voided', unit_price: 99, status: 'void' }
  ];

  it('prints a provisional bill with the discount as a minus and the estimate without comps', () => {
    const out = printed(billMarkup(base({ lines, order: { order_no: 'B-1', discount_pct: 10, service_charge_pct: 0 } }), null));
    expect(out[0]).toBe('PROVISIONAL BILL');
    expect(out).toContain(`2 × Sea bass | ${formatMoney(48)}`);
    expect(out).toContain(`1 × Wine (comp) | ${formatMoney(6.5)}`);
    expect(out.join('\n')).not.toContain('Voided');
    expect(out).toContain(`Discount | \u2212${formatMoney(4.8)}`);
    expect(out.some((l) => l.startsWith('Service charge'))).toBe(false);
    expect(out.slice(-3)).toEqual([`Estimate | ${formatMoney(43.2)}`, 'Taxes are added on the final bill', 'Thank you']);
  });

  it('shows only the estimate and the note without discount or service', () => {
    const out = printed(billMarkup(base({ lines: lines.slice(0, 1) }), null));
    expect(out.slice(-3)).toEqual([`Estimate | ${formatMoney(48)}`, 'Taxes are added on the final bill', 'Thank you']);
    expect(out.some((l) => l.startsWith('Discount'))).toBe(false);
  });

  it.each([
    ['unpaid: no Paid and no Balance', 0, ['Subtotal', 'Tax', 'Total']],
    ['part paid', 20, ['Subtotal', 'Tax', 'Total', 'Paid', 'Balance']]
  ])('prints the tax invoice in the bill currency, %s', (_name, paid, labels) => {
    const bill = { number: 'INV-77', subtotal: 48, tax_total: 2.4, total: 50.4, paid_total: paid, balance: 50.4 - paid, currency: 'USD' };
    const out = printed(billMarkup(base({ lines }), bill));
    expect(out[0]).toBe('TAX INVOICE INV-77');
    const totals = out.slice(out.indexOf(`Subtotal | ${formatMoney(48, 'USD')}`), -1).map((l) => l.split(' | ')[0]);
    expect(totals).toEqual(labels);
    expect(out).toContain(`Total | ${formatMoney(50.4, 'USD')}`);
  });
});
