// The time the phone lists write their times against. "Yesterday 16:05" and
// a time alone for today change at midnight, so the clock moves on each
// minute rather than only when rows change.
import { onDestroy } from 'svelte';

/** Call while a component is being set up; the timer stops with it. */
export function minuteClock(): { readonly now: Date } {
  let now = $state(new Date());
  const timer = setInterval(() => (now = new Date()), 60_000);
  onDestroy(() => clearInterval(timer));
  return {
    get now() {
      return now;
    }
  };
}
