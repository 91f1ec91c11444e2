import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { AppStore, FIRST_UPDATE_CHECK_MS, IDLE_CHECK_MS, INIT_RETRY_MS, UPDATE_CHECK_EVERY_MS } from './app.svelte';
import { installFakeBridge } from '../shell';
import { FakeBridge } from '../shell/fake_bridge';
import type { Bootstrap, PinStatus, Status } from '../api';

const status = (state: string, extra: Partial<Status> = {}): Status => ({
  state, message: '', server: 'https://desk.example', last_sync: 0, pending: 0, attention: 0, ...extra
});
const pinStatus = (extra: Partial<PinStatus> = {}): PinStatus => ({
  set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false, ...extra
});

let bridge: FakeBridge;

function coreBridge(): FakeBridge {
  return new FakeBridge()
    .answer('get_status', status('online'))
    .answer('get_bootstrap', { tables: { hotel_rooms: true } })
    .answer('pin_status', pinStatus())
    .answer('pin_lock', true)
    .answer('update_check', { available: false, current: '0.7.3', version: null });
}

async function started(b: FakeBridge = bridge): Promise<AppStore> {
  installFakeBridge(b);
  const store = new AppStore();
  await store.init();
  return store;
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-01T10:00:00Z') });
  bridge = coreBridge();
  installFakeBridge(bridge);
});
afterEach(() => {
  vi.useRealTimers();
  installFakeBridge(null);
});

describe('start-up', () => {
  it('subscribes to the four events before its first read', async () => {
    bridge.hold('get_status');
    const store = new AppStore();
    const done = store.init();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.held).toHaveLength(1);
    for (const e of ['status', 'bootstrap', 'tables-changed', 'lock']) expect(bridge.listenerCount(e)).toBe(1);
    expect(store.ready).toBe(false);
    bridge.held[0].resolve(status('online'));
    await done;
    expect(store.ready).toBe(true);
    expect(store.status.state).toBe('online');
    expect(store.boot).toEqual({ tables: { hotel_rooms: true } });
  });

  it('reads status, bootstrap and PIN status in that order', async () => {
    await started();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['get_status', 'get_bootstrap', 'pin_status']);
  });

  it('a second init does nothing', async () => {
    const store = await started();
    await store.init();
    expect(bridge.listenerCount('status')).toBe(1);
    expect(bridge.callsOf('get_status')).toHaveLength(1);
  });

  it.each(['get_status', 'get_bootstrap', 'pin_status'])(
    'shows the error of a failing %s and tries again until it succeeds',
    async (cmd) => {
      let fails = 2;
      const answer = { get_status: status('online'), get_bootstrap: null, pin_status: pinStatus() }[cmd];
      bridge.on(cmd, () => {
        if (fails-- > 0) throw 'database is locked';
        return answer;
      });
      const store = new AppStore();
      const done = store.init();
      await vi.advanceTimersByTimeAsync(0);
      expect(store.ready).toBe(false);
      expect(store.initError).toBe('database is locked');
      await vi.advanceTimersByTimeAsync(INIT_RETRY_MS);
      expect(store.ready).toBe(false);
      await vi.advanceTimersByTimeAsync(INIT_RETRY_MS);
      await done;
      expect(store.ready).toBe(true);
      expect(store.initError).toBe('');
      expect(bridge.callsOf(cmd)).toHaveLength(3);
      // The retries did not subscribe twice.
      expect(bridge.listenerCount('status')).toBe(1);
    }
  );

  it('keeps an event newer than the first read of the status', async () => {
    bridge.hold('get_status');
    const store = new AppStore();
    const done = store.init();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('status', status('syncing', { message: 'Downloading rooms' }));
    bridge.held[0].resolve(status('connecting'));
    await done;
    expect(store.status.state).toBe('syncing');
  });

  it('places a numbered first read among the events by its number', async () => {
    bridge.hold('get_status');
    const store = new AppStore();
    const done = store.init();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('status', status('syncing', { seq: 4 } as Partial<Status>));
    bridge.held[0].resolve(status('online', { seq: 5 } as Partial<Status>));
    await done;
    expect(store.status.state).toBe('online');
    bridge.emit('status', status('offline', { seq: 3 } as Partial<Status>));
    expect(store.status.state).toBe('online');
  });

  it('keeps a bootstrap event newer than the first read of the bootstrap', async () => {
    bridge.hold('get_bootstrap');
    const store = new AppStore();
    const done = store.init();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('bootstrap', { tables: { restaurant_orders: true } });
    bridge.held[0].resolve({ tables: { hotel_rooms: true } });
    await done;
    expect(store.has('restaurant_orders')).toBe(true);
    expect(store.has('hotel_rooms')).toBe(false);
  });

  it('keeps the lock of a lock event newer than the first PIN read', async () => {
    bridge.hold('pin_status');
    const store = new AppStore();
    const done = store.init();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('lock', true); // starts a read of its own
    expect(store.locked).toBe(true);
    const [first, second] = bridge.held;
    second.resolve(pinStatus({ set: true, locked: true }));
    first.resolve(pinStatus({ set: true, locked: false }));
    await done;
    expect(store.locked).toBe(true);
    expect(store.ready).toBe(true);
  });
});

describe('events', () => {
  it.each([
    ['two tables', [['hotel_rooms', 'hotel_stays']], { hotel_rooms: 1, hotel_stays: 1 }, 0],
    ['an empty list', [[]], {}, 1],
    ['the same table twice over two events', [['hotel_rooms'], ['hotel_rooms']], { hotel_rooms: 2 }, 0],
    ['a table then everything', [['stock_items'], []], { stock_items: 1 }, 1]
  ])('tables-changed with %s', async (_n, events, tick, all) => {
    const store = await started();
    for (const keys of events) bridge.emit('tables-changed', keys);
    expect({ ...store.tick }).toEqual(tick);
    expect(store.all).toBe(all);
  });

  it('a reader of one table counter re-runs only for that table', async () => {
    const store = await started();
    const runs: number[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        runs.push(store.tick['hotel_rooms'] ?? 0);
      });
    });
    flushSync();
    bridge.emit('tables-changed', ['hotel_stays']);
    flushSync();
    bridge.emit('tables-changed', ['hotel_rooms']);
    flushSync();
    stop();
    expect(runs).toEqual([0, 1]);
  });

  // Each row: the states in order, then lostLink and offline after the last.
  it.each([
    [['offline'], true, true],
    [['error'], true, true],
    [['offline', 'connecting'], true, true],
    [['offline', 'connecting', 'syncing'], false, false],
    [['offline', 'connecting', 'online'], false, false],
    [['error', 'connecting', 'signed_out'], false, false],
    [['connecting'], false, false],
    [['online', 'connecting'], false, false],
    [['online', 'offline', 'online'], false, false]
  ])('status %j: lostLink %s, offline %s', async (states, lostLink, offline) => {
    const store = await started();
    for (const s of states) bridge.emit('status', status(s));
    expect(store.status.state).toBe(states[states.length - 1]);
    expect(store.lostLink).toBe(lostLink);
    expect(store.offline).toBe(offline);
  });

  it.each([
    ['offline', ['connecting'], true],
    ['error', ['connecting'], true],
    ['offline', ['connecting', 'online'], false],
    ['connecting', [], false]
  ])('a first read of %s then %j: offline %s', async (first, states, offline) => {
    bridge.answer('get_status', status(first));
    const store = await started();
    for (const s of states) bridge.emit('status', status(s));
    expect(store.offline).toBe(offline);
  });

  it('a bootstrap event replaces the bootstrap', async () => {
    const store = await started();
    const boot: Bootstrap = { tables: { stock_items: 1 }, actions: { 'stock.count': true } };
    bridge.emit('bootstrap', boot);
    expect(store.boot).toEqual(boot);
  });

  it('lock true locks; lock false unlocks, counts as input and re-reads every query', async () => {
    const store = await started();
    bridge.answer('pin_status', pinStatus({ set: true, locked: true }));
    bridge.emit('lock', true);
    expect(store.locked).toBe(true);
    expect(store.all).toBe(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.pin.set).toBe(true);

    vi.setSystemTime(Date.now() + 60_000);
    bridge.answer('pin_status', pinStatus({ set: true, locked: false }));
    bridge.emit('lock', false);
    expect(store.locked).toBe(false);
    expect(store.all).toBe(1);
    expect(store.lastInput).toBe(Date.now());
    expect(bridge.callsOf('pin_status')).toHaveLength(3);
  });
});

describe('idle lock', () => {
  it('asks for the lock after 300 to 315 seconds without input', async () => {
    bridge.answer('pin_status', pinStatus({ set: true, lock_minutes: 5 }));
    await started();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(bridge.callsOf('pin_lock')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(bridge.callsOf('pin_lock')).toHaveLength(1);
  });

  it.each([
    ['no PIN is set', pinStatus({ set: false })],
    ['the lock is already on', pinStatus({ set: true, locked: true })]
  ])('never asks when %s', async (_n, pin) => {
    bridge.answer('pin_status', pin);
    await started();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(bridge.callsOf('pin_lock')).toHaveLength(0);
  });

  it('follows the stored idle minutes', async () => {
    bridge.answer('pin_status', pinStatus({ set: true, lock_minutes: 1 }));
    await started();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('pin_lock')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(IDLE_CHECK_MS);
    expect(bridge.callsOf('pin_lock')).toHaveLength(1);
  });

  it('input on the window restarts the idle time', async () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    try {
      bridge.answer('pin_status', pinStatus({ set: true, lock_minutes: 5 }));
      await started();
      await vi.advanceTimersByTimeAsync(240_000);
      target.dispatchEvent(new Event('keydown'));
      await vi.advanceTimersByTimeAsync(240_000);
      expect(bridge.callsOf('pin_lock')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(75_000);
      expect(bridge.callsOf('pin_lock')).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a failing lock request is ignored', async () => {
    bridge.answer('pin_status', pinStatus({ set: true, lock_minutes: 1 })).refuse('pin_lock', 'busy');
    const store = await started();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(bridge.callsOf('pin_lock').length).toBeGreaterThan(0);
    expect(store.locked).toBe(false);
  });
});

describe('status records in order', () => {
  it.each([
    ['a lower number is older and ignored', [['syncing', 7], ['online', 6]], 'syncing'],
    ['the same number is taken', [['syncing', 7], ['online', 7]], 'online'],
    ['a higher number is taken', [['syncing', 7], ['online', 8]], 'online'],
    ['a record without a number is taken', [['syncing', 7], ['online', null]], 'online'],
    ['numbers still count after an unnumbered record', [['syncing', 7], ['online', null], ['offline', 5]], 'online'],
    ['a number that is not a number is taken as none', [['syncing', 7], ['online', '3']], 'online']
  ] as const)('%s', async (_what, records, want) => {
    const store = await started();
    for (const [state, seq] of records)
      bridge.emit('status', status(state, (seq === null ? {} : { seq }) as Partial<Status>));
    expect(store.status.state).toBe(want);
  });
});

describe('updates', () => {
  it('checks quietly 15 seconds after start, even while offline', async () => {
    bridge.answer('get_status', status('offline')).refuse('update_check', 'The server could not be reached to check for updates.');
    const store = await started();
    await vi.advanceTimersByTimeAsync(FIRST_UPDATE_CHECK_MS - 1);
    expect(bridge.callsOf('update_check')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('update_check')).toHaveLength(1);
    expect(store.updateError).toBe('');
  });

  it('checks every six hours only while not offline', async () => {
    const store = await started();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_EVERY_MS);
    expect(bridge.callsOf('update_check')).toHaveLength(2);
    expect(store.update?.current).toBe('0.7.3');
    bridge.emit('status', status('offline'));
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_EVERY_MS);
    expect(bridge.callsOf('update_check')).toHaveLength(2);
    bridge.emit('status', status('connecting'));
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_EVERY_MS);
    expect(bridge.callsOf('update_check')).toHaveLength(2);
    bridge.emit('status', status('online'));
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_EVERY_MS);
    expect(bridge.callsOf('update_check')).toHaveLength(3);
  });

  it('a check that is not quiet reports and then clears its error', async () => {
    const store = await started();
    bridge.refuse('update_check', 'Sign in once so the app knows its server.');
    await store.checkUpdate();
    expect(store.updateError).toBe('Sign in once so the app knows its server.');
    expect(store.update).toBeNull();
    bridge.answer('update_check', { available: true, current: '0.7.3', version: '0.8.0' });
    await store.checkUpdate();
    expect(store.updateError).toBe('');
    expect(store.update?.version).toBe('0.8.0');
    bridge.refuse('update_check', 'The server could not be reached to check for updates.');
    await store.checkUpdate(true);
    expect(store.updateError).toBe('');
    expect(store.update?.version).toBe('0.8.0');
  });

  it.each([
    ['a quiet check that started first', true],
    ['an earlier "Check now"', false]
  ])('%s answering late does not replace what a later "Check now" found', async (_what, quiet) => {
    const store = await started();
    bridge.hold('update_check');
    const earlier = store.checkUpdate(quiet);
    const later = store.checkUpdate();
    await vi.advanceTimersByTimeAsync(0);
    const [first, second] = bridge.held;
    second.resolve({ available: true, current: '0.7.3', version: '0.9.0' });
    await later;
    first.reject('The server could not be reached to check for updates.');
    await earlier;
    expect(store.update?.version).toBe('0.9.0');
    expect(store.updateError).toBe('');
  });

  it.each([
    ['an earlier answer is shown when the later check fails quietly', false, true, '0.8.0', ''],
    ['a later failing "Check now" is not replaced by an earlier answer', true, false, null, 'The server could not be reached to check for updates.']
  ])('%s', async (_what, earlierQuiet, laterQuiet, version, error) => {
    const store = await started();
    bridge.hold('update_check');
    const earlier = store.checkUpdate(earlierQuiet);
    const later = store.checkUpdate(laterQuiet);
    await vi.advanceTimersByTimeAsync(0);
    const [first, second] = bridge.held;
    second.reject('The server could not be reached to check for updates.');
    await later;
    first.resolve({ available: true, current: '0.7.3', version: '0.8.0' });
    await earlier;
    // No answer shown at all when the later check's failure is the one to show.
    expect(store.update === null ? null : store.update.version).toBe(version);
    expect(store.updateError).toBe(error);
  });

  it('install: stays updating on success, reports and stops on failure', async () => {
    const store = await started();
    bridge.answer('update_install', null);
    await store.installUpdate();
    expect(store.updating).toBe(true);
    bridge.refuse('update_install', 'The download was interrupted.');
    await store.installUpdate();
    expect(store.updating).toBe(false);
    expect(store.updateError).toBe('The download was interrupted.');
  });
});

describe('PIN status', () => {
  it('a failed read changes nothing', async () => {
    bridge.answer('pin_status', pinStatus({ set: true, lock_minutes: 10 }));
    const store = await started();
    bridge.refuse('pin_status', 'busy');
    await store.refreshPin();
    expect(store.pin.lock_minutes).toBe(10);
  });

  it('an older answer never overwrites a newer one', async () => {
    const store = await started();
    bridge.hold('pin_status');
    const a = store.refreshPin();
    const b = store.refreshPin();
    bridge.held[1].resolve(pinStatus({ set: true, lock_minutes: 15 }));
    bridge.held[0].resolve(pinStatus({ set: false, lock_minutes: 5 }));
    await Promise.all([a, b]);
    expect(store.pin.lock_minutes).toBe(15);
  });
});

describe('has and can', () => {
  it.each([
    [{ tables: { x: true } }, true],
    [{ tables: { x: 1 } }, true],
    [{ tables: { x: {} } }, true],
    [{ tables: { x: false } }, false],
    [{ tables: { x: null } }, false],
    [{ tables: { x: 0 } }, false],
    [{ tables: { x: '' } }, false],
    [{ tables: {} }, false],
    [{}, false],
    [null, false]
  ])('has with %j is %s', async (boot, expected) => {
    bridge.answer('get_bootstrap', boot);
    const store = await started();
    expect(store.has('x')).toBe(expected);
  });

  // Only a JSON boolean is a permission: the core refuses anything else.
  it.each([
    [{ actions: { x: true } }, true],
    [{ actions: { x: false } }, true],
    [{ actions: { x: 1 } }, false],
    [{ actions: { x: 'true' } }, false],
    [{ actions: { x: null } }, false],
    [{ actions: {} }, false],
    [{ actions: null }, false],
    [null, false]
  ])('can with %j is %s', async (boot, expected) => {
    bridge.answer('get_bootstrap', boot);
    const store = await started();
    expect(store.can('x')).toBe(expected);
  });

  it('inherited names are not tables or actions', async () => {
    bridge.answer('get_bootstrap', { tables: {}, actions: {} });
    const store = await started();
    expect(store.has('constructor')).toBe(false);
    expect(store.can('toString')).toBe(false);
  });
});

describe('navigation', () => {
  const hotel = { tables: { hotel_rooms: true, restaurant_orders: true } };
  const restaurant = { tables: { restaurant_orders: true } };
  it.each([
    ['tills, hotel', hotel, 'tills', undefined, 'frontdesk', 'tills'],
    ['tills with a tab, hotel', hotel, 'tills', 'counts', 'frontdesk', 'counts'],
    ['tills, restaurant only', restaurant, 'tills', undefined, 'restaurant', 'tills'],
    ['tills with a tab, restaurant only', restaurant, 'tills', 'counts', 'restaurant', 'counts'],
    ['tills, neither', {}, 'tills', undefined, 'tills', ''],
    ['wakeups with a tab, hotel', hotel, 'wakeups', 'x', 'frontdesk', 'wakeups'],
    ['wakeups, restaurant only', restaurant, 'wakeups', 'x', 'wakeups', 'x'],
    ['an ordinary view', hotel, 'stock', undefined, 'stock', ''],
    ['an ordinary view with a tab', hotel, 'accounting', 'invoices', 'accounting', 'invoices']
  ])('go: %s', async (_n, boot, view, tab, wantView, wantTab) => {
    bridge.answer('get_bootstrap', boot);
    const store = await started();
    store.go(view, tab);
    expect([store.view, store.tab]).toEqual([wantView, wantTab]);
  });

  it('takeTab hands the pending tab over once', async () => {
    const store = await started();
    store.go('frontdesk', 'rooms');
    expect(store.takeTab('frontdesk', ['rooms', 'stays'])).toBe('rooms');
    expect(store.tab).toBe('');
    expect(store.takeTab('frontdesk', ['rooms', 'stays'])).toBeNull();
  });

  it.each([
    ['another view', 'restaurant', ['rooms']],
    ['a tab it does not allow', 'frontdesk', ['stays']]
  ])('takeTab for %s returns null and keeps the tab', async (_n, view, allowed) => {
    const store = await started();
    store.go('frontdesk', 'rooms');
    expect(store.takeTab(view, allowed)).toBeNull();
    expect(store.tab).toBe('rooms');
  });
});

describe('initial state', () => {
  it('starts connecting, at home, unlocked, with the defaults the page relies on', () => {
    const store = new AppStore();
    expect(store.status).toEqual({ state: 'connecting', message: '', server: '', last_sync: 0, pending: 0, attention: 0 });
    expect([store.view, store.tab, store.dialer, store.ready, store.locked, store.lostLink, store.offline]).toEqual([
      'home', '', false, false, false, false, false
    ]);
    expect([store.pin.set, store.pin.lock_minutes]).toEqual([false, 5]);
    expect([store.update, store.updating, store.updateError, store.all]).toEqual([null, false, '', 0]);
    expect(store.lastInput).toBe(Date.now());
  });
});
