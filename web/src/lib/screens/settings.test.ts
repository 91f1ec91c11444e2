import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { NO_APP_PUBLISHED } from '$lib/system-texts';
import {
  PINS_DIFFER,
  PIN_RULE,
  consoleLink,
  lockChoices,
  minutesText,
  pinSetText,
  removePin,
  submitPin,
  updateResult
} from './settings';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().answer('pin_set', null).answer('pin_clear', null);
  installFakeBridge(bridge);
});
afterEach(() => installFakeBridge(null));

const form = (pin: string, again = pin, extra: Partial<Parameters<typeof submitPin>[0]> = {}) => ({
  pin,
  again,
  current: '',
  hadPin: false,
  minutes: 5,
  ...extra
});

describe('the PIN form', () => {
  it.each([
    ['123', '123', PIN_RULE],
    ['', '', PIN_RULE],
    ['123456789', '123456789', PIN_RULE],
    ['12a4', '12a4', PIN_RULE],
    ['١٢٣٤', '١٢٣٤', PIN_RULE],
    ['1234', '1243', PINS_DIFFER],
    ['1234', '', PINS_DIFFER]
  ])('%j / %j is refused with %j and the core is not asked', async (pin, again, text) => {
    expect(await submitPin(form(pin, again))).toEqual({ ok: false, text });
    expect(bridge.calls).toEqual([]);
  });

  it('a first PIN is sent with no current PIN', async () => {
    expect(await submitPin(form('2468', '2468', { current: '9999' }))).toEqual({
      ok: true,
      text: 'PIN set. Dormelux locks after 5 minutes without use.'
    });
    expect(bridge.callsOf('pin_set')).toEqual([{ pin: '2468', current: null }]);
  });

  it('a change sends the current PIN and reads "PIN changed."', async () => {
    expect(await submitPin(form('24681357', '24681357', { current: '1234', hadPin: true }))).toEqual({
      ok: true,
      text: 'PIN changed.'
    });
    expect(bridge.callsOf('pin_set')).toEqual([{ pin: '24681357', current: '1234' }]);
  });

  it("the core's refusal is the error text", async () => {
    bridge.refuse('pin_set', 'The current PIN is not right.');
    expect(await submitPin(form('2468', '2468', { current: '0000', hadPin: true }))).toEqual({
      ok: false,
      text: 'The current PIN is not right.'
    });
    bridge.refuse('pin_clear', 'The current PIN is not right.');
    expect(await removePin('0000')).toEqual({ ok: false, text: 'The current PIN is not right.' });
  });

  it('removing sends the current PIN', async () => {
    expect(await removePin('1234')).toEqual({ ok: true, text: 'PIN removed. The app no longer locks.' });
    expect(bridge.callsOf('pin_clear')).toEqual([{ current: '1234' }]);
  });

  it.each([
    [1, 'PIN set. Dormelux locks after 1 minute without use.'],
    [10, 'PIN set. Dormelux locks after 10 minutes without use.']
  ])('a first PIN with %i idle minutes reads %j', (minutes, text) => {
    expect(pinSetText(false, minutes)).toBe(text);
  });
});

describe('the idle-time choices', () => {
  it.each([
    [5, [1, 2, 5, 10, 15, 30, 60]],
    [1, [1, 2, 5, 10, 15, 30, 60]],
    [7, [1, 2, 5, 7, 10, 15, 30, 60]],
    [240, [1, 2, 5, 10, 15, 30, 60, 240]],
    [NaN, [1, 2, 5, 10, 15, 30, 60]],
    [2.5, [1, 2, 5, 10, 15, 30, 60]]
  ])('a stored %d offers %j', (current, list) => {
    expect(lockChoices(current)).toEqual(list);
  });

  it.each([
    [1, '1 minute'],
    [2, '2 minutes'],
    [60, '60 minutes']
  ])('%i reads %j', (n, text) => {
    expect(minutesText(n)).toBe(text);
  });
});

describe('the web console link', () => {
  it.each([
    ['https://desk.example', 'https://desk.example/login'],
    ['https://desk.example/', 'https://desk.example/login'],
    ['http://192.168.0.10/admin', 'http://192.168.0.10/admin/login'],
    ['', null],
    [null, null]
  ])('server %j links to %j', (server, link) => {
    expect(consoleLink(server)).toBe(link);
  });
});

describe("the update card's result line", () => {
  const info = (available: boolean, version: string | null) => ({ available, current: '0.7.3', version });
  it.each([
    ['no check made here', false, info(false, '0.7.3'), '', ''],
    ['the same version published', true, info(false, '0.7.3'), '', 'You have the newest version.'],
    ['nothing published', true, info(false, null), '', NO_APP_PUBLISHED],
    ['a newer version', true, info(true, '0.7.4'), '', ''],
    ['a failed check', true, info(false, '0.7.3'), 'The server could not be reached to check for updates.', ''],
    ['no information yet', true, null, '', '']
  ])('%s', (_what, checked, update, error, line) => {
    expect(updateResult(checked, update, error)).toBe(line);
  });
});
