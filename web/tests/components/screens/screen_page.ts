// The screen tests' view of the page: the shared harness (built page, server,
// Chromium) with the fake core of fake_core.js behind the bridge, set up per
// page from a small description of the core's state.
import type { Browser } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage } from '../harness';
import { FakeCorePage, type Call } from '../fake_page';

export type { Call };

const FAKE = readFileSync(join(__dirname, 'fake_core.js'), 'utf8');

export type LoginAnswer = { ok: true; boot?: Record<string, unknown> | null } | { error: string };

export interface CoreSetup {
  status?: Record<string, unknown>;
  boot?: Record<string, unknown> | null;
  lastLogin?: { server: string | null; username: string | null };
  logins?: LoginAnswer[];
  /** Commands whose calls wait for `release`. */
  hold?: string[];
  quietOutbox?: boolean;
  pinCode?: string | null;
  fails?: number;
  locked?: boolean;
  lockMinutes?: number;
  outbox?: Record<string, unknown>[];
  update?: Record<string, unknown>;
  errors?: Record<string, string>;
}

export interface OpenOptions {
  width?: number;
  /** Scripts run in the page before its own. */
  initScripts?: string[];
  /** Take over the page's clock before it starts (timers run only when told). */
  clock?: boolean;
}

export class ScreenHarness {
  #browser: Browser | null = null;
  #open = new Set<ScreenPage>();

  async start(): Promise<void> {
    this.#browser = await launchBrowser();
  }

  async stop(): Promise<void> {
    for (const p of [...this.#open]) await p.close();
    await this.#browser?.close();
  }

  async open(setup: CoreSetup, opts: OpenOptions = {}): Promise<ScreenPage> {
    const open = await openPage(this.#browser!, {
      bridgeScript: FAKE,
      initScripts: [`window.__fakeSetup = ${JSON.stringify(setup)};`, ...(opts.initScripts ?? [])],
      viewport: { width: opts.width ?? 1280, height: 800 },
      goto: !opts.clock,
      fresh: opts.clock
    });
    if (opts.clock) {
      await open.page.clock.install();
      await open.page.goto(open.server.url + '/');
    }
    const p = new ScreenPage(open, () => this.#open.delete(p));
    this.#open.add(p);
    return p;
  }
}

export class ScreenPage extends FakeCorePage {

  /** Settles the oldest held call of a command, with its answer or with an error text. */
  async release(cmd: string, error?: string): Promise<void> {
    await this.page.evaluate(([c, e]) => (window as any).__fake.release(c, e), [cmd, error] as const);
  }

  /** Runs a function over the fake core's state in the page. */
  async core<T>(fn: string): Promise<T> {
    return this.page.evaluate(`(${fn})(window.__fake)`) as Promise<T>;
  }

}
