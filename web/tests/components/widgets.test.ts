// The shared widgets in Chromium: the virtual list keeps only the rows near
// the visible part, icons draw one stroked path at the size asked, names in
// every script a hotel meets have their glyphs, and dialogs hold focus and
// close only when the user means it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, type OpenPage } from './harness';

let browser: Browser;
let opened: OpenPage;
let page: Page;

beforeAll(async () => {
  browser = await launchBrowser();
  opened = await openPage(browser, { site: 'fixture' });
  page = opened.page;
  await page.waitForFunction(() => (window as any).__ready);
});
afterAll(async () => {
  await opened?.close();
  await browser?.close();
});

const mountWith = (props: Record<string, unknown>) => page.evaluate((p) => (window as any).__mount(p), props);
const rendered = () => page.$$eval('.row', (rows) => rows.map((r) => Number((r as HTMLElement).dataset.i)));
const scrollTo = async (top: number) => {
  await page.$eval('.vl', (el, t) => {
    el.scrollTop = t;
    el.dispatchEvent(new Event('scroll'));
  }, top);
  await page.evaluate(() => new Promise(requestAnimationFrame));
};

describe('VirtualList', () => {
  it('renders rows 0 to 20 of 10,000 at the top of a 600 px box', async () => {
    await mountWith({ widget: 'list', count: 10_000, rowHeight: 48 });
    const rows = await rendered();
    expect(rows[0]).toBe(0);
    expect(rows.at(-1)).toBe(20);
    expect(rows).toHaveLength(21);
  });

  it('renders rows 992 to 1,020 when scrolled to 48,000 px, in place', async () => {
    await mountWith({ widget: 'list', count: 10_000, rowHeight: 48 });
    await scrollTo(48_000);
    const rows = await rendered();
    expect([rows[0], rows.at(-1)]).toEqual([992, 1020]);
    // The row at the top of the box is row 1,000.
    const top = await page.evaluate(() => {
      const box = document.querySelector('.vl')!.getBoundingClientRect();
      return document.elementFromPoint(box.left + 5, box.top + 5)?.closest('.row')?.textContent;
    });
    expect(top).toBe('Row 1000');
  });

  it('scrolls the full height of every row', async () => {
    await mountWith({ widget: 'list', count: 1_000, rowHeight: 58 });
    const h = await page.$eval('.vl', (el) => el.scrollHeight);
    expect(h).toBe(58_000);
  });

  it('shows the empty content for an empty list, and an empty box without it', async () => {
    await mountWith({ widget: 'list', count: 0, withEmpty: true });
    expect(await page.textContent('.empty')).toBe('Nothing here yet.');
    expect(await page.$('.vl')).toBeNull();
    await mountWith({ widget: 'list', count: 0 });
    expect(await page.$('.vl')).not.toBeNull();
    expect(await rendered()).toEqual([]);
  });

  it.each([
    ['the row above it is removed', (rid: string) => (window as any).__listRemove(rid), 'r4', 4],
    ['a row is put on top', (rid: string) => (window as any).__listPrepend(rid), 'new', 6]
  ])('keeps the element of a playing row when %s', async (_change, change, arg, indexAfter) => {
    await mountWith({ widget: 'keyed', count: 30, rowHeight: 48 });
    // Mark the element of row 5 as a player would hold it.
    await page.$$eval('.row', (rows) => {
      const el = rows.find((r) => r.textContent === 'Row 5')!;
      (el as any).__playing = true;
    });
    await page.evaluate(change, arg);
    const after = await page.$$eval('.row', (rows) => {
      const el = rows.find((r) => r.textContent === 'Row 5')!;
      return { playing: (el as any).__playing === true, index: Number((el as HTMLElement).dataset.i), marked: rows.filter((r) => (r as any).__playing).length };
    });
    expect(after).toEqual({ playing: true, index: indexAfter, marked: 1 });
  });

  it('defaults to 48 px rows', async () => {
    await mountWith({ widget: 'list', count: 100 });
    const h = await page.$eval('.vl', (el) => el.scrollHeight);
    expect(h).toBe(4_800);
  });
});

describe('Icon', () => {
  it('draws one stroked path in the text colour, 18 px by default, never shrunk', async () => {
    await mountWith({ widget: 'icons', names: ['home', 'phone', 'gear'] });
    const icons = await page.$$eval('.icons svg', (svgs) =>
      svgs.map((s) => {
        const r = s.getBoundingClientRect();
        return {
          w: r.width, h: r.height, paths: s.querySelectorAll('path').length, viewBox: s.getAttribute('viewBox'),
          fill: s.getAttribute('fill'), stroke: s.getAttribute('stroke'), width: s.getAttribute('stroke-width'),
          cap: s.getAttribute('stroke-linecap'), join: s.getAttribute('stroke-linejoin'), hidden: s.getAttribute('aria-hidden'),
          drawn: (s.querySelector('path') as SVGPathElement | null)?.getTotalLength() ?? 0
        };
      })
    );
    for (const icon of icons) {
      expect(icon).toMatchObject({ w: 18, h: 18, paths: 1, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', width: '1.8', cap: 'round', join: 'round', hidden: 'true' });
      expect(icon.drawn).toBeGreaterThan(10);
    }
  });

  it('draws all 62 names with a visible path inside the box', async () => {
    const all = [
      'home', 'users', 'hash', 'inbox', 'search', 'wifi', 'wifiOff', 'refresh', 'alert', 'check', 'x', 'logout',
      'phone', 'mail', 'clock', 'lock', 'server', 'command', 'upload', 'play', 'voicemail', 'mic', 'micOff', 'pause',
      'grid', 'phoneIn', 'phoneOut', 'phoneMissed', 'hangup', 'bed', 'star', 'plus', 'trash', 'book', 'utensils',
      'disc', 'receipt', 'box', 'wallet', 'download', 'video', 'videoOff', 'maximize', 'minimize', 'sun', 'moon',
      'monitor', 'tv', 'alarm', 'printer', 'external', 'file', 'copy', 'link', 'edit', 'bell', 'chart', 'move',
      'calendar', 'arrowRight', 'globe', 'gear'
    ];
    await mountWith({ widget: 'icons', names: all, size: 24 });
    const boxes = await page.$$eval('.icons path', (paths) =>
      paths.map((p) => {
        const b = (p as SVGPathElement).getBBox();
        return [b.x, b.y, b.x + b.width, b.y + b.height, (p as SVGPathElement).getTotalLength()];
      })
    );
    expect(boxes).toHaveLength(62);
    boxes.forEach(([x0, y0, x1, y1, len], i) => {
      expect(len, all[i]).toBeGreaterThan(5);
      expect(Math.min(x0, y0), all[i]).toBeGreaterThanOrEqual(0);
      expect(Math.max(x1, y1), all[i]).toBeLessThanOrEqual(24);
    });
  });

  it('an unknown name draws an empty image of the given size', async () => {
    await mountWith({ widget: 'icons', names: ['nope'], size: 30 });
    const icon = await page.$eval('.icons svg', (s) => ({ w: s.getBoundingClientRect().width, h: s.getBoundingClientRect().height, paths: s.querySelectorAll('path').length }));
    expect(icon).toEqual({ w: 30, h: 30, paths: 0 });
  });
});

describe('dialogs', () => {
  // What holds focus: an element's id, else its role ("dialog"), else its tag.
  const focused = () =>
    page.evaluate(() => {
      const a = document.activeElement as HTMLElement | null;
      return a?.id || a?.getAttribute('role') || a?.tagName.toLowerCase() || '';
    });
  const dialogs = () => page.$$eval('[role="dialog"]', (list) => list.length);
  const screenEscapes = async () => Number(await page.textContent('#screen-escapes'));
  // Focus starts outside the dialog, on the button that opens it.
  const openFromOutside = async (dialog: string) => {
    await mountWith({ widget: 'dialog', dialog });
    await page.focus('#opener');
    await page.keyboard.press('Enter');
    expect(await dialogs()).toBe(1);
  };
  const press = async (keys: string[]) => {
    const seen: string[] = [];
    for (const key of keys) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    return seen;
  };

  it.each([
    ['fields', 'd-name'],
    ['autofocus', 'd-kind'],
    ['buttons', 'dialog']
  ])('a %s dialog takes focus on %s; Escape closes it and gives focus back', async (dialog, first) => {
    await openFromOutside(dialog);
    expect(await focused()).toBe(first);
    await page.keyboard.press('Escape');
    expect(await dialogs()).toBe(0);
    expect(await focused()).toBe('opener');
    expect(await screenEscapes()).toBe(0);
  });

  it.each([
    ['fields', ['Tab', 'Tab', 'Tab', 'Tab'], ['d-kind', 'd-save', 'd-help', 'd-name']],
    ['fields', ['Shift+Tab', 'Shift+Tab', 'Shift+Tab'], ['d-help', 'd-save', 'd-kind']],
    ['buttons', ['Tab', 'Tab', 'Tab'], ['d-a', 'd-b', 'd-a']],
    ['buttons', ['Shift+Tab', 'Shift+Tab'], ['d-b', 'd-a']]
  ])('Tab stays inside a %s dialog: %j reaches %j', async (dialog, keys, expected) => {
    await openFromOutside(dialog);
    expect(await press(keys)).toEqual(expected);
    expect(await dialogs()).toBe(1);
  });

  it.each([
    ['a button', () => page.focus('#d-help')],
    ['a list', () => page.focus('#d-kind')],
    ['its heading, clicked', () => page.click('#d-title')]
  ])('Escape from %s inside closes the dialog and only the dialog', async (_where, moveFocus) => {
    await openFromOutside('fields');
    await moveFocus();
    expect(await focused()).not.toBe('opener');
    await page.keyboard.press('Escape');
    expect(await dialogs()).toBe(0);
    expect(await focused()).toBe('opener');
    expect(await screenEscapes()).toBe(0);
  });

  it('Escape closes the topmost of two dialogs, and focus goes back a step at a time', async () => {
    await openFromOutside('nested');
    await page.focus('#d-more');
    await page.keyboard.press('Enter');
    expect(await dialogs()).toBe(2);
    expect(await focused()).toBe('i-note');
    expect(await press(['Tab', 'Tab'])).toEqual(['i-ok', 'i-note']);
    await page.keyboard.press('Escape');
    expect(await dialogs()).toBe(1);
    expect(await focused()).toBe('d-more');
    await page.keyboard.press('Escape');
    expect(await dialogs()).toBe(0);
    expect(await focused()).toBe('opener');
    expect(await screenEscapes()).toBe(0);
  });

  it.each(['fields', 'accounting'])('the layer of a %s dialog closes it only on a click that begins and ends on it', async (dialog) => {
    await openFromOutside(dialog);
    await page.fill('#d-name', 'Ana Ferreira');
    const field = (await page.$('#d-name'))!;
    const box = (await field.boundingBox())!;
    const inField = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const onLayer = { x: 4, y: 4 };
    expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.getAttribute('role'), onLayer)).toBe('presentation');
    const drag = async (from: { x: number; y: number }, to: { x: number; y: number }) => {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y);
      await page.mouse.up();
    };
    // Selecting the typed text and letting go over the layer.
    await drag(inField, onLayer);
    expect(await dialogs()).toBe(1);
    expect(await page.inputValue('#d-name')).toBe('Ana Ferreira');
    // Pressing on the layer and letting go over the dialog; focus stays inside.
    await drag(onLayer, inField);
    expect(await dialogs()).toBe(1);
    expect(await focused()).toBe('d-name');
    await page.mouse.click(onLayer.x, onLayer.y);
    expect(await dialogs()).toBe(0);
  });
});

describe('names in every script', () => {
  const NAMES: [string, string][] = [
    ['Latin', 'José Müller-Łukasiewicz'],
    ['Greek', 'Γιώργος Παπαδόπουλος'],
    ['Cyrillic', 'Анна Иванова'],
    ['Arabic', 'محمد عبد الله'],
    ['Hebrew', 'דוד כהן'],
    ['Devanagari', 'अनन्या शर्मा'],
    ['Bengali', 'সৌমিত্র চট্টোপাধ্যায়'],
    ['Gurmukhi', 'ਗੁਰਪ੍ਰੀਤ ਸਿੰਘ'],
    ['Gujarati', 'હેમંત પટેલ'],
    ['Tamil', 'தமிழ்செல்வி'],
    ['Telugu', 'వెంకటేశ్వర రావు'],
    ['Kannada', 'ಕೃಷ್ಣ ಮೂರ್ತಿ'],
    ['Malayalam', 'അനിൽ കുമാർ'],
    ['Thai', 'สมชาย ใจดี'],
    ['Chinese', '王秀英'],
    ['Japanese', '山田 さくら'],
    ['Korean', '김민준']
  ];
  // No font has a glyph for the last code point of the last private plane:
  // what the browser draws for it is the box of a missing glyph.
  const BOX = '\u{10FFFD}';

  /** Per shown name, the characters that draw as that box in the list's own font. */
  const missingGlyphs = () =>
    page.$$eval(
      '.names li',
      (items, box) => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 96;
        const g = canvas.getContext('2d', { willReadFrequently: true })!;
        const draw = (ch: string, family: string) => {
          g.clearRect(0, 0, 96, 96);
          g.font = `40px ${family}`;
          g.textBaseline = 'middle';
          g.fillText(ch, 24, 48);
          return g.getImageData(0, 0, 96, 96).data;
        };
        const same = (a: Uint8ClampedArray, b: Uint8ClampedArray) => a.every((v, i) => v === b[i]);
        return items.map((li) => {
          const family = getComputedStyle(li).fontFamily;
          const boxDrawn = draw(box, family);
          // Blanks and invisible format characters draw nothing by design.
          const chars = [...(li.textContent ?? '')].filter((ch) => ch.trim() !== '' && !/\p{Cf}/u.test(ch));
          return chars.filter((ch) => same(draw(ch, family), boxDrawn)).join('');
        });
      },
      BOX
    );

  it('shows one name in each script without a missing glyph', async () => {
    await mountWith({ widget: 'names', names: NAMES.map(([, name]) => name) });
    const missing = await missingGlyphs();
    const boxes = Object.fromEntries(NAMES.map(([script], i) => [script, missing[i]]).filter(([, m]) => m));
    expect(boxes).toEqual({});
  });

  it('the check sees a box where no font has the glyph', async () => {
    await mountWith({ widget: 'names', names: ['Ana \uE000\uE001'] });
    expect(await missingGlyphs()).toEqual(['\uE000\uE001']);
  });
});
