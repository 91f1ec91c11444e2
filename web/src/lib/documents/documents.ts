// The rules of the document buttons and the viewer, kept apart from the
// components so they can be checked on their own: which kinds the server
// offers, the texts shown after saving, the e-mail form's checks and the
// arguments it sends.
export type EmailMode = 'customer' | 'ask' | 'none';

export const OFFLINE_TIP = 'Needs a connection to the server';
export const MESSAGE_MS = 7_000;
export const FAILURE_MS = 12_000;
export const NOTE_MAX = 300;

/** A kind is offered while the bootstrap's `docs` holds it as anything but false, empty or zero. */
export function docOffered(docs: unknown, kind: string): boolean {
  if (!docs || typeof docs !== 'object' || !Object.prototype.hasOwnProperty.call(docs, kind)) return false;
  const v = (docs as Record<string, unknown>)[kind];
  return v !== false && v !== null && v !== undefined && v !== '' && v !== 0;
}

/** The name of the saved file: the path after its last separator. */
export function savedText(path: string): string {
  const name = String(path).split(/[\\/]/).pop() ?? '';
  return `Saved to Downloads: ${name}`;
}

const ADDRESS = /^\S+@\S+\.\S+$/;

/** Whether a typed address can be sent: text, "@", text, ".", text, without blanks. */
export function addressOk(typed: string): boolean {
  return ADDRESS.test(typed.trim());
}

/** What `doc_email` is sent besides kind and params; null when the form must stay open. */
export function emailArgs(mode: EmailMode, address: string, note: string): { to: string | null; note: string | null } | null {
  if (mode === 'ask' && !addressOk(address)) return null;
  const n = note.trim();
  return { to: mode === 'ask' ? address.trim() : null, note: n === '' ? null : n };
}

/** The sentence that says where a "customer" e-mail goes. */
export function recipientText(recipient: string): string {
  return recipient
    ? `It goes to ${recipient}, as a PDF from your business's mail server.`
    : "It goes to the email address on the customer's record, as a PDF from your business's mail server.";
}

export interface DocTips {
  pdf: string;
  print: string;
  email: string;
}

export function docTips(offline: boolean, title: string, word: string): DocTips {
  if (offline) return { pdf: OFFLINE_TIP, print: OFFLINE_TIP, email: OFFLINE_TIP };
  return { pdf: `Save ${title} as a PDF and open it`, print: `Print ${title}`, email: `Email ${word}` };
}
