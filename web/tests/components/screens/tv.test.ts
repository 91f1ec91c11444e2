// The TV displays screen in the built page with a fake core: the grid as
// drawn, the fit rule on a move, the board dialogs, the fallbacks for an
// unknown theme or widget, and the offline state.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { board, element, tvBoot } from '../builders/tv';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function tv(setup: FakeSetup, width?: number): Promise<AppPage> {
  const app = await h.open({ boot: tvBoot(), ...setup }, { width });
  await app.page.locator('button[data-view="tv"]').click();
  await app.page.locator('.tv').waitFor();
  return app;
}

const performs = async (app: AppPage) => (await app.calls('perform')).map((c) => c.args as Record<string, any>);

describe('TV displays screen', () => {
  it('draws the chosen board with its widgets and empty cells, and moves only where the widget fits', async () => {
    const lobby = board({ name: 'Lobby', widgets: 2 });
    const rows = [lobby, board({ name: 'Bar', rows: 2, cols: 2, theme: 'neon' })];
    const els = [element(lobby.id, { type: 'weather', title: 'Lisboa', row: 0, col: 2, w: 2, h: 1 }), element(lobby.id, { row: 1, col: 0 })];
    const app = await tv({ tables: { tv_displays: rows, tv_elements: els } });
    const screen = app.page.locator('.tv');
    await screen.locator('.tile', { hasText: 'Lisboa' }).waitFor();
    expect(await screen.locator('.tile', { hasText: 'Lisboa' }).textContent()).toContain('Weather · 2×1');
    expect(await screen.getByRole('button', { name: /^Add a widget at/ }).count()).toBe(9);
    expect(await screen.locator('.link').textContent()).toBe('https://desk.test/tv/' + lobby.share_token);
    await app.page.screenshot({ path: '/tmp/i19_tv.png' });
    await screen.locator('.link').waitFor({ state: 'visible' });

    await screen.locator('.tile', { hasText: 'Lisboa' }).click();
    const panel = screen.getByRole('region', { name: 'Widget' });
    expect(await panel.getByRole('button', { name: 'Wider' }).isDisabled()).toBe(true);
    expect(await panel.getByRole('button', { name: 'Taller' }).isDisabled()).toBe(false);
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    await screen.getByRole('button', { name: 'Move here, row 2, column 4' }).click();
    await screen.getByRole('alert').getByText('It does not fit there — the widget is bigger than the free space.').waitFor();
    expect(await performs(app)).toEqual([]);
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    await screen.getByRole('button', { name: 'Move here, row 3, column 1' }).click();
    await app.page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'perform'));
    expect((await performs(app))[0]).toMatchObject({ action: 'widget.move', label: 'Lobby: move Weather', body: { id: els[0].id, row: 2, col: 0 } });
    await app.close();
  });

  it('refuses a three-letter password here and creates with four', async () => {
    const app = await tv({ tables: { tv_displays: [], tv_elements: [] } });
    const screen = app.page.locator('.tv');
    await screen.getByText('No boards yet. A board is a screen layout — make one, then open its link on the TV.').waitFor();
    await screen.getByRole('button', { name: 'New', exact: true }).click();
    const dlg = app.page.getByRole('dialog', { name: 'New TV board' });
    await dlg.getByLabel('Name').fill('Bar');
    await dlg.getByLabel('Access password (4+ characters)').fill('abc');
    await dlg.getByRole('button', { name: 'Create board' }).click();
    await dlg.getByText('The access password must be at least 4 characters.').waitFor();
    expect(await performs(app)).toEqual([]);
    await dlg.getByLabel('Access password (4+ characters)').fill('abcd');
    await dlg.getByRole('button', { name: 'Create board' }).click();
    await dlg.waitFor({ state: 'detached' });
    const sent = await performs(app);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ action: 'display.create', body: { name: 'Bar', password: 'abcd', rows: 3, cols: 4 } });
    await app.close();
  });

  it('shows an unknown theme in the fallback blue and an unknown widget by its key, in grey', async () => {
    const b = board({ name: 'Odd', theme: 'neon', widgets: 1 });
    const app = await tv({ tables: { tv_displays: [b], tv_elements: [element(b.id, { type: 'ticker', title: '' })] } });
    const screen = app.page.locator('.tv');
    const tile = screen.locator('.tile');
    await tile.waitFor();
    expect(await tile.locator('b').textContent()).toBe('ticker');
    expect(await screen.locator('.board').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(30, 60, 114)');
    expect(await tile.evaluate((el) => getComputedStyle(el).boxShadow)).toContain('rgb(108, 117, 125)');
    await app.close();
  });

  it('while offline keeps the boards and disables every change', async () => {
    const b = board({ name: 'Lobby', widgets: 1 });
    const app = await tv({ status: { state: 'offline' }, tables: { tv_displays: [b], tv_elements: [element(b.id)] } });
    const screen = app.page.locator('.tv');
    await screen.getByText('Not connected. Boards live on the server, so changes wait for the connection.').waitFor();
    for (const name of ['Name, password & grid', 'New link', 'Clear']) expect(await screen.getByRole('button', { name }).isDisabled(), name).toBe(true);
    expect(await screen.getByRole('button', { name: 'New', exact: true }).getAttribute('title')).toBe('Needs a connection');
    expect(await screen.getByRole('button', { name: /^Add a widget at/ }).first().isDisabled()).toBe(true);
    expect(await screen.getByRole('button', { name: 'Open on this PC' }).isDisabled()).toBe(false);
    await app.close();
  });

  it('keeps the text being typed in a widget\'s settings across a new answer, taking only the untouched fields from the server', async () => {
    const b = board({ name: 'Lobby', widgets: 1 });
    const weather = element(b.id, { type: 'weather', title: 'Weather', w: 1, h: 1, config_json: '{"title":"Weather"}' });
    const app = await tv({ tables: { tv_displays: [b], tv_elements: [weather] } });
    const screen = app.page.locator('.tv');
    await screen.locator('.tile', { hasText: 'Weather' }).click();
    const panel = screen.getByRole('region', { name: 'Widget' });
    await panel.getByLabel('City').fill('Porto');
    // Elsewhere the widget grows and gets a new heading; its city was never set there.
    await app.page.evaluate((id) => {
      const fake = (window as any).__fake;
      fake.state.tables.tv_elements = fake.state.tables.tv_elements.map((r: any) =>
        r.id === id ? { ...r, w: 2, title: 'Lobby weather', config_json: '{"title":"Lobby weather"}' } : r
      );
      fake.emit('tables-changed', ['tv_elements']);
    }, weather.id);
    await screen.locator('.tile', { hasText: 'Weather · 2×1' }).waitFor();
    await app.page.waitForFunction(() => (document.querySelector('.wp input[maxlength="60"]') as HTMLInputElement | null)?.value === 'Lobby weather');
    expect(await panel.getByLabel('City').inputValue()).toBe('Porto');
    await panel.getByRole('button', { name: 'Save widget' }).click();
    await app.page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'perform'));
    expect((await performs(app))[0]).toMatchObject({ action: 'widget.configure', body: { id: weather.id, config: { title: 'Lobby weather', city: 'Porto' } } });
    await app.close();
  });

  it('shows a user without the boards\' actions no control that would be refused', async () => {
    const b = board({ name: 'Lobby', widgets: 1 });
    const app = await tv({ boot: tvBoot({ actions: {} }), tables: { tv_displays: [b], tv_elements: [element(b.id)] } });
    const screen = app.page.locator('.tv');
    await screen.locator('.tile').click();
    const panel = screen.getByRole('region', { name: 'Widget' });
    await panel.waitFor();
    for (const name of ['Open on this PC', 'Copy screen link', 'Web editor']) expect(await screen.getByRole('button', { name, exact: true }).count(), name).toBe(1);
    for (const name of ['New', 'Name, password & grid', 'New link', 'Clear', 'Wider', 'Taller', 'Move', 'Remove', 'Save widget']) {
      expect(await screen.getByRole('button', { name, exact: true }).count(), name).toBe(0);
    }
    expect(await screen.getByRole('button', { name: /^Add a widget at/ }).count()).toBe(0);
    expect(await screen.getByRole('combobox', { name: 'Theme' }).count()).toBe(0);
    await app.close();
  });

  it.each([
    ['refused both ways', false, 'The screen link could not be copied. It is selected above: copy it from there.'],
    ['taken', true, 'Screen link copied.']
  ])('copying the screen link %s says so', async (_what, works, text) => {
    const b = board({ name: 'Lobby' });
    const app = await tv({ tables: { tv_displays: [b], tv_elements: [] } });
    const screen = app.page.locator('.tv');
    await screen.locator('.link').waitFor();
    await app.page.evaluate((ok) => {
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => (ok ? Promise.resolve() : Promise.reject(new Error('denied'))) }, configurable: true });
      document.execCommand = () => false;
    }, works);
    await screen.getByRole('button', { name: 'Copy screen link' }).click();
    await screen.getByText(text, { exact: true }).waitFor();
    const selected = await app.page.evaluate(() => String(window.getSelection()));
    expect(selected).toBe(works ? '' : 'https://desk.test/tv/' + b.share_token);
    await app.close();
  });

  it('opening the screen link on this PC says that it opened, or why not', async () => {
    const b = board({ name: 'Lobby' });
    const app = await tv({ tables: { tv_displays: [b], tv_elements: [] } });
    const screen = app.page.locator('.tv');
    await screen.getByRole('button', { name: 'Open on this PC' }).click();
    await screen.getByText('The screen link is open in your browser.').waitFor();
    expect((await app.calls('open_web')).map((c) => c.args)).toEqual([{ path: '/tv/' + b.share_token }]);
    await app.fail('open_web', 'No browser is set up on this PC.');
    await screen.getByRole('button', { name: 'Open on this PC' }).click();
    await screen.getByRole('alert').getByText('No browser is set up on this PC.').waitFor();
    expect(await screen.getByText('The screen link is open in your browser.').count()).toBe(0);
    await app.close();
  });
});
