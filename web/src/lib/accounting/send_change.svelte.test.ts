import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { appStore } from '$lib/stores/app.svelte';
import { SAVED_OFFLINE, SENT, followSelection, refusedText, sendChange } from './send_change.svelte';

const bridge = new FakeBridge();
beforeAll(() => installFakeBridge(bridge));
afterAll(() => installFakeBridge(null));
beforeEach(() => {
  bridge.calls = [];
  bridge.held = [];
  appStore.status = { state: 'online', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
});

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('sendChange', () => {
  it('turns away a second send while the first is on its way', async () => {
    bridge.hold('perform');
    const sender = sendChange();
    const first = sender.send('invoice.pay', { amount: 5 }, 'pay');
    const second = sender.send('invoice.pay', { amount: 5 }, 'pay');
    expect(sender.busy).toBe(true);
    expect(await second).toBe(false);
    await tick();
    expect(bridge.callsOf('perform')).toHaveLength(1);
    bridge.held[0].resolve('uuid-1');
    expect(await first).toBe(true);
    expect(sender.busy).toBe(false);
    expect(sender.note).toBe(SENT);
  });

  it.each([
    ['online', SENT],
    ['offline', SAVED_OFFLINE]
  ])('notes where the change went when %s', async (state, note) => {
    appStore.status = { state: state as 'online', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
    bridge.answer('perform', 'uuid');
    const sender = sendChange();
    expect(await sender.send('invoice.create', {}, 'x')).toBe(true);
    expect(sender.error).toBe('');
    expect(sender.note).toBe(note);
  });

  it('keeps the last note and shows the refusal', async () => {
    const sender = sendChange();
    bridge.answer('perform', 'uuid');
    await sender.send('invoice.create', {}, 'x');
    bridge.refuse('perform', 'This action needs a connection.');
    expect(await sender.send('invoice.void', {}, 'y')).toBe(false);
    expect(sender.error).toBe('This action needs a connection.');
    expect(sender.note).toBe(SENT);
    expect(sender.busy).toBe(false);
  });
});

describe('followSelection', () => {
  function setUp(initial: string, rows: Record<string, unknown>[], ready = true) {
    let selection = $state(initial);
    const detail = $state({ rows, ready });
    let followed: ReturnType<typeof followSelection> | null = null;
    const cleanup = $effect.root(() => {
      followed = followSelection(
        () => selection,
        (v) => (selection = v),
        detail
      );
    });
    flushSync();
    return {
      get selection() {
        return selection;
      },
      set selection(v: string) {
        selection = v;
      },
      get refusal() {
        return followed!.refusal;
      },
      detail,
      cleanup
    };
  }

  it('drops a shown row that went away, not a selection never shown', () => {
    const s = setUp('12', [{ _rid: '12' }]);
    s.detail.rows = [];
    flushSync();
    expect(s.selection).toBe('');
    s.selection = '99';
    flushSync();
    expect(s.selection).toBe('99');
    s.cleanup();
  });

  it('follows a row made on this PC to its server id, unless the selection moved', async () => {
    bridge.answer('resolve_ref', '5003');
    const s = setUp('local:abc', []);
    await tick();
    flushSync();
    expect(s.selection).toBe('5003');
    expect(bridge.callsOf('resolve_ref')).toEqual([{ local: 'local:abc' }]);

    bridge.hold('resolve_ref');
    s.selection = 'local:def';
    flushSync();
    s.selection = '7';
    flushSync();
    bridge.held[0].resolve('6000');
    await tick();
    flushSync();
    expect(s.selection).toBe('7');
    s.cleanup();
  });

  // A row made on this PC is gone and the server gave it no id: its operation
  // was refused (and waits under Changes) or discarded.
  const op = (over: Record<string, unknown>) => ({ id: 4, action: 'invoice.create', label: 'New invoice — Ana', state: 'rejected', error: null, message: null, result: null, created_at: 0, updated_at: 0, body: { ref: 'local:abc' }, op_uuid: 'u4', ...over });
  it.each([
    ['refused with a message', [op({ message: 'The customer is closed.' })], 'local:abc', 'The customer is closed.'],
    ['refused without one', [op({})], 'local:abc', ''],
    ['still waiting to be sent', [op({ state: 'pending' })], 'local:abc', null],
    ['discarded', [op({ body: { ref: 'local:other' } })], 'local:abc', null]
  ])('a row made here and gone: %s', async (_what, outbox, selection, refusal) => {
    bridge.answer('resolve_ref', null);
    bridge.answer('outbox_list', outbox);
    const s = setUp('local:abc', [{ _rid: 'local:abc' }]);
    s.detail.rows = [];
    flushSync();
    await tick();
    await tick();
    flushSync();
    expect(s.refusal).toBe(refusal);
    // A discarded row went away: the selection goes with it.
    expect(s.selection).toBe(_what === 'discarded' ? '' : selection);
    s.selection = '7';
    flushSync();
    expect(s.refusal).toBe(null);
    s.cleanup();
  });

  it.each([
    ['invoice', 'The customer is closed.', 'The server refused this invoice: The customer is closed. It stays under Changes, where it can be retried or discarded.'],
    ['bill', 'Duplicate bill number', 'The server refused this bill: Duplicate bill number. It stays under Changes, where it can be retried or discarded.'],
    ['bill', '  ', 'The server refused this bill. It stays under Changes, where it can be retried or discarded.']
  ])('refusedText(%j, %j)', (what, message, want) => {
    expect(refusedText(what, message)).toBe(want);
  });

  it('waits while the detail query is not ready', () => {
    const s = setUp('12', [], false);
    expect(s.selection).toBe('12');
    s.cleanup();
  });
});
