// The page's first paint already has the theme: the pre-paint script sets
// data-theme from the stored choice, or from the system's scheme, before the
// body exists, so a dark desk never flashes white at start.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openPage } from './harness';

// Records, in order, every data-theme change and the moment the body is
// inserted, and what the first animation frame (just before the first
// paint) sees.
const WATCH = `(() => {
  const seen = { log: [], firstFrame: undefined, firstBg: undefined };
  window.__seen = seen;
  const root = document.documentElement;
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes' && r.attributeName === 'data-theme') seen.log.push(['theme', r.target.getAttribute('data-theme')]);
      if (r.type === 'childList') for (const n of r.addedNodes) if (n.nodeName === 'BODY') seen.log.push(['body']);
    }
  }).observe(document, { attributes: true, attributeFilter: ['data-theme'], childList: true, subtree: true });
  requestAnimationFrame(() => {
    seen.firstFrame = document.documentElement.getAttribute('data-theme');
    seen.firstBg = getComputedStyle(document.body || root).backgroundColor;
  });
})();`;

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

type Seen = { log: [string, string?][]; firstFrame: string | null; firstBg: string };

async function firstPaint(stored: string | null | 'throws', scheme: 'light' | 'dark') {
  const opened = await openPage(browser, {
    colorScheme: scheme,
    storage: stored === 'throws' ? 'throws' : stored === null ? undefined : { 'dormelux.theme': stored },
    initScripts: [WATCH]
  });
  try {
    const { page } = opened;
    await page.waitForFunction(() => (window as any).__seen.firstFrame !== undefined);
    // Let the app start and apply its own theme store.
    await page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'pin_status'));
    await page.waitForTimeout(100);
    const seen: Seen = await page.evaluate(() => (window as any).__seen);
    const final = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      bg: getComputedStyle(document.body).backgroundColor
    }));
    return { seen, final, errors: opened.errors };
  } finally {
    await opened.close();
  }
}

function themeWhenBodyArrived(seen: Seen): string | null {
  let theme: string | null = null;
  for (const entry of seen.log) {
    if (entry[0] === 'body') return theme;
    theme = entry[1] ?? null;
  }
  throw new Error('the body never arrived');
}

describe('pre-paint theme', () => {
  it.each([
    // stored value, system scheme, theme of the first paint
    [null, 'light', 'light'],
    [null, 'dark', 'dark'],
    ['light', 'light', 'light'],
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['dark', 'dark', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'dark', 'dark'],
    ['Dark', 'light', 'light'],
    ['', 'dark', 'dark'],
    ['sepia', 'dark', 'dark']
  ] as const)('stored %j with a %s system paints %s first, and never changes', async (stored, scheme, expected) => {
    const { seen, final, errors } = await firstPaint(stored, scheme);
    expect(themeWhenBodyArrived(seen)).toBe(expected);
    expect(seen.firstFrame).toBe(expected);
    // Every later write (the theme store's first apply) keeps the same value.
    expect(seen.log.filter((e) => e[0] === 'theme').map((e) => e[1])).toEqual(
      expect.arrayContaining([expected])
    );
    expect(new Set(seen.log.filter((e) => e[0] === 'theme').map((e) => e[1]))).toEqual(new Set([expected]));
    expect(final.theme).toBe(expected);
    expect(seen.firstBg).toBe(final.bg);
    expect(errors).toEqual([]);
  });

  it('dark and light first paints differ in colour', async () => {
    const dark = await firstPaint('dark', 'light');
    const light = await firstPaint('light', 'dark');
    expect(dark.seen.firstBg).not.toBe(light.seen.firstBg);
  });

  it.each(['light', 'dark'] as const)(
    'with storage unavailable and a %s system the page still starts, light tokens first',
    async (scheme) => {
      const { seen, final, errors } = await firstPaint('throws', scheme);
      // The pre-paint script could not read the choice, so it set nothing.
      expect(themeWhenBodyArrived(seen)).toBeNull();
      // Whether the first frame comes before the app's own theme store runs
      // depends on the machine's load; when it does, it shows the light tokens.
      if (seen.firstFrame === null) {
        const light = await firstPaint('light', scheme);
        expect(seen.firstBg).toBe(light.seen.firstBg);
      }
      // The theme store then follows the system.
      expect(final.theme).toBe(scheme);
      expect(errors).toEqual([]);
    }
  );
});
