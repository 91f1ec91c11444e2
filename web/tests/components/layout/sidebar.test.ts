// The sidebar in the real page for the workspace shapes a hotel, a
// restaurant and a bare till site give, its badges, the sync line, the theme
// switch, and switching screens.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage } from './app_page';

const boot = (tables: string[], extra: Record<string, unknown> = {}) => ({
  user: { id: 7, display_name: 'Ana María Reyes', extension: '204' },
  business: { name: 'Hotel Mar' },
  domain: 'mar',
  tables: Object.fromEntries(tables.map((t) => [t, true])),
  actions: {},
  ...extra
});

const h = new AppHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function shell(setup: Parameters<AppHarness['open']>[0]): Promise<AppPage> {
  const app = await h.open(setup);
  await app.page.locator('nav[aria-label="Sections"]').waitFor();
  return app;
}

describe('sidebar by workspace shape', () => {
  it.each([
    {
      // The Front desk carries the wake-up calls and the tills as tabs.
      shape: 'hotel with wake-up calls and tills',
      tables: ['hotel_rooms', 'wakeup_calls', 'tills_shifts'],
      labels: ['Home', 'Front desk', 'Meetings', 'Changes', 'Settings']
    },
    {
      shape: 'restaurant with tills',
      tables: ['restaurant_orders', 'tills_shifts', 'acct_bills'],
      labels: ['Home', 'Restaurant', 'Accounting', 'Meetings', 'Changes', 'Settings']
    },
    {
      shape: 'tills only',
      tables: ['tills_shifts', 'directory', 'calls'],
      labels: ['Home', 'Tills', 'Calls', 'Meetings', 'Colleagues', 'Changes', 'Settings']
    }
  ])('$shape', async ({ tables, labels }) => {
    const app = await shell({ boot: boot(tables) });
    expect(await app.navLabels()).toEqual(labels);
    expect(app.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    await app.close();
  });

  it('with every section in a low window the sidebar scrolls and squeezes nothing', async () => {
    const every = ['hotel_rooms', 'restaurant_orders', 'acct_bills', 'stock_inventory', 'calls', 'voicemail', 'contacts', 'directory', 'recordings', 'extensions', 'tv_displays'];
    const app = await shell({ boot: boot(every) });
    await app.page.setViewportSize({ width: 900, height: 600 });
    const height = (name: string) => app.page.getByRole('button', { name, exact: true }).evaluate((b) => b.getBoundingClientRect().height);
    expect([await height('Phone'), await height('Home')]).toEqual([36, 36]);
    expect(await app.page.locator('.side .search').evaluate((b) => b.getBoundingClientRect().height)).toBe(34);
    expect(await app.page.locator('.side').evaluate((s) => s.scrollHeight > s.clientHeight)).toBe(true);
    await app.close();
  });

  it('a table the bootstrap lists as false is not present', async () => {
    const app = await shell({ boot: { ...boot([]), tables: { hotel_rooms: false, tills_shifts: 1 } } });
    expect(await app.navLabels()).toEqual(['Home', 'Tills', 'Meetings', 'Changes', 'Settings']);
    await app.close();
  });

  it('the escalated wake-up badge sits on Front desk in a hotel', async () => {
    const app = await shell({
      boot: boot(['hotel_rooms', 'wakeup_calls']),
      tables: {
        wakeup_calls: [
          { id: 1, status: 'escalated', acknowledged_at: null },
          { id: 2, status: 'escalated', acknowledged_at: null },
          { id: 3, status: 'escalated', acknowledged_at: '2026-01-01 07:00:00' },
          { id: 4, status: 'pending', acknowledged_at: null }
        ]
      }
    });
    const badge = app.page.locator('button[data-view="frontdesk"] .count');
    await expect.poll(() => badge.textContent()).toBe('2');
    expect(await badge.getAttribute('class')).toContain('bad');
    expect(await app.page.getByRole('button', { name: 'Front desk, 2 escalated wake-up calls', exact: true }).count()).toBe(1);
    await app.close();
  });

  it('the voicemail badge counts new messages and follows table changes', async () => {
    const app = await shell({
      boot: boot(['voicemail']),
      tables: { voicemail: [{ id: 1, is_new: 1 }, { id: 2, is_new: 0 }] }
    });
    const badge = app.page.locator('button[data-view="voicemail"] .count');
    await expect.poll(() => badge.textContent()).toBe('1');
    await app.page.evaluate(() => {
      (window as any).__fake.state.tables.voicemail.push({ id: 3, is_new: 1 });
    });
    // another table's change does not re-read it; its own does
    await app.emit('tables-changed', ['calls']);
    await app.page.waitForTimeout(100);
    expect(await badge.textContent()).toBe('1');
    await app.emit('tables-changed', ['voicemail']);
    await expect.poll(() => badge.textContent()).toBe('2');
    await app.close();
  });

  it.each([
    { pending: 3, attention: 0, text: '3', bad: false, name: 'Changes, 3 waiting to send' },
    { pending: 3, attention: 1, text: '1', bad: true, name: 'Changes, 1 needs attention' },
    { pending: 0, attention: 2, text: '2', bad: true, name: 'Changes, 2 need attention' },
    { pending: 0, attention: 0, text: null, bad: false, name: 'Changes' }
  ])('Changes badge for $pending pending, $attention refused', async ({ pending, attention, text, bad, name }) => {
    const app = await shell({ boot: boot([]), status: { pending, attention } });
    const badge = app.page.locator('button[data-view="changes"] .count');
    if (text === null) {
      expect(await badge.count()).toBe(0);
    } else {
      expect(await badge.textContent()).toBe(text);
      expect((await badge.getAttribute('class'))?.includes('bad')).toBe(bad);
    }
    // Screen readers hear what the number counts.
    expect(await app.page.getByRole('button', { name, exact: true }).getAttribute('data-view')).toBe('changes');
    await app.close();
  });
});

describe('sidebar foot and controls', () => {
  it('follows the status: label, tone and icon', async () => {
    const app = await shell({ boot: boot([]) });
    const sync = app.page.locator('.sync');
    expect(await sync.textContent()).toContain('Up to date');
    for (const [state, label] of [
      ['offline', 'Offline'],
      ['syncing', 'Syncing'],
      ['signed_out', 'Signed out']
    ]) {
      await app.emit('status', { state, message: 'm', server: '', last_sync: 0, pending: 0, attention: 0 });
      await expect.poll(() => sync.textContent()).toContain(label);
    }
    await app.emit('status', { state: 'paused', message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
    await expect.poll(() => sync.count()).toBe(0);
    await app.close();
  });

  it('shows the user card and the Lock button only with a PIN', async () => {
    const app = await shell({ boot: boot([]), pin: { set: true } });
    const user = app.page.locator('.user');
    expect(await user.locator('.avatar').textContent()).toBe('AM');
    expect(await user.locator('small').textContent()).toBe('Ext 204 · Hotel Mar');
    await app.page.getByRole('button', { name: 'Lock' }).click();
    await expect.poll(async () => (await app.calls('pin_lock')).length).toBe(1);
    await app.page.locator('[data-screen="lock"]').waitFor();
    // the shell beneath takes no input while locked
    expect(await app.page.locator('.shell').getAttribute('inert')).not.toBeNull();
    await app.close();

    const nopin = await shell({ boot: boot([], { business: null, user: { display_name: 'Bo', extension: null } }) });
    expect(await nopin.page.getByRole('button', { name: 'Lock' }).count()).toBe(0);
    expect(await nopin.page.locator('.user small').textContent()).toBe('Ext — · mar');
    await nopin.close();
  });

  it('a click on an entry switches the screen; the store survives', async () => {
    const app = await shell({ boot: boot(['hotel_rooms']), status: { pending: 2 } });
    await app.page.locator('button[data-view="frontdesk"]').click();
    await app.page.locator('.page[data-view="frontdesk"] h1', { hasText: 'Front desk' }).waitFor();
    expect(await app.page.locator('button[data-view="frontdesk"]').getAttribute('aria-current')).toBe('page');
    await app.page.locator('button[data-view="settings"]').click();
    await app.page.locator('.page[data-view="settings"] h1', { hasText: 'Settings' }).waitFor();
    expect(await app.page.locator('button[data-view="changes"] .count').textContent()).toBe('2');
    // the first reads ran once, not once per screen
    expect((await app.calls('get_bootstrap')).length).toBe(1);
    await app.close();
  });

  it('the theme switch cycles system, light, dark, stores each and recolours at once', async () => {
    const app = await shell({ boot: boot([]) });
    const sw = app.page.locator('.brand button');
    const read = () =>
      app.page.evaluate(() => ({
        attr: document.documentElement.getAttribute('data-theme'),
        stored: localStorage.getItem('dormelux.theme'),
        side: getComputedStyle(document.querySelector('aside')!).backgroundColor
      }));
    expect(await sw.getAttribute('title')).toBe('Theme: follows the system (click to change)');
    await sw.click();
    expect(await read()).toEqual({ attr: 'light', stored: 'light', side: 'rgb(239, 235, 229)' });
    expect(await sw.getAttribute('title')).toBe('Theme: light (click to change)');
    await sw.click();
    expect(await read()).toEqual({ attr: 'dark', stored: 'dark', side: 'rgb(11, 13, 17)' });
    await sw.click();
    expect(await read()).toEqual({ attr: 'light', stored: 'system', side: 'rgb(239, 235, 229)' });
    const themes = (await app.calls('shell:set_theme')).map((c) => c.args.theme);
    expect(themes.slice(-3)).toEqual(['light', 'dark', null]);
    await app.close();
  });

  it('a failed web-console link shows its text as its own title until the next click', async () => {
    const app = await shell({ boot: boot([], { expert_setup: { page: 'expert-setup', price: '€90' } }) });
    const consoleBtn = app.page.getByRole('button', { name: 'Web console', exact: true });
    expect(await consoleBtn.getAttribute('title')).toBe(
      'https://desk.test/login — full control and settings in your browser'
    );
    await app.fail('open_web', 'Sign in first, so Dormelux knows your server.');
    await consoleBtn.click();
    await expect.poll(() => consoleBtn.getAttribute('title')).toBe('Sign in first, so Dormelux knows your server.');
    const expert = app.page.getByRole('button', { name: 'Expert setup' });
    // The other link keeps its own title.
    expect(await expert.getAttribute('title')).toBe('Hire a certified person to set this up — €90, fixed');
    // Expert setup: the signed link first, then the plain page, then the error
    await app.fail('open_web_signed', 'no link from server');
    await expert.click();
    await expect.poll(async () => (await app.calls('open_web')).map((c) => c.args.path)).toEqual([
      '/login',
      '/expert-setup'
    ]);
    await expect.poll(() => expert.getAttribute('title')).toBe('Sign in first, so Dormelux knows your server.');
    // Opening the console now clears its own failure only.
    await app.fail('open_web', null);
    await consoleBtn.click();
    await expect.poll(() => consoleBtn.getAttribute('title')).toBe(
      'https://desk.test/login — full control and settings in your browser'
    );
    expect(await expert.getAttribute('title')).toBe('Sign in first, so Dormelux knows your server.');
    await app.close();
  });
});
