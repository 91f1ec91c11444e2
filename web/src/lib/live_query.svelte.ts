// How screens read and change data. Every list is a query over the local
// mirror that re-runs by itself when its inputs, its table's change counter or
// the global counter change; only the latest run's answer is ever shown.
// Every change is one queued operation; the helpers below turn the core's
// refusals into texts for the screen to show.
import { api, type PerformOptions, type QueryResult, type QuerySpec, type Row } from './api';
import { errorText } from './shell';
import { appStore } from './stores/app.svelte';

export const VERDICT_POLL_MS = 350;
export const VERDICT_WAIT_MS = 8_000;
export const REFUSED_TEXT = 'The server refused this change.';

export interface LiveResult<R = Row> {
  readonly rows: R[];
  readonly total: number;
  readonly ready: boolean;
}

/**
 * A query that stays current. Call it while a component is being set up;
 * it lives as long as that component. Failed queries (for instance "locked"
 * while the PIN lock is on) keep the previous result.
 */
export function liveQuery<R = Row>(key: () => string, spec: () => QuerySpec): LiveResult<R> {
  return liveRead<QueryResult<R>>(key, spec, readOne, { rows: [], total: 0, ready: false });
}

function readOne<R>(key: string, spec: QuerySpec): Promise<QueryResult<R> | null> {
  return api.query<R>(key, spec).then((answer) =>
    answer
      ? {
          rows: Array.isArray(answer.rows) ? answer.rows : [],
          total: Number(answer.total) || 0,
          ready: answer.ready === true
        }
      : null
  );
}

/**
 * The effect every live reader runs: `read` again whenever the key, the spec
 * or the table's change counter moves, keeping only the latest run's answer
 * (a failed or empty read keeps the previous one). The answer is returned as
 * getters, so that a component reading them follows each new answer.
 */
export function liveRead<T extends object>(
  key: () => string,
  spec: () => QuerySpec,
  read: (key: string, spec: QuerySpec) => Promise<T | null | undefined>,
  empty: T
): Readonly<T> {
  // Replaced whole on each answer, never mutated: no need for deep proxies
  // over thousands of rows.
  let result = $state.raw<T>(empty);

  $effect(() => {
    const k = key();
    // A plain copy, as the bridge sends it, that reads every part of the
    // spec so the effect follows each. (A snapshot would copy every id of a
    // long `in` list through structuredClone: milliseconds a run.)
    const text = JSON.stringify(spec());
    const s = (text === undefined ? undefined : JSON.parse(text)) as QuerySpec;
    void appStore.tick[k];
    void appStore.all;

    let superseded = false;
    reading++;
    read(k, s).then(
      (answer) => {
        if (superseded || !answer) return readDone();
        reading--;
        whenTogether(() => {
          if (superseded) return;
          const kept = keepUnchanged(result, answer);
          // The same answer again (most re-runs after a sync): nothing to redraw.
          if (kept !== result) result = kept;
        });
      },
      readDone
    );
    return () => {
      superseded = true;
    };
  });

  const view = {} as T;
  for (const name of Object.keys(empty)) {
    Object.defineProperty(view, name, { get: () => result[name as keyof T], enumerable: true, configurable: true });
  }
  return view;
}

// Answers are taken together while more are on their way: a screen that
// opens with thirty queries redraws once for the answers that came in by
// the next frame, not once for each, while the answer to a lone read (a
// change re-read) is taken as soon as it comes. No answer waits past the
// next frame (or a short time, for a page that draws none), nor once every
// read has answered.
const ANSWER_WAIT_MS = 50;
let reading = 0;
let waiting: (() => void)[] = [];
let frame = 0;
let timer: ReturnType<typeof setTimeout> | null = null;

function takeWaiting(): void {
  if (frame) cancelAnimationFrame(frame);
  if (timer !== null) clearTimeout(timer);
  frame = 0;
  timer = null;
  const now = waiting;
  waiting = [];
  for (const take of now) take();
}

function whenTogether(take: () => void): void {
  if (typeof requestAnimationFrame !== 'function') return take();
  waiting.push(take);
  if (reading === 0) return takeWaiting();
  if (!frame) {
    frame = requestAnimationFrame(takeWaiting);
    timer = setTimeout(takeWaiting, ANSWER_WAIT_MS);
  }
}

function readDone(): void {
  reading--;
  if (reading === 0 && waiting.length) takeWaiting();
}

function sameRow(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  // Counted both ways rather than through Object.keys, which would make an
  // array for each of a long list's rows on every re-read.
  let n = 0;
  for (const k in y) {
    if (x[k] !== y[k]) return false;
    n++;
  }
  for (const _ in x) n--;
  return n === 0;
}

/**
 * The new answer with each row that did not change replaced by the previous
 * answer's object for it, so that keyed lists and figures built per row see
 * the same object; the previous answer itself when nothing changed at all.
 * Rows are matched by position first (the usual case: one row changed in
 * place) and by `_rid` where positions moved.
 */
export function keepUnchanged<T extends object>(previous: T, next: T): T {
  const before = (previous as { rows?: unknown }).rows;
  const after = (next as { rows?: unknown }).rows;
  if (!Array.isArray(before) || !Array.isArray(after)) return next;
  let byRid: Map<unknown, unknown> | null = null;
  let same = before.length === after.length;
  const rows = new Array(after.length);
  for (let i = 0; i < after.length; i++) {
    const row = after[i] as { _rid?: unknown } | null;
    let old: unknown = before[i];
    if (!(old && row && (old as { _rid?: unknown })._rid === row._rid)) {
      if (!byRid) byRid = new Map(before.map((r) => [(r as { _rid?: unknown } | null)?._rid, r]));
      old = row ? byRid.get(row._rid) : undefined;
    }
    if (old !== undefined && sameRow(old, row)) rows[i] = old;
    else rows[i] = row;
    if (rows[i] !== before[i]) same = false;
  }
  if (same) {
    for (const k of Object.keys(next)) if (k !== 'rows' && (next as Record<string, unknown>)[k] !== (previous as Record<string, unknown>)[k]) same = false;
    if (same && Object.keys(previous).length === Object.keys(next).length) return previous;
  }
  return { ...next, rows };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The server's verdict on a change: its refusal, or '' with whether it is still waiting. */
export interface Verdict {
  error: string;
  /** Saved on this PC but no verdict came within the wait (or none could be read). */
  waiting: boolean;
}

/**
 * How a wait for a verdict learns whether the component that asked is still
 * on screen to show a refusal (`shown`, see `shownHere`). Without it nobody
 * is known to show the text, so a refusal stays in the outbox.
 */
export interface WaitOptions extends PerformOptions {
  shown?: () => boolean;
}

/**
 * Call while a component is being set up: the check it returns is true until
 * that component is destroyed (closed, replaced or unmounted). Pass it as the
 * `shown` of a wait, so that a refusal is discarded only once shown.
 */
export function shownHere(): () => boolean {
  let here = true;
  $effect(() => () => {
    here = false;
  });
  return () => here;
}

/**
 * Queues a change and, when connected, waits briefly for the server's verdict.
 * Empty text: applied, queued offline, or still waiting (the Changes screen
 * then shows it). Otherwise the reason it was refused; the refused operation
 * is discarded only when `shown` says the asking component is still there to
 * show its text, so that no refusal is lost.
 */
export async function performAndWait(
  action: string,
  body: unknown,
  options: WaitOptions = {},
  waitMs: number = VERDICT_WAIT_MS
): Promise<string> {
  return (await performVerdict(action, body, options, waitMs)).error;
}

/** As performAndWait, telling a change still waiting for the server from one applied. */
export async function performVerdict(
  action: string,
  body: unknown,
  options: WaitOptions = {},
  waitMs: number = VERDICT_WAIT_MS
): Promise<Verdict> {
  const { shown, ...performOptions } = options;
  const stillShown = () => shown?.() === true;
  let uuid: string;
  try {
    uuid = await api.perform(action, body, performOptions);
  } catch (err) {
    return { error: errorText(err), waiting: false };
  }
  if (appStore.offline) return { error: '', waiting: true };

  const started = Date.now();
  while (Date.now() - started < waitMs) {
    await sleep(VERDICT_POLL_MS);
    let rows;
    try {
      rows = await api.outbox();
    } catch {
      // An outbox that cannot be read (the PIN lock came on) tells nothing:
      // the change may yet be refused.
      return { error: '', waiting: true };
    }
    const row = Array.isArray(rows) ? rows.find((r) => r.op_uuid === uuid) : undefined;
    if (!row) return { error: '', waiting: false };
    if (row.state !== 'pending' && row.state !== 'sending') {
      const text = row.message || row.error || REFUSED_TEXT;
      // Nobody left to show the text: it stays on the Changes screen.
      if (stillShown()) await api.discard(row.id).catch(() => {});
      return { error: text, waiting: false };
    }
  }
  return { error: '', waiting: true };
}

/** Queues a change; empty text when queued, else the core's refusal. */
export async function performError(
  action: string,
  body: unknown,
  label?: string | null,
  patches: PerformOptions['patches'] = []
): Promise<string> {
  try {
    await api.perform(action, body, { label, patches });
    return '';
  } catch (err) {
    return errorText(err);
  }
}

function ridOf(row: Row | null | undefined): string {
  return row && row._rid != null ? String(row._rid) : '';
}

/** True for a row made on this PC that the server does not know yet. */
export function isLocalRow(row: Row | null | undefined): boolean {
  return !!row && ridOf(row).startsWith('local:');
}

/** How an operation body names the row: its server id, or a reference to a local row. */
export function refOf(row: Row): unknown {
  return isLocalRow(row) ? '@ref:' + ridOf(row) : row?.id;
}

/** The row's identity for patches and comparisons. */
export function idOf(row: Row): unknown {
  return isLocalRow(row) ? ridOf(row) : row?.id;
}
