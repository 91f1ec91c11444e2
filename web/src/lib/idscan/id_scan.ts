// Attaching a scan to a stay and reading the stored one back. The scan goes
// inside the operation's body as base64, so it queues offline like any other
// change; the stored file comes back through the core's media command, which
// never caches it.
import { api, type Patch, type Row } from '$lib/api';
import { isLocalRow, performError } from '$lib/live_query.svelte';
import { errorText } from '$lib/shell';
import { looksLikePdf, toBase64 } from './id_scan_image';

export const PDF_NOTE = 'This scan is a PDF. Open it from the stay on the web admin.';
export const NO_SCAN_YET = 'Choose or photograph the ID first.';

export interface IdScanOp {
  action: 'stay.id_scan';
  body: { stay_id: unknown; name: string; data: string };
  label: string;
  patches: Patch[];
}

/**
 * The operation for a stay. `stayRef` is how the body names the stay: its
 * server id, or "@ref:" and the local id of a stay made on this PC.
 */
export function idScanOp(stayRef: unknown, stayRid: string, file: { name: string; size: number }, data: string, guestName: string, roomNumber: unknown): IdScanOp {
  return {
    action: 'stay.id_scan',
    body: { stay_id: stayRef, name: file.name, data },
    label: `ID scan: ${guestName ?? ''} (room ${roomNumber ?? ''})`,
    patches: [{ key: 'hotel_stays', row_id: stayRid, values: { id_doc_name: file.name, id_doc_size: file.size } }]
  };
}

/** How a stay row is named in the body. */
export function stayRefOf(stay: Row): unknown {
  return isLocalRow(stay) ? '@ref:' + String(stay._rid) : stay.id;
}

async function send(op: IdScanOp): Promise<string> {
  return performError(op.action, op.body, op.label, op.patches);
}

/** Attaches (or replaces) the scan of a stay row; '' when queued, else the refusal. */
export async function keepScan(stay: Row, file: File | null): Promise<string> {
  if (!file) return NO_SCAN_YET;
  let data: string;
  try {
    data = await toBase64(file);
  } catch (err) {
    return errorText(err);
  }
  return send(idScanOp(stayRefOf(stay), String(stay._rid), file, data, stay.guest_name, stay.room_number));
}

/**
 * The scan step after a check-in: the stay was just made on this PC, so it
 * is named by its local id even when online (its server id does not exist yet).
 */
export async function keepScanForNewStay(localRid: string, file: File, guestName: string, roomNumber: unknown): Promise<string> {
  let data: string;
  try {
    data = await toBase64(file);
  } catch (err) {
    return errorText(err);
  }
  return send(idScanOp('@ref:' + localRid, localRid, file, data, guestName, roomNumber));
}

export type StoredScan = { kind: 'pdf' } | { kind: 'image'; bytes: ArrayBuffer } | { kind: 'error'; text: string };

/** The stored scan of a stay, by its server id. */
export async function readStoredScan(stayId: unknown): Promise<StoredScan> {
  try {
    const bytes = await api.media('iddoc', Number(stayId));
    return looksLikePdf(bytes) ? { kind: 'pdf' } : { kind: 'image', bytes };
  } catch (err) {
    return { kind: 'error', text: errorText(err) };
  }
}
