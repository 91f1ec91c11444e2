import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { FALLBACK_KEEP_MS, PRINT_DELAY_MS, printSlip } from './print_slip';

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
    ['cancelled', 'Printing was cancelled.', 'Printing was cancelled.'],
    ['failed', 'The page could not be printed.', 'The page could not be printed.']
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

  it('falls back to the page print when the request cannot reach the shell, and keeps the slip a while', async () => {
    bridge.refuse('print_page', 'current webview is not a WebviewWindow');
    const done = printSlip('<div>B</div>');
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(await done).toBe('');
    expect(pagePrints).toBe(1);
    expect(slip()).toBe('<div>B</div>');
    await vi.advanceTimersByTimeAsync(FALLBACK_KEEP_MS);
    expect(slip()).toBeNull();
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
