import { describe, expect, it } from 'vitest';
import { callBlockReason, colleaguesSpec, mailtoUrl, presenceOf, presenceStates, usedFor, UNKNOWN_COLOUR } from './colleagues';

describe('callBlockReason', () => {
  const ready = { status: 'ready', message: '', onCall: false };
  it.each([
    ['the own row', { id: 11, extension: '204' }, ready, 'This is you'],
    ['no extension', { id: 12, extension: '' }, ready, 'No extension'],
    ['on a call', { id: 12, extension: '211' }, { ...ready, onCall: true }, 'Already on a call'],
    ['free to call', { id: 12, extension: '211' }, ready, ''],
    ['connecting with a message', { id: 12, extension: '211' }, { status: 'connecting', message: 'Connecting…', onCall: false }, 'Connecting…'],
    ['off without a message', { id: 12, extension: '211' }, { status: 'off', message: '', onCall: false }, 'The phone is not connected']
  ])('%s', (_, row, phone, reason) => {
    expect(callBlockReason(row, '11', phone)).toBe(reason);
  });
});

describe('presence', () => {
  const states = presenceStates({ presence_states: [{ state: 'busy', label: 'Busy', colour: '#d9534f' }, null, { label: 'no key' }] });
  it('keeps the listed states and shows an unlisted one by its key in grey', () => {
    expect(states).toEqual([{ state: 'busy', label: 'Busy', colour: '#d9534f' }]);
    expect(presenceOf(states, 'on_break')).toEqual({ state: 'on_break', label: 'on_break', colour: UNKNOWN_COLOUR });
  });
  it('filters on active colleagues always', () => {
    expect(colleaguesSpec('', 'all').where).toEqual([['admin_status', '=', 'active']]);
    expect(colleaguesSpec('', 'busy').where).toEqual([
      ['admin_status', '=', 'active'],
      ['presence_status', '=', 'busy']
    ]);
  });
});

describe('mail links', () => {
  it.each([
    ['zoe@aurora.test', 'mailto:zoe@aurora.test'],
    ['raj+night@aurora.test', 'mailto:raj%2Bnight@aurora.test'],
    ['a@b.test?bcc=spy@x.test&body=hi', 'mailto:a@b.test%3Fbcc%3Dspy@x.test%26body%3Dhi']
  ])('%s opens %s, never with extra headers', (address, url) => {
    expect(mailtoUrl(address)).toBe(url);
    expect(decodeURIComponent(mailtoUrl(address).slice(7))).toBe(address);
  });
});

describe('labels', () => {
  it.each([
    ['ring_group', 'Ring Group'],
    ['user', 'User'],
    [null, '']
  ])('%s is used for %s', (type, text) => {
    expect(usedFor(type)).toBe(text);
  });
});
