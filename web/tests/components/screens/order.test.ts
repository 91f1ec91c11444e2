// The order screen and its settlement dialog in the built page, with rows
// from the fake core: the states that are hard to reach for real (a second
// click on Print bill while the first waits, a non-manager's discount, an
// all-complimentary bill, a narrow window, offline, actions the bootstrap
// does not permit).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { bill, dish, line, order, outlet, restaurantVocab, table } from '../builders/order';

const T2 = table('T2');
const boot = (vocab: Record<string, unknown> = {}) => ({
  user: { id: 11, display_name: 'Maria Costa' },
  tables: { restaurant_orders: true },
  actions: { 'order.add_lines': true, 'order.update_line': true, 'order.send': true, 'order.discount': true, 'bill.print': true, 'bill.settle': true },
  locale: { currency: 'EUR' },
  vocab: { restaurant: restaurantVocab(vocab) }
});

function tables(over: Partial<Record<string, Record<string, unknown>[]>> = {}): Record<string, Record<string, unknown>[]> {
  return {
    restaurant_orders: [order({ table_id: T2.id })],
    restaurant_outlets: [outlet()],
    restaurant_tables: [T2, table('T3')],
    restaurant_order_lines: [line('Grilled sea bass', 24)],
    restaurant_menu: [dish('Beef burger', 17, { modifier_groups: '81' }), dish('Tomato soup', 7.5, { section: 'Starters' })],
    restaurant_modifier_groups: [{ _rid: '81', id: 81, name: 'Cooking', min_choose: 1, max_choose: 1, sort_order: 1, is_active: 1 }],
    restaurant_modifiers: [{ _rid: '86', id: 86, group_id: 81, name: 'Medium', price: 0, sort_order: 1, is_active: 1 }],
    restaurant_bills: [],
    restaurant_kots: [],
    ...over
  } as Record<string, Record<string, unknown>[]>;
}

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function openOrder(setup: FakeSetup, opts: { width?: number } = {}): Promise<AppPage> {
  const app = await h.open({ boot: boot(), tables: tables(), ...setup }, opts);
  await app.page.locator('aside.side').waitFor();
  await app.page.evaluate(() => (window as any).__dormeluxOpenOrder('1100'));
  await app.page.locator('[data-screen=order] .dish').first().waitFor();
  return app;
}

const performs = async (app: AppPage, action: string) => (await app.calls('perform')).filter((c) => c.args.action === action);

describe('Order screen', () => {
  it('prints the bill again when Print bill is clicked again while the first waits', async () => {
    const app = await openOrder({});
    const ticket = app.page.getByRole('region', { name: 'Ticket' });
    const print = ticket.getByRole('button', { name: 'Print bill' });
    await print.click();
    await expect.poll(async () => (await performs(app, 'bill.print')).length).toBe(1);
    expect(await print.isDisabled()).toBe(false);
    await print.click();
    await expect.poll(async () => (await performs(app, 'bill.print')).length).toBe(2);
    await expect.poll(async () => (await app.calls('print_page')).length, { timeout: 15_000 }).toBe(2);
    await app.close();
  });

  it.each([
    ['without the cooking', [], []],
    ['with the cooking', ['Medium'], [86]]
  ])('shows the cooking asked for and adds the burger %s', async (_name, picks, ids) => {
    const app = await openOrder({});
    await app.page.locator('.dish', { hasText: 'Beef burger' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Beef burger' });
    await dialog.getByText('Cooking · choose 1').waitFor();
    const add = dialog.getByRole('button', { name: 'Add', exact: true });
    expect(await add.isDisabled()).toBe(false);
    for (const p of picks) await dialog.getByRole('button', { name: p }).click();
    await add.click();
    await expect.poll(async () => (await performs(app, 'order.add_lines')).map((c) => c.args.body.lines[0].modifier_ids)).toEqual([ids]);
    await app.close();
  });

  it('shows only the buttons whose actions the bootstrap permits', async () => {
    const app = await openOrder({ boot: { ...boot(), actions: { 'order.add_lines': true, 'bill.settle': true } } });
    const ticket = app.page.getByRole('region', { name: 'Ticket' });
    await ticket.getByRole('button', { name: 'Pay', exact: true }).waitFor();
    expect(await ticket.getByRole('button', { name: 'Print bill' }).count()).toBe(0);
    expect(await ticket.getByRole('button', { name: /^(Sent|Send)/ }).count()).toBe(0);
    await ticket.getByRole('button', { name: 'More' }).click();
    expect(await ticket.getByRole('menuitem').allInnerTexts()).toEqual(['Reprint slip']);
    await app.close();
  });

  it.each([
    ['10 % within the limit', '10', ''],
    ['10.5 % above it', '10.5', 'Above 10% needs a manager.']
  ])('a non-manager’s discount of %s', async (_name, pct, text) => {
    const app = await openOrder({ boot: boot({ is_manager: false }) });
    const ticket = app.page.getByRole('region', { name: 'Ticket' });
    await ticket.getByRole('button', { name: 'More' }).click();
    await ticket.getByRole('menuitem', { name: 'Discount…' }).click();
    await ticket.getByLabel('Discount %').fill(pct);
    await ticket.getByLabel('Reason').selectOption('regular');
    await ticket.getByRole('button', { name: 'Apply' }).click();
    if (text) {
      await ticket.getByRole('alert').getByText(text).waitFor();
      expect(await performs(app, 'order.discount')).toEqual([]);
    } else {
      await expect.poll(async () => (await performs(app, 'order.discount')).map((c) => c.args.body.pct)).toEqual([10]);
    }
    await app.close();
  });

  it('refuses to take a payment for a bill whose dishes are all complimentary', async () => {
    const app = await openOrder({ tables: tables({ restaurant_order_lines: [line('Grilled sea bass', 24, { is_comp: 1 })] }) });
    await app.page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Settle Table T2' });
    expect(await dialog.getByLabel('Amount 1').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Take payment' }).click();
    await dialog.getByRole('alert').getByText('Enter what was paid.').waitFor();
    expect(await performs(app, 'bill.settle')).toEqual([]);
    await dialog.getByRole('button', { name: 'House' }).click();
    await dialog.getByRole('button', { name: 'Settle' }).click();
    await expect.poll(async () => (await performs(app, 'bill.settle')).map((c) => [c.args.body.kind, c.args.body.tenders])).toEqual([['house', []]]);
    await app.close();
  });

  it('offline, settles against the estimate and says the server adds the tax', async () => {
    const app = await openOrder({ status: { state: 'offline' }, tables: tables({ restaurant_bills: [bill({ status: 'draft', number: null })] }) });
    await app.page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Settle Table T2' });
    await dialog.getByText('Estimate before tax').waitFor();
    await dialog.locator('.due').getByText('tax still to come').waitFor();
    await dialog.getByText('Not connected: the server adds tax and gives the bill number when the connection returns.').waitFor();
    await dialog.getByLabel('Amount 1').fill('30');
    await dialog.getByText('Change to return').waitFor();
    await dialog.getByRole('checkbox', { name: 'Print receipt' }).uncheck();
    await dialog.getByRole('button', { name: 'Take payment' }).click();
    // Sent as taken: the server adds the tax and gives back what is over.
    await expect.poll(async () => (await performs(app, 'bill.settle')).map((c) => c.args.body.tenders)).toEqual([[{ method: 'cash', amount: 30, reference: null }]]);
    expect(await performs(app, 'bill.print')).toEqual([]);
    await app.close();
  });

  it('keeps the ticket and its buttons in a narrow window', async () => {
    const app = await openOrder({ tables: tables({ restaurant_order_lines: [line('Tomato soup', 7.5, { status: 'new' })] }) }, { width: 900 });
    const ticket = app.page.getByRole('region', { name: 'Ticket' });
    const send = ticket.getByRole('button', { name: 'Send 1 to kitchen' });
    await send.waitFor();
    const box = await send.boundingBox();
    expect(box && box.x + box.width).toBeLessThanOrEqual(900);
    const pay = ticket.getByRole('button', { name: 'Pay', exact: true });
    const [payBox, ticketBox] = [await pay.boundingBox(), await ticket.boundingBox()];
    expect(payBox!.x + payBox!.width).toBeLessThanOrEqual(ticketBox!.x + ticketBox!.width);
    expect(await pay.isDisabled()).toBe(true);
    expect(await pay.getAttribute('title')).toBe('Send everything to the kitchen first');
    await app.close();
  });
});
