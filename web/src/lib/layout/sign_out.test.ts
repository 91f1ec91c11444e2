import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { appStore } from '$lib/stores/app.svelte';
import { signOutStep } from './sign_out';

let calls: [string, Record<string, unknown>][];

function bridgeRefusing(text: string | null) {
  calls = [];
  installFakeBridge({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'logout' && text !== null) throw text;
      return null;
    },
    listen: async () => () => {},
    shell: async () => null
  });
}

beforeEach(() => {
  appStore.boot = { tables: { hotel_rooms: true } };
  appStore.view = 'frontdesk';
});
afterEach(() => installFakeBridge(null));

describe('sign-out step', () => {
  it('signs out: forgets the bootstrap and returns home', async () => {
    bridgeRefusing(null);
    expect(await signOutStep(false)).toEqual({ unsent: null, error: '' });
    expect(calls).toEqual([['logout', { discardPending: false }]]);
    expect(appStore.boot).toBeNull();
    expect(appStore.view).toBe('home');
  });

  it.each([
    ['2 change(s) have not reached the server yet.', 2],
    ['1 change(s) have not reached the server yet.', 1]
  ])('the refusal %j asks about %i waiting changes', async (text, n) => {
    bridgeRefusing(text);
    expect(await signOutStep(false)).toEqual({ unsent: n, error: '' });
    expect(appStore.boot).not.toBeNull();
    expect(appStore.view).toBe('frontdesk');
  });

  it.each(['locked', 'Could not reach the server (timed out)', 'Command logout not found'])(
    'any other failure %j is shown as text and keeps the session',
    async (text) => {
      bridgeRefusing(text);
      expect(await signOutStep(false)).toEqual({ unsent: null, error: text });
      expect(appStore.boot).not.toBeNull();
    }
  );

  it('a failure while discarding never reopens the question', async () => {
    bridgeRefusing('2 change(s) have not reached the server yet.');
    const out = await signOutStep(true);
    expect(calls).toEqual([['logout', { discardPending: true }]]);
    expect(out).toEqual({ unsent: null, error: '2 change(s) have not reached the server yet.' });
  });

  it('with no shell at all the failure is text, not a dialog', async () => {
    installFakeBridge(null);
    const out = await signOutStep(false);
    expect(out.unsent).toBeNull();
    expect(out.error).not.toBe('');
  });
});
