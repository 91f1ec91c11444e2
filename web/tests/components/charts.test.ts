// The charts as Home draws them, in the built page at 900 px in both themes:
// tooltips from the mouse and from the keyboard, the scales, the empty texts,
// the smallest segments, and tooltips that stay readable and on screen.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { AppHarness, type AppPage } from './layout/app_page';
import { busyDay, colleague, homeBoot, payment } from './builders/home';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

const TABLES = Object.keys(busyDay());

async function home(dark: boolean, tables = busyDay()): Promise<AppPage> {
  const app = await h.open({ boot: homeBoot(TABLES), tables }, { width: 900, dark });
  await app.page.locator('.home section.section').nth(3).waitFor();
  return app;
}

/** The WCAG contrast of two computed rgb() colours. */
function contrast(a: string, b: string): number {
  const lum = (c: string) => {
    const [r, g, bl] = (c.match(/[\d.]+/g) ?? []).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// Read in one step in the page: the tooltip may be drawn anew between two
// steps, and a node already taken out has no computed style.
async function tipState(app: AppPage) {
  const read = await app.page.waitForFunction(() => {
    const el = document.querySelector('.hm-tip');
    if (!el?.isConnected) return null;
    const s = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    return { text: el.textContent, bg: s.backgroundColor, fg: s.color, left: r.left, right: r.right, top: r.top, width: innerWidth, align: el.className };
  });
  return (await read.jsonValue())!;
}

// Puts the pointer on the point `at` gives for `target` until the tooltip
// (with `tipClass`, when given) is up while the pointer is still over the
// target: Home's cards may still move as late rows come in, taking the
// target from under a pointer aimed a moment before.
async function hover(app: AppPage, target: Locator, at: (el: Element) => { x: number; y: number }, tipClass = '') {
  for (;;) {
    const p = await target.evaluate(at);
    await app.page.mouse.move(p.x, p.y);
    const outcome = await target.evaluate(
      (el, { x, y, tipClass }) =>
        new Promise<string>((resolve) => {
          const check = () => {
            const under = document.elementFromPoint(x, y);
            if (!under || !(el === under || el.contains(under))) return resolve('moved');
            const tip = document.querySelector('.hm-tip');
            if (tip && (!tipClass || tip.classList.contains(tipClass))) return resolve('shown');
            requestAnimationFrame(check);
          };
          check();
        }),
      { ...p, tipClass }
    );
    if (outcome === 'shown') return;
  }
}

describe.each([
  ['light', false],
  ['dark', true]
])('charts in the %s theme at 900 px', (_name, dark) => {
  it('a donut segment under the mouse is highlighted and its tooltip is readable and on screen', async () => {
    const app = await home(dark);
    const hotel = app.page.getByRole('region', { name: 'Hotel front desk' });
    const donut = hotel.getByRole('img', { name: 'occupied: Ready 1, Occupied 2, Dirty 1' });
    await donut.waitFor();
    // The middle of the segment's arc, on the band (its box's centre is the hole).
    await hover(app, donut.locator('circle.arc[data-key="occupied"]'), (el) => {
      const c = el as SVGCircleElement;
      const r = c.r.baseVal.value;
      const [dash] = (c.getAttribute('stroke-dasharray') ?? '').split(' ').map(Number);
      const start = -Number(c.getAttribute('stroke-dashoffset'));
      const angle = (start + dash / 2) / r;
      const box = c.ownerSVGElement!.getBoundingClientRect();
      const k = box.width / 100;
      return { x: box.left + (50 + r * Math.sin(angle)) * k, y: box.top + (50 - r * Math.cos(angle)) * k };
    });
    const tip = await tipState(app);
    expect(tip.text).toBe('Occupied  2 (50%)');
    expect(contrast(tip.bg, tip.fg)).toBeGreaterThan(7);
    expect(tip.left).toBeGreaterThanOrEqual(0);
    expect(tip.right).toBeLessThanOrEqual(tip.width);
    const opacities = await donut.locator('circle.arc').evaluateAll((els) => els.map((e) => e.getAttribute('opacity')));
    expect(opacities).toEqual(['0.35', '1', '0.35']);
    await app.page.mouse.move(1, 1);
    await app.page.locator('.hm-tip').waitFor({ state: 'detached' });
    await app.close();
  });

  it('moves the tooltip with the keyboard focus and scales the tallest column to the plot', async () => {
    const app = await home(dark);
    const arrivals = app.page.getByRole('img', { name: 'Rooms arriving over the next 7 days' });
    const today = arrivals.locator('.col').first();
    await today.focus();
    expect((await tipState(app)).text).toBe('Today: 2 rooms, 1 booking');
    // Layout sizes: the grow-in animation scales the drawn box for a moment.
    expect(await today.locator('.piece').evaluate((el) => (el as HTMLElement).offsetHeight)).toBe(68);
    expect(await arrivals.locator('.piece').count()).toBe(1);
    // Hour labels wider than their narrow columns stay centred under them.
    const orders = app.page.getByRole('img', { name: 'Orders opened per hour today' });
    const offsets = await orders.evaluate((chart) => {
      const cols = [...chart.querySelectorAll('.col')];
      const labels = [...chart.querySelectorAll('.label')];
      const mid = (r: DOMRect) => r.left + r.width / 2;
      return [6, 12, 18].map((h) => {
        const text = document.createRange();
        text.selectNodeContents(labels[h]);
        return Math.abs(mid(text.getBoundingClientRect()) - mid(cols[h].getBoundingClientRect()));
      });
    });
    for (const off of offsets) expect(off).toBeLessThan(1.5);
    await app.page.keyboard.press('ArrowRight');
    expect((await tipState(app)).text).toMatch(/^\w+: 0 rooms, 0 bookings$/);
    await app.page.keyboard.press('End');
    await app.page.waitForFunction(() =>
      document.activeElement?.matches('[aria-label="Rooms arriving over the next 7 days"] .col:nth-child(7)')
    );
    // Tab leaves the chart, and the tooltip with it.
    await app.page.keyboard.press('Tab');
    await app.page.locator('.hm-tip').waitFor({ state: 'detached' });
    expect(await arrivals.evaluate((el) => el.contains(document.activeElement))).toBe(false);
    await app.close();
  });

  it('makes each chart one stop of the Tab order, its parts stepped through with the arrows', async () => {
    const app = await home(dark);
    const stops = await app.page.locator('.home [role="img"]').evaluateAll((charts) =>
      charts.map((c) => [c.getAttribute('aria-label'), c.querySelectorAll('[tabindex="0"]').length])
    );
    expect(stops.length).toBeGreaterThanOrEqual(8);
    for (const [name, n] of stops) expect(n, String(name)).toBe(1);
    const donut = app.page.getByRole('img', { name: /^occupied: / });
    await donut.locator('circle.arc').first().focus();
    expect((await tipState(app)).text).toBe('Ready  1 (25%)');
    await app.page.keyboard.press('ArrowRight');
    expect((await tipState(app)).text).toBe('Occupied  2 (50%)');
    // The part left focused keeps the chart's Tab stop.
    expect(await donut.locator('circle.arc[tabindex="0"]').getAttribute('data-key')).toBe('occupied');
    await app.close();
  });

  it('shows the empty texts over flat plots, and an area chart\'s crosshair on the nearest point', async () => {
    const tables = { ...busyDay(), restaurant_orders: [], calls: [] };
    const app = await home(dark, tables);
    const page = app.page;
    await page.getByRole('img', { name: 'Orders opened per hour today' }).getByText('No orders yet today').waitFor();
    await page.getByRole('img', { name: 'Answered and unanswered calls per hour today' }).getByText('No calls yet today').waitFor();
    const area = page.getByRole('img', { name: 'Money received per day over the last 7 days' });
    const plot = area.locator('.plot');
    await plot.scrollIntoViewIfNeeded();
    await hover(app, plot, (el) => {
      const box = el.getBoundingClientRect();
      return { x: box.right - 3, y: box.top + box.height / 2 };
    });
    expect((await tipState(app)).text).toMatch(/^Today: €130\.50$/);
    expect((await tipState(app)).align).toContain('r');
    await area.locator('.cross').waitFor();
    await hover(app, plot, (el) => {
      const box = el.getBoundingClientRect();
      return { x: box.left + 2, y: box.top + box.height / 2 };
    }, 'l');
    expect((await tipState(app)).text).toMatch(/: €0\.00$/);
    await app.close();
  });

  it('keeps a tiny segment of a stacked bar at least 4 px wide, with its own tooltip', async () => {
    const tables = { ...busyDay(), acct_payments: [payment({ amount: 5000 }), payment({ method: 'bank_transfer', amount: 0.01 })] };
    const app = await home(dark, tables);
    const bar = app.page.getByRole('img', { name: 'Money received today by payment method: Cash 5000, Bank transfer 0.01' });
    const tiny = bar.locator('.seg[data-key="bank_transfer"]');
    expect(await tiny.evaluate((el) => (el as HTMLElement).offsetWidth)).toBeGreaterThanOrEqual(4);
    await tiny.hover();
    expect((await tipState(app)).text).toBe('Bank transfer  €0.01');
    // The fade is a short transition: wait for it to end.
    await app.page.waitForFunction(() => getComputedStyle(document.querySelector('.seg[data-key="cash"]')!).opacity === '0.4');
    await app.close();
  });

  it('draws an empty stacked bar on the track and lists every segment in its label', async () => {
    const tables = { ...busyDay(), restaurant_order_lines: [], directory: [colleague({ id: 11, presence_status: '' })] };
    const app = await home(dark, tables);
    const kitchen = app.page.getByRole('img', { name: 'Dishes by kitchen state: Not sent 0, Cooking 0, Ready to serve 0' });
    await kitchen.locator('.seg.none').waitFor();
    const colleagues = app.page.getByRole('img', { name: 'Colleagues by status: Offline 1' });
    expect(await colleagues.locator('.seg').count()).toBe(1);
    await app.close();
  });
});
