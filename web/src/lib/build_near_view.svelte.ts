// How many rows of a long list of rows of any height to build: a first batch
// at once, then one more batch whenever the end of what is built comes
// within a screen of the visible part, so a week of a thousand cards costs
// what the user scrolls through and no more. The list builds `take(rows)`
// and places `end` on an element right after them, shown while `left(rows)`
// says rows are left to build. Call
// while a component is being set up; `restart` names what starts the list
// again from the top (a new range or search), while a sync that changes the
// rows keeps what is built. Where the engine cannot tell what is in view,
// every row is built.
import type { Attachment } from 'svelte/attachments';

export interface NearView {
  /** The head of `rows` to build now. */
  take<T>(rows: T[]): T[];
  /** Whether rows of `rows` are left to build. */
  left(rows: readonly unknown[]): boolean;
  readonly end: Attachment<HTMLElement>;
}

export function buildNearView(restart: () => unknown, first = 60, more = 120): NearView {
  const everything = typeof IntersectionObserver !== 'function';
  let built = $state(everything ? Infinity : first);
  $effect(() => {
    void restart();
    if (!everything) built = first;
  });
  const end: Attachment<HTMLElement> = (marker) => {
    if (everything) return;
    let observer: IntersectionObserver | null = null;
    let frame = 0;
    // Watched anew after each batch: an observer reports only a change of
    // being near the view, and a batch can leave the end near it (a short
    // batch, the scroll bar dragged to the bottom); the scrolling ancestor is
    // looked up again, since it may only scroll once the list is long enough.
    const watch = () => {
      observer?.disconnect();
      observer = new IntersectionObserver(
        (seen) => {
          if (!seen.some((e) => e.isIntersecting)) return;
          built += more;
          frame = requestAnimationFrame(watch);
        },
        { root: scrollingAncestor(marker), rootMargin: '100% 0px' }
      );
      observer.observe(marker);
    };
    watch();
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  };
  return {
    take: (rows) => (rows.length > built ? rows.slice(0, built) : rows),
    left: (rows) => rows.length > built,
    end
  };
}

// The nearest ancestor that scrolls vertically (its margin is the one that
// counts); the window's view when none does.
function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const y = getComputedStyle(at).overflowY;
    if ((y === 'auto' || y === 'scroll') && at.scrollHeight > at.clientHeight) return at;
  }
  return null;
}
