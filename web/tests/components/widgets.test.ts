// The shared widgets in Chromium: the virtual list keeps only the rows near
// the visible part, and icons draw one stroked path at the size asked.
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
