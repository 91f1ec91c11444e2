// The submit step and the list selection that the accounting screens share.
// A screen makes one sender and keeps it: the sender owns that screen's error
// text, its success note and whether a change is on its way. While one is,
// further sends are turned away, so a double click never queues a change
// twice.
import type { PerformOptions, Row } from '$lib/api';
import { api } from '$lib/api';
import { performError } from '$lib/live_query.svelte';
import { appStore } from '$lib/stores/app.svelte';

export const SAVED_OFFLINE = 'Saved on this PC. It reaches the server when the connection returns.';
export const SENT = 'Sent.';

export class ChangeSender {
  #error = $state('');
  #note = $state('');
  #busy = $state(false);

  get error(): string {
    return this.#error;
  }
  set error(text: string) {
    this.#error = text;
  }
  get note(): string {
    return this.#note;
  }
  set note(text: string) {
    this.#note = text;
  }
  /** A change is being handed to the core; submit buttons are disabled meanwhile. */
  get busy(): boolean {
    return this.#busy;
  }

  /** Empties the error text and the success note. */
  clear(): void {
    this.#error = '';
    this.#note = '';
  }

  /**
   * Queues the change; true when the core took it. The error text is the
   * core's refusal, or empty; the note says where the change went. A send
   * while another is on its way is dropped and answers false.
   */
  async send(action: string, body: unknown, label: string, patches: PerformOptions['patches'] = []): Promise<boolean> {
    if (this.#busy) return false;
    this.#busy = true;
    try {
      const error = await performError(action, body, label, patches);
      this.#error = error;
      if (error === '') this.#note = appStore.offline ? SAVED_OFFLINE : SENT;
      return error === '';
    } finally {
      this.#busy = false;
    }
  }
}

/** A fresh sender for one screen. */
export function sendChange(): ChangeSender {
  return new ChangeSender();
}

export interface DetailQuery {
  readonly rows: Row[];
  readonly ready: boolean;
}

export interface FollowedSelection {
  /**
   * The server's message (possibly empty) refusing the change that made the
   * selected row on this PC, once that row is gone for it; null otherwise.
   */
  readonly refusal: string | null;
}

/** What the detail says of a row made on this PC that the server refused. */
export function refusedText(what: string, message: string): string {
  const said = message.trim();
  const why = said === '' ? '.' : `: ${said}${/[.!?]$/.test(said) ? '' : '.'}`;
  return `The server refused this ${what}${why} It stays under Changes, where it can be retried or discarded.`;
}

/**
 * Keeps a list-and-detail screen's selection on its row: a row that went
 * away drops the selection, and a row made on this PC is followed to the id
 * the server gave it. A row made on this PC that has no server id and is
 * gone was refused (its operation waits under Changes): that is reported in
 * `refused`, so the detail need not say "Opening…" for ever. Call while the
 * component is being set up.
 */
export function followSelection(selection: () => string, select: (rid: string) => void, detail: DetailQuery): FollowedSelection {
  let shown = '';
  let refused = $state({ rid: '', message: '' });
  $effect(() => {
    const row = detail.rows[0];
    if (row && row._rid != null) shown = String(row._rid);
  });
  $effect(() => {
    const sel = selection();
    if (!sel || !detail.ready || detail.rows.length > 0) return;
    if (!sel.startsWith('local:')) {
      if (sel === shown) select('');
      return;
    }
    api.resolveRef(sel).then(
      async (rid) => {
        if (selection() !== sel) return;
        if (rid) {
          select(String(rid));
          return;
        }
        const ops = await api.outbox().catch(() => null);
        if (selection() !== sel || !Array.isArray(ops)) return;
        const op = ops.find((o) => !!o && !!o.body && typeof o.body === 'object' && o.body.ref === sel);
        if (!op) {
          // Gone from the outbox: applied meanwhile (the server's id is then
          // known, written in the same step), or discarded, and then nothing
          // of it is left to show.
          const late = await api.resolveRef(sel).catch(() => null);
          if (selection() !== sel) return;
          if (late) select(String(late));
          else if (sel === shown) select('');
          return;
        }
        if (op.state !== 'pending' && op.state !== 'sending') refused = { rid: sel, message: String(op.message ?? op.error ?? '') };
      },
      () => {}
    );
  });
  return {
    get refusal() {
      return refused.rid !== '' && refused.rid === selection() ? refused.message : null;
    }
  };
}
