import { describe, expect, it } from 'vitest';
import { iconPath, iconPaths } from './icons';
import { rowKeys, visibleRange } from './virtual_range';

const NAMES = [
  'home', 'users', 'hash', 'inbox', 'search', 'wifi', 'wifiOff', 'refresh', 'alert', 'check', 'x', 'logout',
  'phone', 'mail', 'clock', 'lock', 'server', 'command', 'upload', 'play', 'voicemail', 'mic', 'micOff', 'pause',
  'grid', 'phoneIn', 'phoneOut', 'phoneMissed', 'hangup', 'bed', 'star', 'plus', 'trash', 'book', 'utensils',
  'disc', 'receipt', 'box', 'wallet', 'download', 'video', 'videoOff', 'maximize', 'minimize', 'sun', 'moon',
  'monitor', 'tv', 'alarm', 'printer', 'external', 'file', 'copy', 'link', 'edit', 'bell', 'chart', 'move',
  'calendar', 'arrowRight', 'globe', 'gear'
];

describe('icons', () => {
  it('are the 62 names, in order', () => {
    expect(NAMES).toHaveLength(62);
    expect(Object.keys(iconPaths)).toEqual(NAMES);
  });

  it('each is one well-formed path that stays inside the 24 x 24 box', () => {
    for (const name of NAMES) {
      const d = iconPath(name)!;
      expect(d, name).toMatch(/^M[-0-9.,\sMmLlHhVvCcSsQqTtAaZz]+$/);
      // Absolute coordinates of move and line commands stay within the box.
      for (const m of d.matchAll(/[ML]\s*(-?[\d.]+)[ ,](-?[\d.]+)/g)) {
        expect(Number(m[1]), name).toBeGreaterThanOrEqual(0);
        expect(Number(m[1]), name).toBeLessThanOrEqual(24);
        expect(Number(m[2]), name).toBeGreaterThanOrEqual(0);
        expect(Number(m[2]), name).toBeLessThanOrEqual(24);
      }
    }
  });

  it('no two names share a drawing', () => {
    expect(new Set(Object.values(iconPaths)).size).toBe(62);
  });

  it.each(['', 'Home', 'constructor', 'toString', 'nope'])('%j draws nothing', (name) => {
    expect(iconPath(name)).toBeNull();
  });
});

describe('virtual list rows', () => {
  it.each([
    // count, row height, scroll offset, visible height, first, end (exclusive)
    [10_000, 48, 0, 600, 0, 21],
    [10_000, 48, 48_000, 600, 992, 1021],
    [10_000, 48, 100, 600, 0, 23],
    [10, 48, 0, 600, 0, 10],
    [0, 48, 0, 600, 0, 0],
    [10_000, 58, 5_800, 580, 92, 118],
    [30, 48, 1_000_000, 600, 9, 30]
  ])('%i rows of %i px at %i px in %i px: rows %i to %i', (count, h, top, height, start, end) => {
    const r = visibleRange(count, h, top, height);
    expect(r.start).toBe(start);
    expect(r.end).toBe(end);
    expect(r.end - r.start).toBeLessThanOrEqual(Math.ceil(height / h) + 17);
  });
});

describe('virtual list keys', () => {
  const keys = (items: unknown[], start = 0, end = items.length, key?: (item: any, i: number) => unknown) =>
    rowKeys(items, start, end, key).map((r) => r.key);

  it.each([
    ['mirror rows, by their _rid', [{ _rid: '7' }, { _rid: 'local:ab' }, { _rid: 3 }], ['rid:7', 'rid:local:ab', 'rid:3']],
    ['rows without one, by place', [{ name: 'a' }, null, 'text'], ['at:0', 'at:1', 'at:2']],
    ['a _rid met twice, the second by place', [{ _rid: '7' }, { _rid: '7' }], ['rid:7', '\u0000at:1']]
  ])('%s', (_n, items, expected) => {
    expect(keys(items)).toEqual(expected);
  });

  it('a row keeps its key when a row above it goes', () => {
    const rows = ['a', 'b', 'c', 'd'].map((_rid) => ({ _rid }));
    const before = rowKeys(rows, 0, 4).find((r) => r.item._rid === 'c')!;
    const after = rowKeys(rows.filter((r) => r._rid !== 'b'), 0, 3).find((r) => r.item._rid === 'c')!;
    expect([after.key, after.index]).toEqual([before.key, 1]);
  });

  it('takes a key function, and indexes from the first row shown', () => {
    const rows = Array.from({ length: 50 }, (_, i) => ({ number: 100 + i }));
    const shown = rowKeys(rows, 10, 13, (r) => r.number);
    expect(shown.map((r) => [r.index, r.key])).toEqual([[10, 110], [11, 111], [12, 112]]);
  });
});
