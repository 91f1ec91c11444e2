// What every component test does with a page whose bridge is a fake core
// (`window.__fake`): read the calls it received, push events, make commands
// fail, close the page.
import type { Page } from 'playwright-core';
import type { OpenPage } from './harness';

export interface Call {
  cmd: string;
  args: Record<string, any>;
}

export class FakeCorePage {
  readonly page: Page;
  readonly errors: string[];

  constructor(
    private readonly open: OpenPage,
    private readonly forget: () => void
  ) {
    this.page = open.page;
    this.errors = open.errors;
  }

  async calls(cmd?: string): Promise<Call[]> {
    const all: Call[] = await this.page.evaluate(() => (window as any).__fake.calls);
    return cmd ? all.filter((c) => c.cmd === cmd) : all;
  }

  async emit(event: string, payload: unknown): Promise<void> {
    await this.page.evaluate(([e, p]) => (window as any).__fake.emit(e, p), [event, payload] as const);
  }

  /** Makes a command fail with the text from now on (null: succeed again). */
  async fail(cmd: string, text: string | null): Promise<void> {
    await this.page.evaluate(
      ([c, t]) => (t === null ? (window as any).__fake.succeed(c) : (window as any).__fake.fail(c, t)),
      [cmd, text] as const
    );
  }

  /** Keeps the command's answers back until `release` (a change "on its way"). */
  async hold(cmd: string): Promise<void> {
    await this.page.evaluate((c) => (window as any).__fake.hold(c), cmd);
  }

  async release(cmd: string): Promise<void> {
    await this.page.evaluate((c) => (window as any).__fake.release(c), cmd);
  }

  async close(): Promise<void> {
    this.forget();
    await this.open.close();
  }
}
