// The layout tests' view of the page: the shared harness (built page, server,
// Chromium) with the fake core of fake_core.js behind the bridge, set up per
// page from a small description of the core's state.

import type { Browser } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage } from '../harness';
import { FakeCorePage, type Call } from '../fake_page';

export type { Call };

const FAKE = readFileSync(join(__dirname, 'fake_core.js'), 'utf8');

export interface FakeSetup {
  status?: Record<string, unknown>;
  boot?: Record<string, unknown> | null;
  pin?: Record<string, unknown>;
  update?: Record<string, unknown>;
  tables?: Record<string, Record<string, unknown>[]>;
  /** Meeting room extension to its roster answer, or {error} to fail. */
  rosters?: Record<string, Record<string, unknown>>;
  errors?: Record<string, string>;
}

export interface OpenOptions {
  width?: number;
  dark?: boolean;
  /** Take over the page's clock before it starts (timers run only when told). */
  clock?: boolean;
}

export class AppHarness {
  #browser: Browser | null = null;
  #open = new Set<AppPage>();

  async start(): Promise<void> {
    this.#browser = await launchBrowser();
  }

  async stop(): Promise<void> {
    for (const p of [...this.#open]) await p.close();
    await this.#browser?.close();
  }

  /** A fresh page (own origin and storage) with the core set up as given. */
  async open(setup: FakeSetup, opts: OpenOptions = {}): Promise<AppPage> {
    const open = await openPage(this.#browser!, {
      bridgeScript: FAKE,
      initScripts: [`window.__fakeSetup = ${JSON.stringify(setup)};`],
      colorScheme: opts.dark ? 'dark' : 'light',
      viewport: { width: opts.width ?? 1280, height: 800 },
      goto: false,
      fresh: opts.clock
    });
    if (opts.clock) await open.page.clock.install();
    await open.page.goto(open.server.url + '/');
    const app = new AppPage(open, () => this.#open.delete(app));
    this.#open.add(app);
    return app;
  }
}

export class AppPage extends FakeCorePage {

  /** The labels of the sidebar's navigation, in order. */
  navLabels(): Promise<string[]> {
    return this.page.locator('nav[aria-label="Sections"] button .label').allTextContents();
  }

}
