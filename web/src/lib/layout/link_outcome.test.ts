import { describe, expect, it } from 'vitest';
import { LinkOutcome } from './link_outcome.svelte';

function deferred() {
  let resolve!: () => void, reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('a link shows the outcome of its latest click', () => {
  it.each([
    ['an earlier failure arriving after the later click opened', 'fail', 'open', ''],
    ['an earlier failure arriving after the later click failed', 'fail', 'fail', 'later'],
    ['an earlier success arriving after the later click failed', 'open', 'fail', 'later']
  ])('%s', async (_what, first, second, want) => {
    const link = new LinkOutcome();
    const a = deferred();
    const b = deferred();
    const one = link.run(() => a.promise);
    const two = link.run(() => b.promise);
    if (second === 'fail') b.reject('later');
    else b.resolve();
    await two;
    if (first === 'fail') a.reject('earlier');
    else a.resolve();
    await one;
    expect(link.error).toBe(want);
  });

  it('a click clears the previous failure while it is under way', async () => {
    const link = new LinkOutcome();
    await link.run(() => Promise.reject('Sign in first.'));
    expect(link.error).toBe('Sign in first.');
    const a = deferred();
    const run = link.run(() => a.promise);
    expect(link.error).toBe('');
    a.resolve();
    await run;
    expect(link.error).toBe('');
  });
});
