// The Calls screen in the built page with rows from the fake core: a user
// without an extension, the report's days, a phone book and a history the
// query had to cut, times that move on at midnight.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { call, contact, phoneBoot } from '../builders/phone';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function calls(setup: FakeSetup, opts: { clock?: boolean } = {}): Promise<AppPage> {
  const app = await h.open({ boot: phoneBoot(), ...setup }, opts);
  await app.page.locator('button[data-view="calls"]').click();
  await app.page.locator('.lp.calls').waitFor();
  return app;
}

describe('Calls screen', () => {
  it('without an extension lists every call under each tab by both parties, with no call-back', async () => {
    const rows = [call({ from_uri: '204', to_uri: '211' }), call({ from_uri: '555', to_uri: '204', status_code: 486, reason_phrase: 'Busy Here' })];
    const app = await calls({ boot: phoneBoot({ user: { id: 11, display_name: 'Maria Costa' } }), tables: { calls: rows } });
    const screen = app.page.locator('.lp.calls');
    for (const tab of ['Received', 'Dialled']) {
      await screen.getByRole('button', { name: tab, exact: true }).click();
      await expect.poll(() => screen.locator('.lp-row').count()).toBe(2);
    }
    await screen.locator('.lp-row', { hasText: '204 → 211' }).waitFor();
    await screen.locator('.lp-row', { hasText: '555 → 204' }).getByText('Busy Here').waitFor();
    expect(await screen.getByRole('button', { name: 'Call back' }).count()).toBe(0);
    await app.close();
  });

  it('a call-back is offered but disabled while the phone is not ready', async () => {
    const app = await calls({ tables: { calls: [call({ from_uri: '555' })] } });
    const back = app.page.locator('.lp.calls').getByRole('button', { name: 'Call back' });
    expect(await back.isDisabled()).toBe(true);
    await app.close();
  });

  it('the report days cannot cross, and the report is asked for those days', async () => {
    const app = await calls({ tables: { calls: [] } });
    const screen = app.page.locator('.lp.calls');
    await screen.getByText('No calls.').waitFor();
    const first = screen.getByLabel('First day');
    const last = screen.getByLabel('Last day');
    await first.fill('2031-01-05');
    await last.fill('2031-01-20');
    expect(await first.getAttribute('max')).toBe('2031-01-20');
    expect(await last.getAttribute('min')).toBe('2031-01-05');
    await screen.getByRole('button', { name: /PDF/ }).first().click();
    await expect.poll(async () => (await app.calls('doc_save')).map((c) => c.args.params)).toEqual([{ date_from: '2031-01-05', date_to: '2031-01-20' }]);
    await app.close();
  });

  it('without the report document there is no report bar', async () => {
    const app = await calls({ boot: phoneBoot({ docs: {} }), tables: { calls: [] } });
    await app.page.locator('.lp.calls').getByText('No calls.').waitFor();
    expect(await app.page.getByText('Call report').count()).toBe(0);
    await app.close();
  });

  it('says so when the phone book is larger than the query serves', async () => {
    const many = Array.from({ length: 10_001 }, (_, i) => contact({ first_name: `P${i}`, phone: String(4_000_000 + i) }));
    const app = await calls({ tables: { calls: [call({ from_uri: '4000007' })], contacts: many } });
    const screen = app.page.locator('.lp.calls');
    await screen.getByText('Names come from the first 10,000 of 10,001 contacts', { exact: false }).waitFor();
    await screen.locator('.lp-row', { hasText: 'P7' }).waitFor();
    await app.close();
  });

  it('a history longer than the query serves says how much is shown', async () => {
    const many = Array.from({ length: 10_002 }, () => call());
    const app = await calls({ tables: { calls: many } });
    const screen = app.page.locator('.lp.calls');
    await expect.poll(() => screen.locator('h1 .count').textContent()).toBe('10002');
    await screen.getByText('Showing 10,000 of 10,002; narrow the search to see the rest.').waitFor();
    await app.close();
  });

  it("today's call reads as yesterday's once midnight has passed, with no change to the rows", async () => {
    const now = Math.floor(Date.now() / 1000);
    const app = await calls({ tables: { calls: [call({ start_time: now })] } }, { clock: true });
    const row = app.page.locator('.lp.calls .lp-row');
    await row.waitFor();
    expect(await row.textContent()).not.toContain('Yesterday');
    const tomorrow = await app.page.evaluate(() => {
      const d = new Date();
      return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 5).getTime();
    });
    await app.page.clock.setSystemTime(tomorrow);
    await app.page.clock.runFor(60_000);
    await row.getByText('Yesterday', { exact: false }).waitFor();
    await app.close();
  });
});
