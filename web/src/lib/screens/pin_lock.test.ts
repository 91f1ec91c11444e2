import { describe, expect, it } from 'vitest';
import { digitsOnly, pendingLine, readUnlockError } from './pin_lock';

describe('PIN fields', () => {
  it.each([
    ['1234', '1234'],
    ['12a3b4', '1234'],
    [' 12-34 ', '1234'],
    ['123456789', '12345678'],
    ['abc', ''],
    // digits of other scripts and full-width digits are not PIN digits
    ['١٢٣٤', ''],
    ['１２３４', ''],
    ['12३4', '124']
  ])('%j keeps %j', (typed, kept) => {
    expect(digitsOnly(typed)).toBe(kept);
  });
});

describe('a refused unlock', () => {
  it.each([
    ['wrong:4', 'That PIN is not right. 4 tries left, then your password is needed.'],
    ['wrong:2', 'That PIN is not right. 2 tries left, then your password is needed.'],
    ['wrong:1', 'That PIN is not right. 1 try left, then your password is needed.'],
    ['wrong:', 'wrong:'],
    ['wrong:x', 'wrong:x'],
    ['locked', 'locked'],
    ['The PIN could not be checked.', 'The PIN could not be checked.']
  ])('%j shows %j', (text, shown) => {
    expect(readUnlockError(text)).toEqual({ tooMany: false, text: shown });
  });

  it('"too_many" switches to the password', () => {
    expect(readUnlockError('too_many')).toEqual({ tooMany: true });
  });
});

describe('the changes still being sent', () => {
  it.each([
    [0, ''],
    [1, '1 change is still being sent in the background.'],
    [3, '3 changes are still being sent in the background.']
  ])('%i pending: %j', (n, line) => {
    expect(pendingLine(n)).toBe(line);
  });
});
