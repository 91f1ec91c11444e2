// Whether a region's content fits it sideways, for tests of narrow windows:
// the elements that stick out past its left or right edge, and how far the
// region itself would scroll sideways.
import type { Locator } from 'playwright-core';

export async function sidewaysOverflow(region: Locator, selector: string): Promise<{ outside: number; scroll: number }> {
  return region.evaluate((box, sel) => {
    const edge = box.getBoundingClientRect();
    const outside = [...box.querySelectorAll(sel)].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && (r.left < edge.left || r.right > edge.right);
    }).length;
    return { outside, scroll: box.scrollWidth - box.clientWidth };
  }, selector);
}
