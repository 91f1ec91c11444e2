import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { BUSY_RETRY_MS, FALLBACK_KEEP_MS, PRINT_DELAY_MS, printSlip } from './print_slip';

// Just enough of a page for the slip element: the body's children by id.
class FakeElement {
  id = '';
  markup = '';
  append(...nodes: string[]) {
    this.markup += nodes.join('');
  }
  parent: FakeBody | null = null;
  get isConnected() {
    return this.parent !== null;
  }
  remove() {
    this.parent?.children.splice(this.parent.children.indexOf(this), 1);
    this.parent = null;
  }
}
class FakeBody {
  children: FakeElement[] = [];
  appendChild(e: FakeElement) {
    e.parent = this;
    this.children.push(e);
  }
}

let bridge: FakeBridge;
let body: FakeBody;
let pagePrints: number;
const slip = () => body.children.find((c) => c.id === 'print-root')?.markup ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge();
  installFakeBridge(bridge);
  body = new FakeBody();
  pagePrints = 0;
  vi.stubGlobal('document', {
    body,
    createElement: () => new FakeElement(),
    getElementById: (id: string) => body.children.find((c) => c.id === id) ?? null
  });
  vi.stubGlobal('window', { print: () => pagePrints++ });
  // The parsed slip stands for itself: one node, its markup.
  vi.stubGlobal('DOMParser', class {
    parseFromString(markup: string) {
      return { body: { childNodes: [markup] } };
    }
  });
});
afterEach(() => {
  installFakeBridge(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('printSlip', () => {
  it.each([
    ['printed', null, ''],
    ['cancelled', 'Printing was cancelled.', 'Printing was cancelled.']
  ])('keeps the slip up until printing has ended (%s), then removes it', async (_name, failure, outcome) => {
    bridge.hold('print_page');
    const done = printSlip('<div class="slip">A</div>');
    await vi.advanceTimersByTimeAsync(0);
    expect(slip()).toBe('<div class="slip">A</div>');
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(bridge.callsOf('print_page')).toHaveLength(1);
    // A print dialog left open for minutes still finds its slip.
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(slip()).toBe('<div class="slip">A</div>');
    if (failure) bridge.held[0].reject(failure);
    else bridge.held[0].resolve(null);
    expect(await done).toBe(outcome);
    expect(slip()).toBeNull();
    expect(pagePrints).toBe(0);
  });

  it.each([['current webview is not a WebviewWindow'], ['The page could not be printed.']])(
    'falls back to the page print when the shell answers "%s", and keeps the slip a while',
    async (failure) => {
      bridge.refuse('print_page', failure);
      const done = printSlip('<div>B</div>');
      await vi.advanceTimersByTimeAsync(0);
      await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
      expect(await done).toBe('');
      expect(pagePrints).toBe(1);
      expect(slip()).toBe('<div>B</div>');
      await vi.advanceTimersByTimeAsync(FALLBACK_KEEP_MS);
      expect(slip()).toBeNull();
    }
  );

  it('says so when not even the page print can be asked for', async () => {
    bridge.refuse('print_page', 'current webview is not a WebviewWindow');
    vi.stubGlobal('window', {
      print: () => {
        throw new Error('no print');
      }
    });
    const done = printSlip('<div>B</div>');
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(await done).toBe('The slip could not be printed.');
    expect(slip()).toBeNull();
  });

  it('prints the slip after a page print once the printer is free, keeping the earlier slip under its dialog meanwhile', async () => {
    let answers = ['current webview is not a WebviewWindow', 'A print is already under way.', 'A print is already under way.'];
    const shown: (string | null)[] = [];
    bridge.on('print_page', () => {
      shown.push(slip());
      const next = answers.shift();
      if (next) throw next;
      return null;
    });
    const first = printSlip('<div>1</div>');
    const second = printSlip('<div>2</div>');
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(await first).toBe('');
    expect(pagePrints).toBe(1);
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    // The printer is busy with the page print: its slip is back on the page.
    expect(slip()).toBe('<div>1</div>');
    await vi.advanceTimersByTimeAsync(BUSY_RETRY_MS * 2);
    expect(await second).toBe('');
    expect(shown).toEqual(['<div>1</div>', '<div>2</div>', '<div>2</div>', '<div>2</div>']);
    expect(pagePrints).toBe(1);
    expect(slip()).toBeNull();
    answers = [];
  });

  it('prints a second slip only after the first has ended, never under its dialog', async () => {
    bridge.hold('print_page');
    const first = printSlip('<div>1</div>');
    const second = printSlip('<div>2</div>');
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS * 4);
    expect(bridge.held).toHaveLength(1);
    expect(slip()).toBe('<div>1</div>');
    bridge.held[0].resolve(null);
    await first;
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(slip()).toBe('<div>2</div>');
    expect(bridge.held).toHaveLength(2);
    bridge.held[1].resolve(null);
    expect(await second).toBe('');
    expect(body.children).toHaveLength(0);
  });
});
