// What the document screens (sales documents, supplier bills) share besides
// their markup: the operation their rules build, how a screen sends one, and
// the query for the row chosen in the list. A rule answers an operation or
// the first problem in words, so sending either is one step.
import type { Patch, QuerySpec } from '$lib/api';
import type { ChangeSender } from './send_change.svelte';

export interface Op {
  action: string;
  body: Record<string, unknown>;
  label: string;
  patches: Patch[];
}

/** The chosen row, by its mirror id. */
export const chosenSpec = (selection: string): QuerySpec => ({ where: [['_rid', '=', selection]], limit: 1 });

/**
 * Sends the operation, or shows the check's complaint as the screen's error;
 * true when the core took it. Nothing is sent while another change is on its way.
 */
export async function sendOp(change: Pick<ChangeSender, 'busy' | 'error' | 'send'>, op: Op | string): Promise<boolean> {
  if (change.busy) return false;
  if (typeof op === 'string') {
    change.error = op;
    return false;
  }
  return change.send(op.action, op.body, op.label, op.patches);
}
