// The time a component writes its relative texts against ("12 min ago",
// "Yesterday 16:05", a call's 75:03). Those change with the clock, not only
// when their rows do, so the time moves on at the pace the texts need.
import { onDestroy } from 'svelte';

/** Call while a component is being set up; the timer stops with it. `now` is in ms. */
export function tickingClock(everyMs: number): { readonly now: number } {
  let now = $state(Date.now());
  const timer = setInterval(() => (now = Date.now()), everyMs);
  onDestroy(() => clearInterval(timer));
  return {
    get now() {
      return now;
    }
  };
}
