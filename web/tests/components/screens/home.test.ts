// Home in the built page with a fake core: which cards a workspace gets, the
// headline and attention strip, the navigation of its items, the web console
// button's failure, and the presence picker's change.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { busyDay, call, homeBoot, localDay, payment } from '../builders/home';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

const ALL_TABLES = Object.keys(busyDay());

async function home(setup: FakeSetup, width?: number): Promise<AppPage> {
  const app = await h.open(setup, { width });
  await app.page.locator('.home h1').waitFor();
  return app;
}

describe('Home', () => {
  it('with none of the cards\' tables shows the headline and only the strip items that still apply', async () => {
    const app = await home({
      boot: homeBoot([]),
      status: { attention: 2 }
    });
    const page = app.page;
    await page.getByRole('region', { name: 'Needs attention' }).waitFor();
    expect(await page.locator('.home section.section').count()).toBe(0);
    expect(await page.locator('[data-lead]').count()).toBe(0);
    expect(await page.locator('.home h1').textContent()).toMatch(/^Good (morning|afternoon|evening), Maria$/);
    expect(await page.locator('.home .who').textContent()).toBe('Hotel Aurora · Extension 204');
    const items = await page.getByRole('region', { name: 'Needs attention' }).locator('button').allTextContents();
    expect(items.map((t) => t.trim())).toEqual(['2 changes refused by the server']);
    await app.close();
  });

  it('reads the day back in its lead paragraph and shows the four cards', async () => {
    const app = await home({ boot: homeBoot(ALL_TABLES), tables: busyDay() });
    const page = app.page;
    const lead = page.locator('[data-lead]');
    await page.waitForFunction(() => document.querySelector('[data-lead]')?.textContent?.includes('received today'));
    await page.waitForFunction(() => document.querySelector('[data-lead]')?.textContent?.startsWith('4 guests'));
    expect(await lead.textContent()).toBe(
      '4 guests in house, 50% of rooms occupied and 1 arrival today. ' +
        'The restaurant has 2 open orders and has billed €0.00 today. ' +
        '2 calls so far, 1 not answered. ' +
        '€130.50 received today.'
    );
    expect(await lead.locator('b').allTextContents()).toEqual(['4 guests', '50%', '1', '2', '€0.00', '2', '1', '€130.50']);
    const titles = await page.locator('.home section.section h2').allTextContents();
    expect(titles).toEqual(['Hotel front desk', 'Restaurant', 'Phone system', 'Accounting']);
    const strip = page.getByRole('region', { name: 'Needs attention' });
    expect((await strip.locator('button').allTextContents()).map((t) => t.trim())).toEqual(['1 dish ready to serve', '1 room due to check out']);
    await app.close();
  });

  it.each([
    ['1 room due to check out', 'frontdesk'],
    ['1 dish ready to serve', 'restaurant']
  ])('the item "%s" goes to %s', async (text, view) => {
    const app = await home({ boot: homeBoot(ALL_TABLES), tables: busyDay() });
    await app.page.getByRole('button', { name: text }).click();
    await app.page.locator('.home').waitFor({ state: 'detached' });
    expect(await app.page.locator(`nav[aria-label="Sections"] button[data-view="${view}"][aria-current="page"]`).count()).toBe(1);
    await app.close();
  });

  it('shows the web console\'s failure on the error line', async () => {
    const app = await home({ boot: homeBoot([]), errors: { open_web: 'No server is known yet.' } });
    await app.page.getByRole('button', { name: 'Open web console' }).click();
    await app.page.locator('.home .err', { hasText: 'No server is known yet.' }).waitFor();
    expect((await app.calls('open_web')).map((c) => c.args)).toEqual([{ path: '/login' }]);
    await app.close();
  });
});

describe('money received today', () => {
  it('lists each method in full with its currency, adding up to the day\'s total', async () => {
    const tables = {
      acct_payments: [payment({ method: 'cash', amount: 120.25 }), payment({ method: 'card', amount: 100.1 }), payment({ method: 'upi', amount: 72.2 })]
    };
    const app = await home({ boot: homeBoot(['acct_payments']), tables });
    const card = app.page.getByRole('region', { name: 'Accounting' });
    await card.locator('.big', { hasText: '€292.55' }).waitFor();
    await card.locator('.legend li').nth(2).waitFor();
    expect((await card.locator('.legend li b').allTextContents()).map((t) => t.trim())).toEqual(['€120.25', '€100.10', '€72.20']);
    await app.close();
  });
});

describe('figures past one page of rows', () => {
  it('sums every payment of the week, every stock row and every answered call', async () => {
    // The core answers at most 10,000 rows a query: each list below is longer,
    // and its last row changes the figure.
    const day = localDay(-3);
    const payments = Array.from({ length: 10_000 }, (_, i) => payment({ id: 100_000 + i, amount: 1, business_date: day, received_at: `${day} 10:00:00` }));
    payments.push(payment({ id: 200_000, amount: 5.25, business_date: day, received_at: `${day} 11:00:00` }));
    const onHand = Array.from({ length: 10_000 }, (_, i) => ({ _rid: String(i + 1), id: i + 1, inventory_id: 2, on_hand: 1 }));
    onHand.push({ _rid: '20000', id: 20_000, inventory_id: 1, on_hand: 12 });
    const calls = Array.from({ length: 5_001 }, (_, i) => call({ id: 300_000 + i, duration: 60 }));
    const tables = {
      ...busyDay(),
      acct_payments: payments,
      calls,
      // Flour's 12 on hand come in the last row; sugar is short whatever is read.
      stock_inventory: [
        { _rid: '1', id: 1, item_name: 'Flour', track_stock: 1, is_active: 1, reorder_level: 5 },
        { _rid: '2', id: 2, item_name: 'Sucre de canne', track_stock: 1, is_active: 1, reorder_level: 20_000 }
      ],
      stock_on_hand: onHand
    };
    const app = await home({ boot: homeBoot(Object.keys(tables)), tables });
    const fact = (card: string, label: string) =>
      app.page.getByRole('region', { name: card }).locator('button.fact', { hasText: label }).locator('.value');
    const within = { timeout: 20_000 };
    await app.page.waitForFunction(() => document.querySelector('[data-lead]')?.textContent?.includes('5001 calls so far.'), null, within);
    await fact('Accounting', 'Received this week').filter({ hasText: '€10,005.25' }).waitFor(within);
    await app.page
      .getByRole('region', { name: 'Accounting' })
      .locator('button.fact', { hasText: 'Low stock' })
      .filter({ hasText: 'Sucre de canne' })
      .filter({ has: app.page.locator('.value', { hasText: /^1$/ }) })
      .waitFor(within);
    expect(await fact('Phone system', 'Not answered').textContent()).toBe('0');
    expect(await fact('Phone system', 'Talk time today').textContent()).toBe('83 h 21 min');
    await app.close();
  }, 60_000);
});

describe('presence', () => {
  it('cannot be changed without the action, but shows the state', async () => {
    const app = await home({ boot: homeBoot(['directory']), tables: busyDay() });
    const pill = app.page.getByRole('button', { name: 'Your status: Available' });
    await pill.waitFor();
    expect(await pill.isDisabled()).toBe(true);
    await app.close();
  });

  it('picks a state: the picker closes and one change is queued with its patch', async () => {
    const app = await home({ boot: homeBoot(['directory'], ['presence.set']), tables: busyDay() });
    const page = app.page;
    await page.getByRole('button', { name: 'Your status: Available' }).click();
    const picker = page.getByRole('menu');
    expect(await picker.getByRole('menuitemradio', { checked: true }).textContent()).toBe('Available');
    await picker.getByRole('menuitemradio', { name: 'Busy' }).click();
    await picker.waitFor({ state: 'detached' });
    const performs = await app.calls('perform');
    expect(performs.map((c) => c.args)).toEqual([
      {
        action: 'presence.set',
        body: { state: 'busy', message: 'At the desk' },
        label: 'Status: Busy',
        patches: [{ key: 'directory', row_id: '11', values: { presence_status: 'busy' } }],
        baseRows: []
      }
    ]);
    await app.close();
  });

  it('shows a refused change on the error line', async () => {
    const app = await home({ boot: homeBoot(['directory'], ['presence.set']), tables: busyDay(), errors: { perform: 'The server is read-only today.' } });
    await app.page.getByRole('button', { name: 'Your status: Available' }).click();
    await app.page.getByRole('menuitemradio', { name: 'Away' }).click();
    await app.page.locator('.home .err', { hasText: 'The server is read-only today.' }).waitFor();
    await app.close();
  });

  it('leaves out the status row and the dialer for a user without an extension', async () => {
    const boot = homeBoot(['directory', 'calls'], ['presence.set']);
    (boot.user as Record<string, unknown>).extension = '';
    const app = await home({ boot, tables: busyDay() });
    const card = app.page.getByRole('region', { name: 'Phone system' });
    await card.getByText('No extension on your account').waitFor();
    expect(await card.getByText('Your status').count()).toBe(0);
    expect(await card.getByRole('button', { name: 'Open dialer' }).count()).toBe(0);
    await app.close();
  });
});

describe('layout', () => {
  it.each([
    [1280, 1],
    [1600, 2]
  ])('at %d px the cards stand in %d column(s), an odd last card across', async (width, columns) => {
    const app = await home({ boot: homeBoot(ALL_TABLES), tables: busyDay() }, width);
    const page = app.page;
    await page.locator('.home section.section').nth(3).waitFor();
    const lefts = await page.locator('.home section.section').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
    expect(new Set(lefts).size).toBe(columns);
    const overflow = await page.locator('.home').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await app.close();
  });
});
