// Component tests: the built page in Debian's Chromium, driven by
// playwright-core, with a fake bridge in place of the shell's. Each page gets
// its own loopback server on a port the system picks (so its own origin and
// storage) and its own browser context; `close` stops all of it.
//
// The page (and the widget fixture) is built once per test run, before the
// tests start, into a private folder (global_setup.ts).
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { inject } from 'vitest';
import { chromium, type Browser, type BrowserContext, type ConsoleMessage, type Disposable, type Page } from 'playwright-core';

export { WEB_DIR } from './page_build';
export const CHROMIUM = process.env.DORMELUX_CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run'
];

/** The folder of the built page (built before the run by global_setup.ts). */
export async function builtPage(): Promise<string> {
  return inject('builtPage');
}

/** The widget fixture page (tests/components/fixture), built before the run. */
export async function builtFixture(): Promise<string> {
  return inject('builtFixture');
}

// Limits that only a hang reaches: a busy machine may run every step many
// times slower, so the tests wait for states, and these merely end a wait
// that would never finish. Starting the browser has its own, longer limit.
export const STEP_TIMEOUT_MS = 90_000;
export const BROWSER_START_TIMEOUT_MS = 180_000;

export function launchBrowser(): Promise<Browser> {
  // launch() gives every run a fresh, temporary user-data folder.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    args: CHROMIUM_FLAGS,
    timeout: BROWSER_START_TIMEOUT_MS
  });
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2'
};

/** Serves the built page and a bridge script on 127.0.0.1 at a system-chosen port. */
export class PageServer {
  url = '';
  /** Paths the page asked for, in order. */
  requests: string[] = [];
  #server: Server;

  private constructor(
    readonly root: string,
    public bridgeScript: string
  ) {
    this.#server = createServer((req, res) => {
      const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
      this.requests.push(path);
      if (path === '/__dormelux/bridge.js') {
        res.writeHead(200, { 'content-type': MIME['.js'], 'cache-control': 'no-store' });
        res.end(this.bridgeScript);
        return;
      }
      const file = normalize(join(this.root, path === '/' ? 'index.html' : path));
      if (!file.startsWith(this.root + sep) || !existsSync(file) || !extname(file)) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
    });
  }

  static async start(root: string, bridgeScript: string): Promise<PageServer> {
    const s = new PageServer(resolve(root), bridgeScript);
    await new Promise<void>((done) => s.#server.listen(0, '127.0.0.1', done));
    const addr = s.#server.address();
    if (!addr || typeof addr === 'string') throw new Error('no address');
    s.url = `http://127.0.0.1:${addr.port}`;
    return s;
  }

  close(): Promise<void> {
    this.#server.closeAllConnections();
    return new Promise((done) => this.#server.close(() => done()));
  }
}

/** A canned answer: a JSON value, an error text, or bytes (an ArrayBuffer in the page). */
export type FakeAnswer = { value: unknown } | { error: string } | { bytes: number[] };

export const DEFAULT_ANSWERS: Record<string, FakeAnswer> = {
  get_status: {
    value: { state: 'signed_out', message: '', server: '', last_sync: 0, pending: 0, attention: 0 }
  },
  get_bootstrap: { value: null },
  get_last_login: { value: { server: null, username: null } },
  pin_status: { value: { set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false } },
  update_check: { value: { available: false, current: '0.7.3', version: null } },
  query: { value: { rows: [], total: 0, ready: true } },
  outbox_list: { value: [] }
};

/**
 * The source of a fake bridge script. In the page, `window.__fake` records
 * `calls` and `shellCalls`, holds `answers` (change them with `answer`), and
 * `emit(event, payload)` delivers an event as the shell would.
 */
export function fakeBridgeScript(answers: Record<string, FakeAnswer> = {}): string {
  const table = JSON.stringify({ ...DEFAULT_ANSWERS, ...answers });
  return `(() => {
  const answers = ${table};
  const listeners = new Map();
  const fake = {
    calls: [], shellCalls: [], answers,
    answer(cmd, a) { answers[cmd] = a; },
    emit(event, payload) { for (const h of listeners.get(event) || []) h(JSON.parse(JSON.stringify(payload))); },
    listening(event) { return (listeners.get(event) || new Set()).size; }
  };
  window.__fake = fake;
  window.__dormelux = {
    ready: Promise.resolve(),
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const a = answers[cmd];
      if (!a) return Promise.reject('Command ' + cmd + ' not found');
      if ('error' in a) return Promise.reject(a.error);
      if ('bytes' in a) return Promise.resolve(new Uint8Array(a.bytes).buffer);
      return Promise.resolve(JSON.parse(JSON.stringify(a.value)));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    shell(op, args) {
      fake.shellCalls.push({ op, args: JSON.parse(JSON.stringify(args)) });
      return Promise.resolve(null);
    }
  };
})();`;
}

export interface PageOptions {
  /** The built page (default) or the widget fixture. */
  site?: 'page' | 'fixture';
  answers?: Record<string, FakeAnswer>;
  /** Replaces the fake bridge script entirely. */
  bridgeScript?: string;
  colorScheme?: 'light' | 'dark';
  /** Local storage before the page's first script; 'throws' makes every access fail. */
  storage?: Record<string, string> | 'throws';
  /** Scripts run in every document before the page's own. */
  initScripts?: string[];
  viewport?: { width: number; height: number };
  /** Open the page at once (default true). */
  goto?: boolean;
  /**
   * A browser context made for this page alone and closed with it, for a test
   * that changes what a context cannot take back, such as taking over the
   * page's clock.
   */
  fresh?: boolean;
}

export interface OpenPage {
  page: Page;
  context: BrowserContext;
  server: PageServer;
  /** Errors the page threw or logged, to assert there were none. */
  errors: string[];
  close(): Promise<void>;
}

// Pages closed by their tests, each in a context of its own, kept for the
// next test on the same browser. A new context costs a new renderer process,
// about a second of processor time, more than most tests take; a kept page
// goes to the next test's server instead, on a port of its own, so that test
// still has an origin, and with it storage, that no other test has used.
// Before a page is kept, its document is left for a blank one, so that
// nothing of it runs on or reports an error into the next test, and what the
// context holds beyond its origins (permissions, cookies, scripts, listeners)
// is cleared.
const keptPages = new WeakMap<Browser, Page[]>();

async function newContext(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext();
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(STEP_TIMEOUT_MS);
  return context;
}

async function takePage(browser: Browser, fresh: boolean): Promise<Page> {
  const kept = keptPages.get(browser) ?? [];
  keptPages.set(browser, kept);
  while (!fresh && kept.length) {
    const page = kept.pop()!;
    if (!page.isClosed()) return page;
  }
  return (await newContext(browser)).newPage();
}

export async function openPage(browser: Browser, opts: PageOptions = {}): Promise<OpenPage> {
  const root = opts.site === 'fixture' ? await builtFixture() : await builtPage();
  const server = await PageServer.start(root, opts.bridgeScript ?? fakeBridgeScript(opts.answers));
  const fresh = opts.fresh ?? false;
  let page: Page;
  try {
    page = await takePage(browser, fresh);
  } catch (err) {
    await server.close();
    throw err;
  }
  const context = page.context();
  const scripts: Disposable[] = [];
  const errors: string[] = [];
  const onError = (e: Error) => errors.push(String(e));
  // The browser asks for /favicon.ico by itself; the page names no such file.
  const onConsole = (m: ConsoleMessage) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) errors.push(m.text());
  };
  const close = async () => {
    page.off('pageerror', onError);
    page.off('console', onConsole);
    page.removeAllListeners('dialog');
    let keep = !fresh && !page.isClosed();
    try {
      for (const script of scripts) await script.dispose();
      if (keep) {
        await page.goto('about:blank');
        await context.clearPermissions();
        await context.clearCookies();
      }
    } catch {
      keep = false;
    }
    if (keep) keptPages.get(browser)!.push(page);
    else await context.close();
    await server.close();
  };
  try {
    await page.setViewportSize(opts.viewport ?? { width: 1280, height: 800 });
    await page.emulateMedia({ colorScheme: opts.colorScheme ?? 'light' });
    if (opts.storage === 'throws') {
      scripts.push(
        await page.addInitScript(() => {
          Object.defineProperty(window, 'localStorage', {
            configurable: true,
            get() {
              throw new DOMException('The operation is insecure.', 'SecurityError');
            }
          });
        })
      );
    } else if (opts.storage) {
      scripts.push(
        await page.addInitScript((items: Record<string, string>) => {
          try {
            for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
          } catch {
            // a document with no storage of its own (about:blank)
          }
        }, opts.storage)
      );
    }
    for (const script of opts.initScripts ?? []) scripts.push(await page.addInitScript({ content: script }));
    page.on('pageerror', onError);
    page.on('console', onConsole);
    if (opts.goto !== false) await page.goto(server.url + '/');
    return { page, context, server, errors, close };
  } catch (err) {
    await close();
    throw err;
  }
}
