import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { appStore } from '$lib/stores/app.svelte';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import type { Status } from '$lib/api';
import { phoneNames, type PhoneNames } from './phone_names.svelte';

const bridge = new FakeBridge();
const status = (state: string): Status => ({ state, message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
const settle = () => vi.advanceTimersByTimeAsync(0);
const ROWS: Record<string, object[]> = {
  directory: [{ _rid: '11', extension: '204', display_name: 'Maria Costa' }],
  contacts: [{ _rid: '3001', first_name: 'Priya', last_name: 'Nair', phone: '+91 98200 11223' }]
};

// What the store reads before it follows table changes.
const FIRST_READS: [string, unknown][] = [
  ['get_status', status('online')],
  ['get_bootstrap', null],
  ['pin_status', { set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false }],
  ['update_check', { available: false, current: '0.7.3', version: null }]
];

beforeAll(async () => {
  vi.useFakeTimers();
  installFakeBridge(bridge);
  for (const [cmd, value] of FIRST_READS) bridge.answer(cmd, value);
  bridge.on('query', (a) => ({ rows: ROWS[String(a.key)] ?? [], total: (ROWS[String(a.key)] ?? []).length, ready: true }));
  await appStore.init();
});
beforeEach(() => {
  bridge.calls = [];
});
afterAll(() => {
  installFakeBridge(null);
  vi.useRealTimers();
});

/** A component holding the lookup: the lookup and the component's teardown. */
function holder(): { names: PhoneNames; destroy: () => void } {
  let names!: PhoneNames;
  const destroy = $effect.root(() => {
    names = phoneNames();
  });
  flushSync();
  return { names, destroy };
}

const reads = () => bridge.callsOf('query').map((a) => a.key).sort();
async function contactsChanged() {
  bridge.emit('tables-changed', ['contacts']);
  flushSync();
  await settle();
}

describe('phoneNames', () => {
  it('serves every holder from one pair of reads, and stops reading when the last holder is gone', async () => {
    const panel = holder();
    await settle();
    const screen = holder();
    await settle();
    expect(reads()).toEqual(['contacts', 'directory']);
    expect([screen.names.name('204'), screen.names.name('919820011223')]).toEqual(['Maria Costa', 'Priya Nair']);

    await contactsChanged();
    expect(reads()).toEqual(['contacts', 'contacts', 'directory']);

    panel.destroy();
    await contactsChanged();
    expect(reads()).toEqual(['contacts', 'contacts', 'contacts', 'directory']);
    expect(screen.names.name('204')).toBe('Maria Costa');

    screen.destroy();
    bridge.calls = [];
    await contactsChanged();
    expect(reads()).toEqual([]);

    // A holder after that reads afresh.
    const next = holder();
    await settle();
    expect(reads()).toEqual(['contacts', 'directory']);
    expect(next.names.name('204')).toBe('Maria Costa');
    next.destroy();
  });
});
