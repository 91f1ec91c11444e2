import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { DocViewerStore } from './doc_viewer.svelte';

let bridge: FakeBridge;
let made: string[];
let revoked: string[];

beforeEach(() => {
  bridge = new FakeBridge();
  installFakeBridge(bridge);
  made = [];
  revoked = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    expect((blob as Blob).type).toBe('application/pdf');
    const url = `blob:test/${++n}`;
    made.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    revoked.push(url);
  });
});
afterEach(() => {
  installFakeBridge(null);
  vi.restoreAllMocks();
});

const pdf = () => new TextEncoder().encode('%PDF-1.4').buffer;
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('docViewerStore', () => {
  it('shows a fetched document and revokes its URL when it closes', async () => {
    bridge.answer('doc_fetch', pdf());
    const v = new DocViewerStore();
    const opened = v.open('wakeup_register', { range: 'week' }, 'Register');
    expect(v.kind).toBe('wakeup_register');
    expect(v.busy).toBe(true);
    await opened;
    expect(bridge.callsOf('doc_fetch')).toEqual([{ kind: 'wakeup_register', params: { range: 'week' } }]);
    expect(v.url).toBe('blob:test/1');
    expect(v.busy).toBe(false);
    v.close();
    expect(revoked).toEqual(['blob:test/1']);
    expect([v.url, v.kind, v.error, v.busy]).toEqual(['', '', '', false]);
    expect([v.title, v.params]).toEqual(['Register', { range: 'week' }]);
  });

  it('revokes the URL in use when another document replaces it', async () => {
    bridge.answer('doc_fetch', pdf());
    const v = new DocViewerStore();
    await v.open('document', { id: 1 }, 'One');
    await v.open('document', { id: 2 }, 'Two');
    expect(made).toEqual(['blob:test/1', 'blob:test/2']);
    expect(revoked).toEqual(['blob:test/1']);
    expect(v.url).toBe('blob:test/2');
  });

  it.each([
    ['closed', (v: DocViewerStore) => v.close()],
    ['replaced', (v: DocViewerStore) => void v.open('document', { id: 2 }, 'Two')]
  ])('a fetch whose viewer was %s makes no URL and changes nothing', async (_name, interrupt) => {
    bridge.hold('doc_fetch');
    const v = new DocViewerStore();
    const first = v.open('document', { id: 1 }, 'One');
    interrupt(v);
    const state = [v.kind, v.title, v.busy];
    bridge.held[0].resolve(pdf());
    await first;
    expect(made).toEqual([]);
    expect(v.url).toBe('');
    expect([v.kind, v.title, v.busy]).toEqual(state);
  });

  it('shows only the second document after close and reopen of the same kind', async () => {
    bridge.hold('doc_fetch');
    const v = new DocViewerStore();
    const first = v.open('document', { id: 1 }, 'One');
    v.close();
    const second = v.open('document', { id: 2 }, 'Two');
    bridge.held[1].resolve(pdf());
    await second;
    bridge.held[0].resolve(pdf());
    await first;
    expect(made).toEqual(['blob:test/1']);
    expect(v.url).toBe('blob:test/1');
    expect(v.title).toBe('Two');
  });

  it('keeps a failure in the viewer, and a stale failure out of it', async () => {
    bridge.hold('doc_fetch');
    const v = new DocViewerStore();
    const first = v.open('document', { id: 1 }, 'One');
    const second = v.open('document', { id: 2 }, 'Two');
    bridge.held[0].reject('This needs a connection to the server.');
    await first;
    expect(v.error).toBe('');
    expect(v.busy).toBe(true);
    bridge.held[1].reject('Sign in to open this.');
    await second;
    await flush();
    expect(v.error).toBe('Sign in to open this.');
    expect(v.busy).toBe(false);
    expect(v.url).toBe('');
  });

  it('names each shown document anew, a reopen of the same kind too, so a late note can tell it is stale', async () => {
    bridge.answer('doc_fetch', pdf());
    const v = new DocViewerStore();
    await v.open('document', { id: 1 }, 'One');
    const seen = v.request;
    await v.open('document', { id: 1 }, 'One');
    expect(v.request).not.toBe(seen);
    const again = v.request;
    v.close();
    expect(v.request).not.toBe(again);
  });
});
