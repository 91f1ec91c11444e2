import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The theme store reads storage and the media query when its module loads,
// so each case loads it afresh over its own fake page.
let stored: Record<string, string>;
let attr: string | null;
let shellCalls: [string, Record<string, unknown>][];
let mediaHandler: ((e: { matches: boolean }) => void) | null;

function fakePage(opts: { value?: string; dark?: boolean; storageThrows?: boolean }) {
  stored = opts.value === undefined ? {} : { 'dormelux.theme': opts.value };
  attr = null;
  shellCalls = [];
  mediaHandler = null;
  const storage = {
    getItem: (k: string) => {
      if (opts.storageThrows) throw new Error('denied');
      return stored[k] ?? null;
    },
    setItem: (k: string, v: string) => {
      if (opts.storageThrows) throw new Error('denied');
      stored[k] = v;
    }
  };
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('matchMedia', () => ({
    matches: !!opts.dark,
    addEventListener: (_: string, h: (e: { matches: boolean }) => void) => (mediaHandler = h)
  }));
  vi.stubGlobal('document', { documentElement: { setAttribute: (_: string, v: string) => (attr = v) } });
}

async function load() {
  vi.resetModules();
  const shell = await import('$lib/shell');
  shell.installFakeBridge({
    invoke: async () => null,
    listen: async () => () => {},
    shell: async (op, args) => {
      shellCalls.push([op, args]);
      return null;
    }
  });
  return (await import('./theme.svelte')).theme;
}

beforeEach(() => vi.unstubAllGlobals());
afterEach(() => vi.unstubAllGlobals());

describe('theme store', () => {
  it.each([
    { value: 'light', dark: true, pref: 'light', resolved: 'light' },
    { value: 'dark', dark: false, pref: 'dark', resolved: 'dark' },
    { value: 'system', dark: true, pref: 'system', resolved: 'dark' },
    { value: 'Dark', dark: false, pref: 'system', resolved: 'light' },
    { value: undefined, dark: true, pref: 'system', resolved: 'dark' },
    { value: 'blue', dark: false, pref: 'system', resolved: 'light' }
  ])('stored $value with a dark system $dark starts as $pref ($resolved)', async ({ value, dark, pref, resolved }) => {
    fakePage({ value, dark });
    const theme = await load();
    expect(theme.pref).toBe(pref);
    expect(theme.resolved).toBe(resolved);
    expect(attr).toBe(resolved);
  });

  it('unreadable storage starts as system and still applies a choice', async () => {
    fakePage({ value: 'dark', dark: false, storageThrows: true });
    const theme = await load();
    expect(theme.pref).toBe('system');
    theme.set('dark');
    expect(attr).toBe('dark');
  });

  it('the switch cycles system, light, dark and stores each step', async () => {
    fakePage({ dark: true });
    const theme = await load();
    const seen: [string, string | undefined, string | null][] = [];
    for (let i = 0; i < 3; i++) {
      theme.cycle();
      seen.push([theme.pref, stored['dormelux.theme'], attr]);
    }
    expect(seen).toEqual([
      ['light', 'light', 'light'],
      ['dark', 'dark', 'dark'],
      ['system', 'system', 'dark']
    ]);
    await Promise.resolve();
    expect(shellCalls.slice(-3)).toEqual([
      ['set_theme', { theme: 'light' }],
      ['set_theme', { theme: 'dark' }],
      ['set_theme', { theme: null }]
    ]);
  });

  it('a change of the system mode recolours only while following the system', async () => {
    fakePage({ value: 'system', dark: false });
    const theme = await load();
    mediaHandler!({ matches: true });
    expect(attr).toBe('dark');
    theme.set('light');
    mediaHandler!({ matches: false });
    mediaHandler!({ matches: true });
    expect(attr).toBe('light');
  });
});
