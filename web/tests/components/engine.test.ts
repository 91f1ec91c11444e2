// The program's web view is Chromium 102. Debian's Chromium that runs the
// component tests is newer, so what 102 lacks would pass unnoticed there:
// the built page is scanned for it here instead. Also the page's shape that
// the shell relies on: the pre-paint script first, then the bridge script,
// then the app; and no fetch() of its own scheme, which the shell refuses.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import type { Browser } from 'playwright-core';
import { builtPage, launchBrowser, openPage } from './harness';

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

// [what, pattern, first Chromium version that has it]
const SCRIPT_APIS: [string, RegExp, number][] = [
  ['Array toSorted', /\.toSorted\(/, 110],
  ['Array toReversed', /\.toReversed\(/, 110],
  ['Array toSpliced', /\.toSpliced\(/, 110],
  ['Object.groupBy', /\bObject\.groupBy\b/, 117],
  ['Map.groupBy', /\bMap\.groupBy\b/, 117],
  ['Promise.withResolvers', /\bPromise\.withResolvers\b/, 119],
  ['Promise.try', /\bPromise\.try\b/, 128],
  ['Array.fromAsync', /\bArray\.fromAsync\b/, 121],
  ['String isWellFormed', /\.(?:is|to)WellFormed\(/, 111],
  ['AbortSignal.timeout', /\bAbortSignal\.timeout\b/, 103],
  ['AbortSignal.any', /\bAbortSignal\.any\b/, 116],
  ['URL.canParse', /\bURL\.canParse\b/, 120],
  ['URL.parse', /\bURL\.parse\(/, 126],
  ['Set methods', /\.(?:symmetricDifference|isSubsetOf|isSupersetOf|isDisjointFrom)\(/, 122],
  ['RegExp.escape', /\bRegExp\.escape\b/, 136]
];

const STYLE_FEATURES: [string, RegExp, number][] = [
  [':has()', /:has\(/, 105],
  ['container queries', /@container\b/, 105],
  ['color-mix()', /color-mix\(/, 111],
  ['light-dark()', /light-dark\(/, 123],
  ['dynamic viewport units', /\d(?:dvh|svh|lvh|dvw|svw|lvw)\b/, 108],
  ['text-wrap', /text-wrap\s*:/, 114],
  ['@starting-style', /@starting-style\b/, 117],
  ['@scope', /@scope\b/, 118]
];

let root: string;
beforeAll(async () => {
  root = await builtPage();
});

describe('the built page on Chromium 102', () => {
  it('uses no script API newer than the engine', () => {
    const found: string[] = [];
    for (const f of files(root).filter((f) => /\.(js|html)$/.test(f))) {
      const text = readFileSync(f, 'utf8');
      for (const [what, re, since] of SCRIPT_APIS) if (re.test(text)) found.push(`${relative(root, f)}: ${what} (${since})`);
    }
    expect(found).toEqual([]);
  });

  it('uses no style feature newer than the engine', () => {
    const found: string[] = [];
    for (const f of files(root).filter((f) => /\.(css|html)$/.test(f))) {
      const text = readFileSync(f, 'utf8');
      for (const [what, re, since] of STYLE_FEATURES) if (re.test(text)) found.push(`${relative(root, f)}: ${what} (${since})`);
    }
    expect(found).toEqual([]);
  });

  it('keeps its output below what the shell embeds: no source maps, no server parts', () => {
    const names = files(root).map((f) => relative(root, f));
    expect(names).toContain('index.html');
    expect(names.filter((n) => n.endsWith('.map'))).toEqual([]);
    expect(names).toContain('favicon.png');
    expect(names).toContain('_app/version.json');
    expect(names.filter((n) => !['index.html', 'favicon.png'].includes(n) && !n.startsWith('_app/'))).toEqual([]);
  });
});

describe('the page shell', () => {
  it('runs the pre-paint script first, then the bridge script, before any module', () => {
    const html = readFileSync(join(root, 'index.html'), 'utf8');
    const head = html.slice(0, html.indexOf('</head>'));
    const scripts = [...head.matchAll(/<script\b([^>]*)>/g)].map((m) => m[1].trim());
    expect(scripts[0]).toBe('');
    expect(head.slice(head.indexOf('<script>'))).toMatch(/^<script>\s*try \{[\s\S]*?dormelux\.theme[\s\S]*?<\/script>/);
    expect(scripts[1]).toBe('src="/__dormelux/bridge.js"');
    expect(html.indexOf('/__dormelux/bridge.js')).toBeLessThan(html.indexOf('modulepreload'));
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<title>Dormelux<\/title>/);
    expect(html).toMatch(/<div style="display: contents">\s*<script>/);
  });

  it('carries a 128 x 128 grey-with-alpha favicon and the build stamp', () => {
    const png = readFileSync(join(root, 'favicon.png'));
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([128, 128, 8, 4]);
    expect(JSON.parse(readFileSync(join(root, '_app', 'version.json'), 'utf8'))).toEqual({ version: '0.7.3' });
  });

  it('names only files that are in the build', () => {
    const html = readFileSync(join(root, 'index.html'), 'utf8');
    const named = [...html.matchAll(/["'](\/_app\/[^"']+)["']/g)].map((m) => m[1]);
    expect(named.length).toBeGreaterThan(0);
    const have = new Set(files(root).map((f) => '/' + relative(root, f)));
    for (const path of named) expect(have, path).toContain(path);
  });
});

describe('the page at run time', () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });

  it('starts through the bridge and never fetches anything', async () => {
    const opened = await openPage(browser, {
      initScripts: [
        `window.__fetches = []; const f = window.fetch; window.fetch = function (u, o) { window.__fetches.push(String(u)); return f.call(this, u, o); };`
      ]
    });
    try {
      const { page } = opened;
      await page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'pin_status'));
      await page.waitForTimeout(200);
      const calls = await page.evaluate(() => (window as any).__fake.calls.map((c: any) => c.cmd));
      expect(calls.slice(0, 3)).toEqual(['get_status', 'get_bootstrap', 'pin_status']);
      const listening = await page.evaluate(() =>
        ['status', 'bootstrap', 'tables-changed', 'lock'].map((e) => (window as any).__fake.listening(e))
      );
      expect(listening).toEqual([1, 1, 1, 1]);
      expect(await page.evaluate(() => (window as any).__fetches)).toEqual([]);
      // Only the page's own files and the bridge were asked for.
      expect(opened.server.requests.filter((p) => p !== '/favicon.ico').every((p) => p === '/' || p.startsWith('/_app/') || p === '/__dormelux/bridge.js')).toBe(true);
      expect(opened.errors).toEqual([]);
    } finally {
      await opened.close();
    }
  });

  it('leaves the splash with the error shown and retries when a first read fails', async () => {
    const opened = await openPage(browser, { answers: { get_status: { error: 'database is locked' } } });
    try {
      const { page } = opened;
      await page.waitForFunction(() => (window as any).__fake.calls.filter((c: any) => c.cmd === 'get_status').length >= 2);
      await page.getByText('database is locked').waitFor();
      await page.evaluate(() =>
        (window as any).__fake.answer('get_status', {
          value: { state: 'signed_out', message: '', server: '', last_sync: 0, pending: 0, attention: 0 }
        })
      );
      await page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'pin_status'));
      await page.getByText('database is locked').waitFor({ state: 'detached' });
    } finally {
      await opened.close();
    }
  });
});
