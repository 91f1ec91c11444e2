// What the small SVG charts share: where a tooltip goes, how a large number
// is shortened, and the geometry of each chart as plain numbers, so that the
// scales can be checked without a page. Every chart takes its data and its
// colours from the caller; nothing here knows what is being drawn.

export interface ChartSeg {
  key: string;
  label: string;
  n: number;
  color: string;
  tip?: string;
}

export interface ChartCol {
  key: string;
  label: string;
  values: number[];
  tip: string;
  dim?: boolean;
}

export interface ChartPoint {
  key: string;
  label: string;
  value: number;
  tip: string;
}

export type TipAlign = 'l' | 'c' | 'r';

export interface ChartTip {
  x: number;
  y: number;
  text: string;
  align: TipAlign;
}

/** Closer than this to either edge, a tooltip runs away from that edge. */
const EDGE_PX = 70;

/** Horizontal alignment for a tooltip at x in a chart w wide. */
export function tipAlign(x: number, width: number): TipAlign {
  if (x < EDGE_PX) return 'l';
  if (x > width - EDGE_PX) return 'r';
  return 'c';
}

/** The tooltip for the mouse over a chart; null without a chart element. */
export function tipAt(
  event: { clientX: number; clientY: number },
  chart: Element | null | undefined,
  text: string,
  y?: number
): ChartTip | null {
  if (!chart) return null;
  const r = chart.getBoundingClientRect();
  const x = event.clientX - r.left;
  return { x, y: y ?? event.clientY - r.top, text, align: tipAlign(x, r.width) };
}

/**
 * The tooltip for a part reached with the keyboard: placed on the middle of
 * the part, as if the mouse were there.
 */
export function tipAtElement(part: Element, chart: Element | null | undefined, text: string, y?: number): ChartTip | null {
  const p = part.getBoundingClientRect();
  return tipAt({ clientX: p.left + p.width / 2, clientY: p.top + p.height / 2 }, chart, text, y);
}

/**
 * Where a key press moves the focus among a chart's count parts from index:
 * the arrows step, Home and End jump to the ends; null for any other key.
 * Each chart is one stop of the Tab order and its parts are stepped through
 * with the arrows, so a page of charts does not take dozens of Tab presses.
 */
export function stepIndex(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  const at = Math.min(last, Math.max(0, index));
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return Math.min(last, at + 1);
    case 'ArrowLeft':
    case 'ArrowUp':
      return Math.max(0, at - 1);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

const compact = new Intl.NumberFormat(undefined, { notation: 'compact', maximumFractionDigits: 1 });

/** A number in the locale's short notation, at most one decimal (1.2K, 15K). */
export function compactNumber(n: number): string {
  return compact.format(Number.isFinite(n) ? n : 0);
}

const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

// ------------------------------------------------------------ donut

export interface DonutArc {
  seg: ChartSeg;
  /** Dash length and the dash offset, in drawing units. */
  dash: number;
  gap: number;
  offset: number;
  pct: number;
}

export interface DonutGeometry {
  band: number;
  radius: number;
  circ: number;
  arcs: DonutArc[];
}

/** The band and arcs of a donut drawn on a 100 x 100 box shown size px wide. */
export function donutGeometry(segs: readonly ChartSeg[], size: number, thick: number): DonutGeometry {
  const band = (thick * 100) / size;
  const radius = 50 - band / 2 - 1;
  const circ = 2 * Math.PI * radius;
  const total = segs.reduce((s, g) => s + Math.max(0, num(g.n)), 0);
  const drawn = segs.filter((g) => num(g.n) > 0);
  const gapUnits = drawn.length > 1 ? 200 / size : 0;
  const arcs: DonutArc[] = [];
  let start = 0;
  for (const seg of drawn) {
    const length = (num(seg.n) / total) * circ;
    const dash = Math.max(length - gapUnits, 0.4);
    arcs.push({ seg, dash, gap: circ - dash, offset: -start, pct: Math.round((num(seg.n) / total) * 100) });
    start += length;
  }
  return { band, radius, circ, arcs };
}

/** "<caption>: label n, label n" over every segment, zero ones too. */
export function segsLabel(head: string, segs: readonly ChartSeg[]): string {
  return `${head}: ${segs.map((g) => `${g.label} ${num(g.n)}`).join(', ')}`;
}

// ------------------------------------------------------------ columns

export interface ColumnPiece {
  index: number;
  height: number;
  color: string;
  top: boolean;
}

/** The largest column sum, at least 1. */
export function columnMax(cols: readonly ChartCol[]): number {
  return Math.max(1, ...cols.map((c) => c.values.reduce((s, v) => s + num(v), 0)));
}

/** A column's drawn pieces, bottom-up; zero values are left out. */
export function columnPieces(col: ChartCol, max: number, height: number, colors: readonly string[]): ColumnPiece[] {
  const pieces: ColumnPiece[] = [];
  col.values.forEach((v, index) => {
    const n = num(v);
    if (n > 0) pieces.push({ index, height: (n / max) * (height - 4), color: colors[index] ?? 'var(--ink-soft)', top: false });
  });
  if (pieces.length) pieces[pieces.length - 1].top = true;
  return pieces;
}

export function allZero(values: readonly number[]): boolean {
  return values.every((v) => num(v) === 0);
}

// ------------------------------------------------------------ area

export interface AreaGeometry {
  max: number;
  xs: number[];
  ys: number[];
  line: string;
  area: string;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The line and area paths of an area chart on a 100 x 100 box. */
export function areaGeometry(pts: readonly ChartPoint[]): AreaGeometry {
  const max = Math.max(1, ...pts.map((p) => num(p.value)));
  const count = pts.length;
  const xs = pts.map((_, i) => (count >= 2 ? (i / (count - 1)) * 100 : 50));
  const ys = pts.map((p) => 100 - (num(p.value) / max) * 86);
  const line = count ? 'M' + xs.map((x, i) => `${round2(x)},${round2(ys[i])}`).join(' L') : '';
  const area = count ? `${line} L100,100 L0,100 Z` : '';
  return { max, xs, ys, line, area };
}

/** The point nearest the mouse at `fraction` (0 to 1) of the plot's width. */
export function areaIndexAt(fraction: number, count: number): number {
  if (count <= 1) return 0;
  return Math.min(count - 1, Math.max(0, Math.round(fraction * (count - 1))));
}

// ------------------------------------------------------------ stacked bar

/** The segments a stacked bar draws, with the share each grows by. */
export function barSegments(segs: readonly ChartSeg[]): ChartSeg[] {
  return segs.filter((g) => num(g.n) > 0);
}

/** A stacked bar segment's tooltip: its own tip, else "<label>  <n>". */
export function barTip(seg: ChartSeg): string {
  return seg.tip || `${seg.label}  ${num(seg.n)}`;
}

let nextId = 0;
/** An identifier unique on the page, for a chart's gradient. */
export function chartId(prefix: string): string {
  nextId += 1;
  return `${prefix}-${nextId}`;
}
