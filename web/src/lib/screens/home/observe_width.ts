// An element's width as layout found it: `{@attach observeWidth((w) => ...)}`.
// A ResizeObserver tells it after each layout that changes it, so it is never
// read while the page is being drawn, where reading it (as bind:clientWidth
// does when the element is made) forces a layout of the whole page.
import type { Attachment } from 'svelte/attachments';

/** Calls `seen` with the element's border-box width, rounded to whole pixels. */
export function observeWidth(seen: (width: number) => void): Attachment<HTMLElement> {
  return (el) => {
    const observer = new ResizeObserver(([entry]) => seen(Math.round(entry.borderBoxSize[0].inlineSize)));
    observer.observe(el, { box: 'border-box' });
    return () => observer.disconnect();
  };
}
