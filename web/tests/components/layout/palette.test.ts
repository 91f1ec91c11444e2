// The command palette in the real page: the shortcut, what an empty text
// offers (and that it asks the core for no colleagues), searching, keys,
// and closing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage } from './app_page';

const tables = ['hotel_rooms', 'hotel_reservations', 'directory'];
const directory = [
  { id: 1, display_name: 'Frona Pill', extension: '201', email: 'frona@mar.test', admin_status: 'active' },
  { id: 2, display_name: 'Fred Lowe', extension: '202', email: 'fred@mar.test', admin_status: 'active' },
  { id: 3, display_name: 'Frances Gone', extension: '203', email: 'fg@mar.test', admin_status: 'disabled' },
  { id: 4, display_name: 'Omar Said', extension: '204', email: 'front@mar.test', admin_status: 'active' },
  ...Array.from({ length: 12 }, (_, i) => ({
    id: 10 + i,
    display_name: `Ana ${i}`,
    extension: String(300 + i),
    email: `ana${i}@mar.test`,
    admin_status: 'active'
  }))
];

const h = new AppHarness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function open(extra: Record<string, unknown> = {}): Promise<AppPage> {
  const app = await h.open({
    boot: { tables: Object.fromEntries(tables.map((t) => [t, true])), user: { display_name: 'Ana' } },
    tables: { directory },
    ...extra
  });
  await app.page.locator('nav[aria-label="Sections"]').waitFor();
  return app;
}

const dialog = (app: AppPage) => app.page.getByRole('dialog', { name: 'Search pages and people' });
const results = (app: AppPage) =>
  app.page.locator('[role="option"]').evaluateAll((els) =>
    els.map((e) => `${e.querySelector('.kind')?.textContent}:${e.querySelector('.label')?.textContent}`)
  );

describe('command palette', () => {
  it.each(['Control+k', 'Control+K', 'Meta+k'])('%s opens and closes it', async (key) => {
    const app = await open();
    await app.page.keyboard.press(key);
    await dialog(app).waitFor();
    expect(await app.page.locator('.panel input').evaluate((el) => el === document.activeElement)).toBe(true);
    await app.page.keyboard.press(key);
    await dialog(app).waitFor({ state: 'detached' });
    await app.close();
  });

  it('an empty text lists every entry and asks for no colleagues', async () => {
    const app = await open();
    await app.page.getByRole('button', { name: /Search/ }).click();
    await dialog(app).waitFor();
    await app.page.waitForTimeout(150);
    expect(await results(app)).toEqual([
      'Go to:Home',
      'Go to:Front desk',
      'Go to:Meetings',
      'Go to:Colleagues',
      'Go to:Changes',
      'Go to:Settings',
      'Go to:Front desk · Rooms',
      'Go to:Front desk · Bookings',
      'Go to:Front desk · In house'
    ]);
    expect((await app.calls('query')).filter((c) => c.args.key === 'directory' && c.args.spec?.search)).toEqual([]);
    // typing blanks only is still nothing to look for
    await app.page.keyboard.type('   ');
    await app.page.waitForTimeout(150);
    expect((await app.calls('query')).filter((c) => c.args.key === 'directory' && c.args.spec?.search)).toEqual([]);
    await app.close();
  });

  it('a text keeps matching entries and adds up to 8 active colleagues', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.type('FRO');
    await expect
      .poll(() => results(app))
      .toEqual([
        'Go to:Front desk',
        'Go to:Front desk · Rooms',
        'Go to:Front desk · Bookings',
        'Go to:Front desk · In house',
        'Colleague:Frona Pill',
        'Colleague:Omar Said'
      ]);
    const last = (await app.calls('query')).filter((c) => c.args.key === 'directory' && c.args.spec?.search).at(-1)!;
    expect(last.args.spec).toEqual({
      where: [['admin_status', '=', 'active']],
      search: { text: 'FRO', cols: ['display_name', 'extension', 'email'] },
      limit: 8
    });
    expect(await app.page.locator('[role="option"]').nth(4).locator('.sub').textContent()).toBe('Ext 201');

    await app.page.keyboard.press('Control+a');
    await app.page.keyboard.type('ana');
    await expect.poll(async () => (await results(app)).filter((r) => r.startsWith('Colleague')).length).toBe(8);
    await app.close();
  });

  it('arrows move within the list, Enter runs and closes', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.type('front desk');
    await expect.poll(() => results(app)).toHaveLength(4);
    const selected = () => app.page.locator('[role="option"][aria-selected="true"] .label').textContent();
    await app.page.keyboard.press('ArrowUp');
    expect(await selected()).toBe('Front desk');
    for (let i = 0; i < 6; i++) await app.page.keyboard.press('ArrowDown');
    expect(await selected()).toBe('Front desk · In house');
    await app.page.keyboard.press('ArrowUp');
    expect(await selected()).toBe('Front desk · Bookings');
    // a new text puts the selection back on the first result
    await app.page.keyboard.type(' ');
    expect(await selected()).toBe('Front desk');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Enter');
    await dialog(app).waitFor({ state: 'detached' });
    await app.page.locator('.page[data-view="frontdesk"]').waitFor();
    await app.close();
  });

  it('a colleague result goes to Colleagues; a click runs a result', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.type('omar');
    await app.page.locator('[role="option"]', { hasText: 'Omar Said' }).click();
    await dialog(app).waitFor({ state: 'detached' });
    await app.page.locator('.page[data-view="directory"] h1', { hasText: 'Colleagues' }).waitFor();
    await app.close();
  });

  it('Escape and a click on the backdrop close it; a click inside does not', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.press('Escape');
    await dialog(app).waitFor({ state: 'detached' });

    await app.page.keyboard.press('Control+k');
    await app.page.locator('.panel .row').click();
    expect(await dialog(app).count()).toBe(1);
    await app.page.mouse.click(10, 790);
    await dialog(app).waitFor({ state: 'detached' });
    await app.close();
  });

  it('keys still work after a click inside the card took the focus off the input', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.type('front');
    await app.page.locator('.panel .row .kbd').click();
    await app.page.keyboard.press('ArrowDown');
    expect(await app.page.locator('[role="option"][aria-selected="true"] .label').textContent()).toBe(
      'Front desk · Rooms'
    );
    await app.page.keyboard.press('Escape');
    await dialog(app).waitFor({ state: 'detached' });
    await app.close();
  });

  it('there is no palette on the sign-in screen', async () => {
    const app = await h.open({ status: { state: 'signed_out' }, boot: null });
    await app.page.locator('[data-screen="signin"]').waitFor();
    await app.page.keyboard.press('Control+k');
    await app.page.waitForTimeout(100);
    expect(await dialog(app).count()).toBe(0);
    await app.close();
  });

  it('"No results" for a text nothing matches', async () => {
    const app = await open();
    await app.page.keyboard.press('Control+k');
    await app.page.keyboard.type('zzzz');
    await app.page.locator('.none', { hasText: 'No results' }).waitFor();
    await app.page.keyboard.press('Enter');
    expect(await dialog(app).count()).toBe(1);
    await app.close();
  });

  it('the shortcut does nothing while locked, and the lock closes an open palette', async () => {
    const app = await open({ pin: { set: true } });
    await app.page.keyboard.press('Control+k');
    await dialog(app).waitFor();
    await app.page.evaluate(() => {
      const f = (window as any).__fake;
      f.state.pin = { ...f.state.pin, locked: true };
      f.emit('lock', true);
    });
    await dialog(app).waitFor({ state: 'detached' });
    await app.page.keyboard.press('Control+k');
    await app.page.waitForTimeout(100);
    expect(await dialog(app).count()).toBe(0);
    await app.close();
  });
  it('announces the selected entry to assistive technology, and Escape gives the focus back', async () => {
    const app = await open();
    const search = app.page.getByRole('button', { name: /Search/ });
    await search.click();
    await dialog(app).waitFor();
    const box = app.page.getByRole('combobox', { name: 'Search pages and people' });
    const state = () =>
      box.evaluate((input) => {
        const active = document.getElementById(input.getAttribute('aria-activedescendant') ?? '');
        return {
          controls: document.getElementById(input.getAttribute('aria-controls') ?? '')?.getAttribute('role'),
          active: active?.querySelector('.label')?.textContent,
          selected: active?.getAttribute('aria-selected'),
          focused: input === document.activeElement
        };
      });
    expect(await state()).toEqual({ controls: 'listbox', active: 'Home', selected: 'true', focused: true });
    await app.page.keyboard.press('ArrowDown');
    await expect.poll(state).toEqual({ controls: 'listbox', active: 'Front desk', selected: 'true', focused: true });

    await app.page.keyboard.press('Escape');
    await dialog(app).waitFor({ state: 'detached' });
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    await app.close();
  });
});
