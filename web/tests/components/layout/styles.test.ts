// The stylesheet in the real page: the two token sets keyed on data-theme,
// the base rules that decide what can be selected and how a disabled button
// behaves, and the slip print rules.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage } from './app_page';

const LIGHT = {
  '--ink': '#0e1116',
  '--paper': '#f7f5f2',
  '--surface': '#fff',
  '--accent': '#c2703d',
  '--side': '#efebe5',
  '--side-hover': '#c2703d14',
  '--danger-wash': '#f8e3e1',
  '--radius': '10px'
};
const DARK = {
  '--ink': '#f2efea',
  '--paper': '#0e1116',
  '--surface': '#161a20',
  '--accent': '#e08b52',
  '--side': '#0b0d11',
  '--side-hover': '#ffffff0f',
  '--danger-wash': '#2e1a18',
  '--radius': '10px'
};

const h = new AppHarness();
let app: AppPage;
beforeAll(async () => {
  await h.start();
  app = await h.open({ boot: { tables: {}, user: { display_name: 'Ana' } } });
  await app.page.locator('nav[aria-label="Sections"]').waitFor();
});
afterAll(() => h.stop());

function tokens(theme: string | null) {
  return app.page.evaluate(
    ([t, names]) => {
      const root = document.documentElement;
      if (t === null) root.removeAttribute('data-theme');
      else root.setAttribute('data-theme', t);
      const cs = getComputedStyle(root);
      return {
        tokens: Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()])),
        scheme: cs.colorScheme,
        body: getComputedStyle(document.body).backgroundColor,
        side: getComputedStyle(document.querySelector('aside')!).backgroundColor
      };
    },
    [theme, Object.keys(LIGHT)] as const
  );
}

describe('themes', () => {
  it.each([null, 'light', 'Dark', 'dark ', 'blue', ''])('data-theme %j gives every light token', async (t) => {
    const got = await tokens(t);
    expect(got.tokens).toEqual(LIGHT);
    expect(got.scheme).toBe('light');
    expect(got.body).toBe('rgb(247, 245, 242)');
  });

  it('"dark" swaps every token and recolours the page and the sidebar at once', async () => {
    const got = await tokens('dark');
    expect(got.tokens).toEqual(DARK);
    expect(got.scheme).toBe('dark');
    expect(got.body).toBe('rgb(14, 17, 22)');
    expect(got.side).toBe('rgb(11, 13, 17)');
    await tokens('light');
  });
});

describe('base rules', () => {
  it('text is not selectable unless it is input or marked selectable', async () => {
    const got = await app.page.evaluate(() => {
      const make = (tag: string, cls = '') => {
        const el = document.createElement(tag);
        if (cls) el.className = cls;
        document.body.appendChild(el);
        return el;
      };
      const sel = (el: Element) => getComputedStyle(el).userSelect || (getComputedStyle(el) as any).webkitUserSelect;
      const card = make('div', 'card');
      const inSelectable = make('div', 'selectable').appendChild(document.createElement('span'));
      const input = make('input', 'input');
      const out = { card: sel(card), inner: sel(inSelectable), input: sel(input), body: sel(document.body) };
      for (const el of [card, inSelectable.parentElement!, input]) el.remove();
      return out;
    });
    expect(got).toEqual({ card: 'none', inner: 'text', input: 'text', body: 'none' });
  });

  it('a disabled button shows the normal cursor and does not move when pressed', async () => {
    await app.page.evaluate(() => {
      for (const [id, disabled] of [
        ['b-on', false],
        ['b-off', true]
      ] as const) {
        const b = document.createElement('button');
        b.id = id;
        b.className = 'btn';
        b.textContent = 'Press';
        b.disabled = disabled;
        b.style.cssText = 'position: fixed; top: 300px; left: ' + (disabled ? 700 : 500) + 'px; z-index: 9';
        document.body.appendChild(b);
      }
    });
    const pressed = async (id: string) => {
      const box = (await app.page.locator('#' + id).boundingBox())!;
      await app.page.mouse.move(box.x + 10, box.y + 10);
      await app.page.mouse.down();
      await app.page.waitForTimeout(120);
      const style = await app.page
        .locator('#' + id)
        .evaluate((el) => ({ transform: getComputedStyle(el).transform, cursor: getComputedStyle(el).cursor }));
      await app.page.mouse.up();
      return style;
    };
    expect(await pressed('b-on')).toEqual({ transform: 'matrix(1, 0, 0, 1, 0, 1)', cursor: 'pointer' });
    expect(await pressed('b-off')).toEqual({ transform: 'none', cursor: 'default' });
    await app.page.evaluate(() => document.querySelectorAll('#b-on, #b-off').forEach((b) => b.remove()));
  });
});

describe('slip printing', () => {
  afterEach(async () => {
    await app.page.emulateMedia({ media: 'screen' });
    await app.page.evaluate(() => document.getElementById('print-root')?.remove());
  });

  const shown = () =>
    app.page.evaluate(() =>
      Array.from(document.body.children)
        .filter((el) => el.tagName !== 'SCRIPT' && getComputedStyle(el).display !== 'none')
        .map((el) => el.id || el.tagName.toLowerCase())
    );

  it('on screen #print-root is hidden; on paper only it shows, black on white, 72 mm wide', async () => {
    await app.page.evaluate(() => {
      const root = document.createElement('div');
      root.id = 'print-root';
      root.className = 'slip';
      const line = document.createElement('div');
      line.className = 'r';
      line.textContent = 'Total 120.00';
      root.appendChild(line);
      document.body.appendChild(root);
    });
    expect(await shown()).not.toContain('print-root');
    await app.page.emulateMedia({ media: 'print' });
    expect(await shown()).toEqual(['print-root']);
    const look = await app.page.locator('#print-root').evaluate((el) => {
      const cs = getComputedStyle(el);
      return { color: cs.color, background: cs.backgroundColor, width: parseFloat(cs.width), font: cs.fontFamily };
    });
    expect(look).toMatchObject({ color: 'rgb(0, 0, 0)', background: 'rgb(255, 255, 255)', font: 'Consolas, monospace' });
    // 72 mm at 96 px to the inch
    expect(look.width).toBeCloseTo((72 / 25.4) * 96, 1);
  });

  it('without #print-root nothing of the interface reaches the paper', async () => {
    await app.page.emulateMedia({ media: 'print' });
    expect(await shown()).toEqual([]);
  });
});
