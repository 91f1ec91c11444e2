// How a long name sits beside its amount in a list row: the name ends in an
// ellipsis on one line inside its own box, and the amount stays whole inside
// the row and the window, to the right of the name.
import assert from 'node:assert/strict';
import { waitFor } from './harness.mjs';

// A name no list row at 900 px has room for.
export const longName = (start) => `${start} — Gesellschaft für Gastronomiebedarf, Hotelausstattung und Tagungsservice`;

export async function assertNameFits(page, { row, name, amount, what }) {
  await row.scrollIntoViewIfNeeded();
  const fit = await row.evaluate((el, { nameSel, amountSel }) => {
    const box = (e) => e.getBoundingClientRect();
    const nameEl = el.querySelector(nameSel);
    const amountEl = el.querySelector(amountSel);
    const style = getComputedStyle(nameEl);
    const range = document.createRange();
    range.selectNodeContents(nameEl);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    const r = box(el);
    const n = box(nameEl);
    const a = box(amountEl);
    return {
      cut: nameEl.scrollWidth > nameEl.clientWidth,
      textOverflow: style.textOverflow,
      oneLine: lines.size === 1,
      nameInside: n.left >= r.left - 0.5 && n.right <= r.right + 0.5,
      amountText: amountEl.textContent.trim(),
      amountWhole: amountEl.scrollWidth <= amountEl.clientWidth + 1,
      amountInRow: a.width > 0 && a.left >= r.left - 0.5 && a.right <= r.right + 0.5,
      amountInWindow: a.right <= window.innerWidth && a.bottom <= window.innerHeight,
      amountBesideName: a.left >= n.right - 0.5,
    };
  }, { nameSel: name, amountSel: amount });
  assert.ok(fit.cut, `${what}: the long name is shortened`);
  assert.equal(fit.textOverflow, 'ellipsis', `${what}: the name ends in an ellipsis`);
  assert.ok(fit.oneLine, `${what}: the name on one line`);
  assert.ok(fit.nameInside, `${what}: the name inside its row`);
  assert.notEqual(fit.amountText, '', `${what}: the amount has a text`);
  assert.ok(fit.amountWhole, `${what}: the amount ${fit.amountText} whole`);
  assert.ok(fit.amountInRow && fit.amountInWindow, `${what}: the amount ${fit.amountText} inside the row and the window`);
  assert.ok(fit.amountBesideName, `${what}: the amount to the right of the name`);
}

// Whether an element shows all of its text.
export const wholeText = (locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth);

// The window at 900 × 600, once the page has taken the new size.
export async function narrowWindow(page) {
  await page.setViewportSize({ width: 900, height: 600 });
  await waitFor(() => page.evaluate(() => window.innerWidth === 900 && window.innerHeight === 600), { what: 'the page at 900 × 600' });
}

// Gives the rows of `key` that `pick` chooses the name `rename` makes of
// them, on the desk server before the program first syncs. The server keeps
// rows as arrays in its columns' order; `pick` and `rename` see them named.
export async function renameRows(desk, key, pick, rename) {
  const { columns, rows } = (await desk.control('state')).tables[key];
  const named = (row) => Object.fromEntries(columns.map((c, i) => [c, row[i]]));
  const upsert = rows.map(named).filter(pick).map((row) => {
    const renamed = rename(row);
    return columns.map((c) => renamed[c]);
  });
  assert.ok(upsert.length > 0, `rows of ${key} to rename`);
  await desk.control('rows', { key, upsert });
}
