import { describe, expect, it } from 'vitest';
import {
  areaGeometry,
  areaIndexAt,
  barSegments,
  barTip,
  columnMax,
  columnPieces,
  compactNumber,
  donutGeometry,
  segsLabel,
  stepIndex,
  tipAt,
  type ChartCol,
  type ChartSeg
} from './chart_util';

const seg = (key: string, n: number, tip?: string): ChartSeg => ({ key, label: key.toUpperCase(), n, color: `c-${key}`, tip });
const col = (key: string, values: number[]): ChartCol => ({ key, label: key, values, tip: key });
const chart = (left: number, top: number, width: number) =>
  ({ getBoundingClientRect: () => ({ left, top, width, height: 50, right: left + width, bottom: top + 50 }) }) as unknown as Element;

describe('tipAt', () => {
  it.each([
    { mouseX: 110, width: 300, align: 'l', x: 10 },
    { mouseX: 169, width: 300, align: 'l', x: 69 },
    { mouseX: 170, width: 300, align: 'c', x: 70 },
    { mouseX: 330, width: 300, align: 'c', x: 230 },
    { mouseX: 331, width: 300, align: 'r', x: 231 }
  ])('$x px into a $width px chart aligns $align', ({ mouseX, width, align, x }) => {
    expect(tipAt({ clientX: mouseX, clientY: 80 }, chart(100, 50, width), 't')).toEqual({ x, y: 30, text: 't', align });
  });

  it('takes a fixed y when given one, and gives nothing without a chart', () => {
    expect(tipAt({ clientX: 200, clientY: 80 }, chart(100, 50, 300), 't', -4)?.y).toBe(-4);
    expect(tipAt({ clientX: 200, clientY: 80 }, null, 't')).toBeNull();
  });
});

describe('stepIndex', () => {
  it.each([
    ['ArrowRight', 2, 7, 3],
    ['ArrowDown', 2, 7, 3],
    ['ArrowRight', 6, 7, 6],
    ['ArrowLeft', 2, 7, 1],
    ['ArrowUp', 0, 7, 0],
    ['Home', 4, 7, 0],
    ['End', 1, 7, 6],
    ['ArrowLeft', 9, 7, 5],
    ['Tab', 2, 7, null],
    ['Enter', 2, 7, null],
    ['ArrowRight', 0, 0, null]
  ])('%s from %d of %d parts goes to %s', (key, from, count, to) => {
    expect(stepIndex(key, from, count)).toBe(to);
  });
});

describe('compactNumber', () => {
  const en = new Intl.NumberFormat(undefined).resolvedOptions().locale.startsWith('en');
  it.runIf(en).each([
    [0, '0'],
    [950, '950'],
    [1234, '1.2K'],
    [15_000, '15K'],
    [2_450_000, '2.5M'],
    [-1234, '-1.2K'],
    [Number.NaN, '0']
  ])('%d is written %s', (n, text) => {
    expect(compactNumber(n)).toBe(text);
  });
});

describe('donut geometry', () => {
  it('draws nothing but the track when every segment is 0, and still names them all', () => {
    const segs = [seg('a', 0), seg('b', 0)];
    expect(donutGeometry(segs, 132, 13).arcs).toEqual([]);
    expect(segsLabel('occupied', segs)).toBe('occupied: A 0, B 0');
  });

  it('closes the band without a gap for one segment', () => {
    const g = donutGeometry([seg('a', 0), seg('b', 5)], 132, 13);
    expect(g.arcs).toHaveLength(1);
    expect(g.arcs[0].dash).toBeCloseTo(g.circ);
    expect(g.arcs[0].pct).toBe(100);
  });

  it('keeps a tiny segment visible and leaves 2 px between segments', () => {
    const g = donutGeometry([seg('a', 1), seg('b', 999)], 100, 10);
    expect(g.band).toBe(10);
    expect(g.radius).toBe(44);
    expect(g.arcs[0].dash).toBe(0.4);
    expect(g.arcs[0].pct).toBe(0);
    const big = (999 / 1000) * g.circ;
    expect(g.arcs[1].dash).toBeCloseTo(big - 2);
    expect(g.arcs[1].offset).toBeCloseTo(-(g.circ / 1000));
    expect(g.arcs[1].dash + g.arcs[1].gap).toBeCloseTo(g.circ);
  });

  it('ignores negative segments in the total', () => {
    const g = donutGeometry([seg('a', -5), seg('b', 5)], 132, 13);
    expect(g.arcs.map((a) => a.seg.key)).toEqual(['b']);
    expect(g.arcs[0].pct).toBe(100);
  });
});

describe('column scale', () => {
  it('scales to the largest column sum, at least 1', () => {
    expect(columnMax([])).toBe(1);
    expect(columnMax([col('a', [0, 0])])).toBe(1);
    expect(columnMax([col('a', [2, 3]), col('b', [4])])).toBe(5);
    expect(columnMax([col('a', [-4]), col('b', [0.5])])).toBe(1);
  });

  it('makes a value equal to the scale the plot height less 4 px', () => {
    const pieces = columnPieces(col('a', [1]), 1, 72, ['red']);
    expect(pieces).toEqual([{ index: 0, height: 68, color: 'red', top: true }]);
  });

  it('stacks non-zero values bottom-up in their own colours, rounding only the highest', () => {
    const pieces = columnPieces(col('a', [2, 0, 2]), 8, 44, ['x', 'y', 'z']);
    expect(pieces).toEqual([
      { index: 0, height: 10, color: 'x', top: false },
      { index: 2, height: 10, color: 'z', top: true }
    ]);
    expect(columnPieces(col('a', [0, -3]), 8, 44, ['x', 'y'])).toEqual([]);
  });
});

describe('area geometry', () => {
  const pt = (value: number, i: number) => ({ key: String(i), label: '', value, tip: '' });

  it('puts a single point in the middle of the width', () => {
    const g = areaGeometry([pt(5, 0)]);
    expect(g.xs).toEqual([50]);
    expect(g.line).toBe('M50,14');
  });

  it('lays every point on the base line when all values are 0', () => {
    const g = areaGeometry([0, 0, 0].map(pt));
    expect(g.ys).toEqual([100, 100, 100]);
    expect(g.line).toBe('M0,100 L50,100 L100,100');
    expect(g.area).toBe('M0,100 L50,100 L100,100 L100,100 L0,100 Z');
  });

  it('keeps the largest value 14 % below the top and a negative one under the base', () => {
    const g = areaGeometry([10, 5, -5].map(pt));
    expect(g.ys).toEqual([14, 57, 143]);
  });

  it.each([
    [-0.2, 7, 0],
    [0, 7, 0],
    [0.49, 7, 3],
    [1, 7, 6],
    [1.4, 7, 6],
    [0.7, 1, 0]
  ])('the mouse at %d of the width over %d points picks point %d', (f, n, i) => {
    expect(areaIndexAt(f, n)).toBe(i);
  });
});

describe('stacked bar', () => {
  it('draws only the segments above 0 and writes their tips', () => {
    const segs = [seg('a', 3), seg('b', 0), seg('c', 1, 'Card  €1.00')];
    expect(barSegments(segs).map((s) => s.key)).toEqual(['a', 'c']);
    expect(barTip(segs[0])).toBe('A  3');
    expect(barTip(segs[2])).toBe('Card  €1.00');
    expect(segsLabel('Dishes', segs)).toBe('Dishes: A 3, B 0, C 1');
  });
});
