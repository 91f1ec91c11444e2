import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from './api';
import { errorText, installFakeBridge, invoke, listen, openUrl, setWindowTheme } from './shell';
import { FakeBridge } from './shell/fake_bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  installFakeBridge(bridge);
});
afterEach(() => installFakeBridge(null));

const spec = { where: [['status', '=', 'ready']], limit: 5 };
const patches = [{ key: 'hotel_rooms', row_id: '7', values: { status: 'dirty' } }];

// [what is called, the command, the exact argument object sent]
const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['status', () => api.status(), 'get_status', {}],
  ['bootstrap', () => api.bootstrap(), 'get_bootstrap', {}],
  ['lastLogin', () => api.lastLogin(), 'get_last_login', {}],
  ['login without trust or workspace', () => api.login('desk.example', 'ann', 'pw'), 'login',
    { server: 'desk.example', username: 'ann', password: 'pw', trust: null, workspace: null, discardPending: false }],
  ['login with both', () => api.login('s', 'u', 'p', 'ab'.repeat(32), 'hotel'), 'login',
    { server: 's', username: 'u', password: 'p', trust: 'ab'.repeat(32), workspace: 'hotel', discardPending: false }],
  ['login discarding unsent changes', () => api.login('s', 'u', 'p', null, null, true), 'login',
    { server: 's', username: 'u', password: 'p', trust: null, workspace: null, discardPending: true }],
  ['logout', () => api.logout(false), 'logout', { discardPending: false }],
  ['query', () => api.query('hotel_rooms', spec as never), 'query', { key: 'hotel_rooms', spec }],
  ['perform without options', () => api.perform('room.clean', { id: 7 }), 'perform',
    { action: 'room.clean', body: { id: 7 }, label: null, patches: [], baseRows: [] }],
  ['perform with options, unknown members not sent',
    () => api.perform('room.clean', null, { label: 'Clean 7', patches, baseRows: [['hotel_rooms', '7']], extra: 1 } as never),
    'perform', { action: 'room.clean', body: null, label: 'Clean 7', patches, baseRows: [['hotel_rooms', '7']] }],
  ['outbox', () => api.outbox(), 'outbox_list', {}],
  ['discard', () => api.discard(3), 'outbox_discard', { id: 3 }],
  ['retry', () => api.retry(4), 'outbox_retry', { id: 4 }],
  ['syncNow', () => api.syncNow(), 'sync_now', {}],
  ['resolveRef', () => api.resolveRef('local:x'), 'resolve_ref', { local: 'local:x' }],
  ['media', () => api.media('voicemail', 9), 'media_get', { kind: 'voicemail', id: 9 }],
  ['pinStatus', () => api.pinStatus(), 'pin_status', {}],
  ['pinSet without current sends no key', () => api.pinSet('1234'), 'pin_set', { pin: '1234' }],
  ['pinSet with null current sends null', () => api.pinSet('1234', null), 'pin_set', { pin: '1234', current: null }],
  ['pinSet with current', () => api.pinSet('1234', '9999'), 'pin_set', { pin: '1234', current: '9999' }],
  ['pinClear', () => api.pinClear('1234'), 'pin_clear', { current: '1234' }],
  ['pinMinutes', () => api.pinMinutes(10), 'pin_minutes', { minutes: 10 }],
  ['pinLock', () => api.pinLock(), 'pin_lock', {}],
  ['pinUnlock', () => api.pinUnlock('1234'), 'pin_unlock', { pin: '1234' }],
  ['updateCheck', () => api.updateCheck(), 'update_check', {}],
  ['updateInstall', () => api.updateInstall(), 'update_install', {}],
  ['meetingRoster', () => api.meetingRoster('800'), 'meeting_roster', { extension: '800' }],
  ['sipRelay', () => api.sipRelay('wss://pbx.example/ws'), 'sip_relay', { upstream: 'wss://pbx.example/ws' }],
  ['showWindow', () => api.showWindow(), 'show_window', {}],
  ['openWeb', () => api.openWeb('/login'), 'open_web', { path: '/login' }],
  ['openWebSigned', () => api.openWebSigned('expert-setup'), 'open_web_signed', { page: 'expert-setup' }],
  ['docFetch', () => api.docFetch('invoice', { id: 5 }), 'doc_fetch', { kind: 'invoice', params: { id: 5 } }],
  ['docSave opens by default', () => api.docSave('invoice', { id: 5 }), 'doc_save', { kind: 'invoice', params: { id: 5 }, open: true }],
  ['docSave without opening', () => api.docSave('invoice', {}, false), 'doc_save', { kind: 'invoice', params: {}, open: false }],
  ['docEmail without to and note', () => api.docEmail('invoice', { id: 5 }), 'doc_email',
    { kind: 'invoice', params: { id: 5 }, to: null, note: null }],
  ['docEmail with both', () => api.docEmail('invoice', {}, 'a@b.c', 'Hi'), 'doc_email',
    { kind: 'invoice', params: {}, to: 'a@b.c', note: 'Hi' }],
  ['printPage', () => api.printPage(), 'print_page', {}]
];

describe('api', () => {
  it.each(cases)('%s', async (_name, call, cmd, args) => {
    bridge.on(cmd, () => 'ok');
    await expect(call()).resolves.toBe('ok');
    expect(bridge.calls).toEqual([{ cmd, args }]);
    // Exact keys: a left-out argument must be absent, not undefined.
    expect(Object.keys(bridge.calls[0].args).sort()).toEqual(Object.keys(args).sort());
  });

  it('covers every method of the client', () => {
    const called = new Set(cases.map(([, , cmd]) => cmd));
    expect(Object.keys(api)).toHaveLength(30);
    expect(called.size).toBe(30);
  });

  it('passes byte results through as the ArrayBuffer the bridge gave', async () => {
    const bytes = new Uint8Array([37, 80, 68, 70]).buffer;
    bridge.answer('doc_fetch', bytes);
    const got = await api.docFetch('invoice', {});
    expect(got).toBe(bytes);
    expect(new Blob([got]).size).toBe(4);
  });

  it('rejects with the core error text unchanged', async () => {
    bridge.refuse('pin_unlock', 'wrong:3');
    await expect(api.pinUnlock('0000')).rejects.toBe('wrong:3');
  });

  it.each([
    ['a text', 'locked', 'locked'],
    ['an Error', new Error('boom'), 'boom'],
    ['a number', 42, '42']
  ])('errorText of %s', (_n, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it('turns an Error thrown by the bridge into its text', async () => {
    bridge.on('get_status', () => {
      throw new Error('channel closed');
    });
    await expect(invoke('get_status')).rejects.toBe('channel closed');
  });

  it('refuses clearly when no shell is there', async () => {
    installFakeBridge(null);
    await expect(api.status()).rejects.toBe('The desktop shell is not available.');
  });
});

describe('shell facilities', () => {
  it('delivers events as {event, payload} and ends the subscription', async () => {
    const seen: unknown[] = [];
    const stop = await listen('status', (e) => seen.push(e));
    bridge.emit('status', { state: 'online' });
    stop();
    bridge.emit('status', { state: 'offline' });
    expect(seen).toEqual([{ event: 'status', payload: { state: 'online' } }]);
  });

  it('asks the shell to open addresses and set the window theme', async () => {
    await openUrl('mailto:desk@example.com');
    await setWindowTheme(null);
    await setWindowTheme('dark');
    expect(bridge.shellCalls).toEqual([
      { cmd: 'open_url', args: { url: 'mailto:desk@example.com' } },
      { cmd: 'set_theme', args: { theme: null } },
      { cmd: 'set_theme', args: { theme: 'dark' } }
    ]);
  });
});
