// The TV boards' rules: the vocabulary with its fallbacks, the grid geometry
// and the fit rule, widget settings, the actions' bodies, labels and patches,
// and the texts the screen shows. Boards live on the server, so every change
// waits for its verdict; a change still waiting when the wait ends counts as
// done. Rows made on this PC are named by their local reference until the
// server's id is known, so they can be changed meanwhile.
import type { Patch, QuerySpec, Row } from '$lib/api';
import { performVerdict, refOf } from '$lib/live_query.svelte';
import { appStore } from '$lib/stores/app.svelte';

export interface Theme {
  key: string;
  label: string;
  background: string;
  text: string;
  accent: string;
}

export interface WidgetField {
  key: string;
  label: string;
  type: string;
  default?: unknown;
  min?: number;
  max?: number;
  options?: Record<string, string>;
}

export interface WidgetType {
  key: string;
  label: string;
  color: string;
  group: string;
  span: [number, number];
  blurb: string;
  fields: WidgetField[];
}

export interface TvVocab {
  themes: Theme[];
  widgets: WidgetType[];
  groups: { key: string; label: string }[];
  max_rows: number;
  max_cols: number;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function tvVocab(): TvVocab {
  const all = appStore.boot?.vocab;
  const v = (all && typeof all === 'object' ? (all as Record<string, unknown>).tv : undefined) as Record<string, unknown> | undefined;
  const num = (x: unknown, d: number) => (typeof x === 'number' && x > 0 ? x : d);
  return {
    themes: list<Theme>(v?.themes),
    widgets: list<WidgetType>(v?.widgets),
    groups: list<{ key: string; label: string }>(v?.groups),
    max_rows: num(v?.max_rows, 6),
    max_cols: num(v?.max_cols, 8)
  };
}

export function themeOf(vocab: TvVocab, key: string): Theme {
  return vocab.themes.find((t) => t.key === key) ?? { key, label: key, background: '#1e3c72', text: '#ffffff', accent: '#5ec8ff' };
}

export function widgetType(vocab: TvVocab, key: string): WidgetType {
  const found = vocab.widgets.find((w) => w.key === key);
  if (found) return { ...found, fields: list<WidgetField>(found.fields) };
  return {
    key,
    label: key || 'Unknown widget',
    color: '#6c757d',
    group: 'content',
    span: [1, 1],
    blurb: 'This widget is not available here.',
    fields: []
  };
}

/** The palette's sections: groups with at least one type; types of unknown groups are never offered. */
export function palette(vocab: TvVocab): { key: string; label: string; types: WidgetType[] }[] {
  return vocab.groups
    .map((g) => ({ ...g, types: vocab.widgets.filter((w) => w.group === g.key) }))
    .filter((g) => g.types.length > 0);
}

// --- Boards and the grid ------------------------------------------------------

export const boardsSpec = (): QuerySpec => ({ order: [['name', 'asc']], limit: 500 });
export const widgetsSpec = (board: Row | null): QuerySpec => ({
  where: [['display_id', '=', board && board.id != null ? board.id : -1]],
  limit: 500
});

export const boardRows = (b: Row) => Number(b.rows ?? 3) || 3;
export const boardCols = (b: Row) => Number(b.cols ?? 4) || 4;
export const boardTheme = (b: Row) => String(b.theme ?? 'corporate') || 'corporate';

/** The board shown: the chosen one, else the first by name, else none. */
export function shownBoard(boards: Row[], chosen: string | null): Row | null {
  return boards.find((b) => String(b._rid) === chosen) ?? boards[0] ?? null;
}

export function boardLine(b: Row): string {
  const n = Number(b.widgets ?? 0);
  return `${boardRows(b)}×${boardCols(b)} grid · ${n} widget${n === 1 ? '' : 's'}${b._pending ? ' · waiting to send' : ''}`;
}

export function screenLink(server: string, b: Row | null): string {
  return b && b.share_token ? `${server.replace(/\/+$/, '')}/tv/${b.share_token}` : '';
}

export interface Grid {
  rows: number;
  cols: number;
  widgets: Row[];
}

function covered(w: Row, r: number, c: number): boolean {
  return r >= Number(w.row) && r < Number(w.row) + Number(w.h) && c >= Number(w.col) && c < Number(w.col) + Number(w.w);
}

/** Whether the widget fits at (row, col) as w × h, inside the grid and clear of the others. */
export function fits(grid: Grid, widget: Row | null, row: number, col: number, w: number, h: number): boolean {
  if (row < 0 || col < 0 || row + h > grid.rows || col + w > grid.cols) return false;
  const others = grid.widgets.filter((o) => !widget || String(o._rid) !== String(widget._rid));
  for (let r = row; r < row + h; r++) {
    for (let c = col; c < col + w; c++) if (others.some((o) => covered(o, r, c))) return false;
  }
  return true;
}

/** The cells no widget covers, in row order. */
export function emptyCells(grid: Grid): { row: number; col: number }[] {
  const cells = [];
  for (let r = 0; r < grid.rows; r++) {
    for (let c = 0; c < grid.cols; c++) if (!grid.widgets.some((w) => covered(w, r, c))) cells.push({ row: r, col: c });
  }
  return cells;
}

export const NO_FIT = 'It does not fit there — the widget is bigger than the free space.';

/** The settings object of a widget; unreadable or empty text gives {}. */
export function readConfig(text: unknown): Record<string, unknown> {
  if (typeof text !== 'string' || !text) return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export const fieldMax = (f: WidgetField) => (typeof f.max === 'number' ? f.max : f.type === 'textarea' ? 500 : 200);

export function boolTicked(config: Record<string, unknown>, f: WidgetField): boolean {
  const v = config[f.key] ?? f.default;
  return v === 1;
}

export function tileLine(w: Row, type: WidgetType): string {
  const title = w.title || type.label;
  return `${title !== type.label ? `${type.label} · ` : ''}${w.w}×${w.h}`;
}

// --- The board form -----------------------------------------------------------

export interface BoardForm {
  name: string;
  password: string;
  rows: number;
  cols: number;
}

export const newBoardForm = (): BoardForm => ({ name: '', password: '', rows: 3, cols: 4 });
export const settingsForm = (b: Row): BoardForm => ({ name: String(b.name ?? ''), password: '', rows: boardRows(b), cols: boardCols(b) });

const SHORT_PASSWORD = 'The access password must be at least 4 characters.';

export function createError(f: BoardForm): string {
  if (!f.name.trim()) return 'A board needs a name.';
  if (f.password.length < 4) return SHORT_PASSWORD;
  return '';
}

export function settingsError(f: BoardForm): string {
  if (!f.name.trim()) return 'A board needs a name.';
  if (f.password && f.password.length < 4) return SHORT_PASSWORD;
  return '';
}

// --- Actions --------------------------------------------------------------------

export interface TvOp {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
}

const rid = (r: Row) => String(r._rid);

export function createOp(f: BoardForm, ref: string): TvOp {
  const name = f.name.trim();
  return {
    action: 'display.create',
    body: { ref, name, password: f.password, rows: Number(f.rows), cols: Number(f.cols) },
    label: `New TV board: ${name}`,
    patches: [{ key: 'tv_displays', row_id: ref, values: { name, rows: Number(f.rows), cols: Number(f.cols), theme: 'corporate', widgets: 0, has_password: 1 } }]
  };
}

export function settingsOp(b: Row, f: BoardForm): TvOp {
  const name = f.name.trim();
  return {
    action: 'display.settings',
    body: { id: refOf(b), name, password: f.password },
    label: `${b.name}: settings`,
    patches: [{ key: 'tv_displays', row_id: rid(b), values: { name } }]
  };
}

export const gridChanged = (b: Row, f: BoardForm) => Number(f.rows) !== boardRows(b) || Number(f.cols) !== boardCols(b);

export function gridOp(b: Row, f: BoardForm): TvOp {
  const rows = Number(f.rows);
  const cols = Number(f.cols);
  return { action: 'display.grid', body: { id: refOf(b), rows, cols }, label: `${b.name}: grid ${rows}×${cols}`, patches: [{ key: 'tv_displays', row_id: rid(b), values: { rows, cols } }] };
}

export function themeOp(b: Row, theme: Theme): TvOp {
  return { action: 'display.theme', body: { id: refOf(b), theme: theme.key }, label: `${b.name}: theme ${theme.label}`, patches: [{ key: 'tv_displays', row_id: rid(b), values: { theme: theme.key } }] };
}

export const rotateOp = (b: Row): TvOp => ({ action: 'display.rotate_link', body: { id: refOf(b) }, label: `${b.name}: new screen link`, patches: [] });

export function clearOp(b: Row, widgets: Row[]): TvOp {
  return { action: 'display.clear', body: { id: refOf(b) }, label: `${b.name}: clear`, patches: widgets.map((w) => ({ key: 'tv_elements', row_id: rid(w), delete: true })) };
}

export function addOp(b: Row, type: WidgetType, cell: { row: number; col: number }, ref: string): TvOp {
  return {
    action: 'widget.add',
    body: { ref, display_id: refOf(b), type: type.key, row: cell.row, col: cell.col },
    label: `${b.name}: add ${type.label}`,
    patches: [{ key: 'tv_elements', row_id: ref, values: { display_id: b.id, type: type.key, title: type.label, row: cell.row, col: cell.col, w: 1, h: 1, config_json: '{}' } }]
  };
}

export function moveOp(b: Row, w: Row, type: WidgetType, cell: { row: number; col: number }): TvOp {
  return { action: 'widget.move', body: { id: refOf(w), row: cell.row, col: cell.col }, label: `${b.name}: move ${type.label}`, patches: [{ key: 'tv_elements', row_id: rid(w), values: { row: cell.row, col: cell.col } }] };
}

export function resizeOp(b: Row, w: Row, type: WidgetType, width: number, height: number): TvOp {
  return { action: 'widget.resize', body: { id: refOf(w), w: width, h: height }, label: `${b.name}: resize ${type.label}`, patches: [{ key: 'tv_elements', row_id: rid(w), values: { w: width, h: height } }] };
}

export const removeOp = (b: Row, w: Row, type: WidgetType): TvOp => ({
  action: 'widget.remove',
  body: { id: refOf(w) },
  label: `${b.name}: remove ${type.label}`,
  patches: [{ key: 'tv_elements', row_id: rid(w), delete: true }]
});

export function configureOp(b: Row, w: Row, type: WidgetType, config: Record<string, unknown>): TvOp {
  const title = config.title != null && String(config.title) !== '' ? String(config.title) : type.label;
  return {
    action: 'widget.configure',
    body: { id: refOf(w), config },
    label: `${b.name}: ${type.label} settings`,
    patches: [{ key: 'tv_elements', row_id: rid(w), values: { title, config_json: JSON.stringify(config) } }]
  };
}

export interface TvOutcome {
  /** The refusal, or '' when applied or still waiting. */
  error: string;
  /** The action's confirmation on success, or ''. */
  ok: string;
}

/**
 * Runs one action and words its outcome: the refusal, or the confirmation
 * (also for a change the wait gave up on, which counts as done).
 */
export async function runTv(op: TvOp, confirmation = '', waitMs?: number, shown?: () => boolean): Promise<TvOutcome> {
  const v = await performVerdict(op.action, op.body, { label: op.label, patches: op.patches, shown }, waitMs);
  if (v.error) return { error: v.error, ok: '' };
  return { error: '', ok: confirmation };
}

export const CONFIRM = {
  create: 'Board created. Add widgets by clicking an empty cell.',
  rotate: 'New link made. The old link no longer shows this board.',
  widget: 'Widget saved. Screens pick it up within a few seconds.',
  saved: 'Saved.',
  savedPassword: 'Saved. Screens already showing this board ask for the new password.',
  copied: 'Screen link copied.',
  opened: 'The screen link is open in your browser.'
};

export const NOT_COPIED = 'The screen link could not be copied. It is selected above: copy it from there.';

/** What the signed-in user may do to boards and widgets; a control the user may not use is not shown. */
export interface TvRights {
  create: boolean;
  settings: boolean;
  grid: boolean;
  theme: boolean;
  link: boolean;
  clear: boolean;
  add: boolean;
  move: boolean;
  resize: boolean;
  remove: boolean;
  configure: boolean;
}

export function tvRights(can: (action: string) => boolean): TvRights {
  return {
    create: can('display.create'),
    settings: can('display.settings'),
    grid: can('display.grid'),
    theme: can('display.theme'),
    link: can('display.rotate_link'),
    clear: can('display.clear'),
    add: can('widget.add'),
    move: can('widget.move'),
    resize: can('widget.resize'),
    remove: can('widget.remove'),
    configure: can('widget.configure')
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The settings form after the server's copy of a widget's settings moved
 * from `base` to `incoming`: a field the user has not touched (still as it
 * was read) takes the server's value; a field being edited keeps its text.
 */
export function mergeConfig(
  edited: Record<string, unknown>,
  base: Record<string, unknown>,
  incoming: Record<string, unknown>
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of new Set([...Object.keys(edited), ...Object.keys(base), ...Object.keys(incoming)])) {
    const value = same(edited[key], base[key]) ? incoming[key] : edited[key];
    if (value !== undefined) out[key] = value;
  }
  return out;
}
