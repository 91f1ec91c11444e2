// What the sign-in screen makes of the core's answers: the question-shaped
// refusals of `login` (an untrusted certificate, a choice of workspaces, a
// server that only answers plain http, changes a wipe would delete) and
// everything else as the text to show. An answer of either shape that cannot
// be read is a plain error, never a crash or a button that sends nonsense.
import type { Workspace } from '$lib/api';
import { unsentChanges } from '$lib/layout/nav';

export const CERT_PREFIX = 'untrusted_cert:';
export const WORKSPACE_PREFIX = 'choose_workspace:';
export const INSECURE_PREFIX = 'insecure_http:';

export const INSECURE_TEXT =
  'This server does not offer a secure connection. Your password would be sent unencrypted.';

export const WORKSPACE_UNREADABLE =
  'That address opens more than one workspace. Enter your workspace address above.';
export const CERT_UNREADABLE =
  "This server's certificate isn't from a public authority, and the fingerprint it was given could not be read.";

/** The hosted service's public site (a setting of the build) and the placeholder's example host. */
const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
export const PUBLIC_SITE = (env.VITE_DORMELUX_PUBLIC_SITE || 'https://dormelux.app').replace(/\/+$/, '');
export const EXAMPLE_HOST = env.VITE_DORMELUX_EXAMPLE_HOST || 'yourhotel.dormelux.app';

export const SIGNUP_URL = PUBLIC_SITE + '/admin/signup?plan=free';
export const PLANS_URL = PUBLIC_SITE + '/pricing/';
export const ADDRESS_PLACEHOLDER = `${EXAMPLE_HOST} or 192.168.0.10/admin`;

export interface CertQuestion {
  host: string;
  /** As received: 64 hexadecimal digits, sent back as the trust value. */
  fingerprint: string;
}

export type LoginRefusal =
  | { kind: 'cert'; cert: CertQuestion }
  | { kind: 'workspaces'; workspaces: Workspace[] }
  | { kind: 'insecure' }
  | { kind: 'unsent'; count: number; refused: number }
  | { kind: 'error'; text: string };

const FINGERPRINT = /^[0-9a-fA-F]{64}$/;

/** Reads a failed `login`'s text. */
export function readLoginError(text: string): LoginRefusal {
  if (text.startsWith(CERT_PREFIX)) {
    // The host may itself hold colons (an IPv6 address): the fingerprint is
    // what follows the last one.
    const rest = text.slice(CERT_PREFIX.length);
    const cut = rest.lastIndexOf(':');
    const host = cut < 0 ? '' : rest.slice(0, cut);
    const fingerprint = cut < 0 ? '' : rest.slice(cut + 1);
    if (!host || !FINGERPRINT.test(fingerprint)) return { kind: 'error', text: CERT_UNREADABLE };
    return { kind: 'cert', cert: { host, fingerprint } };
  }
  if (text.startsWith(WORKSPACE_PREFIX)) {
    const workspaces = readWorkspaces(text.slice(WORKSPACE_PREFIX.length));
    return workspaces ? { kind: 'workspaces', workspaces } : { kind: 'error', text: WORKSPACE_UNREADABLE };
  }
  if (text.startsWith(INSECURE_PREFIX)) return { kind: 'insecure' };
  const unsent = unsentChanges(text);
  if (unsent !== null) return { kind: 'unsent', count: unsent.waiting, refused: unsent.refused };
  return { kind: 'error', text };
}

/**
 * The address "Sign in anyway" sends: plain http in front of what was typed,
 * or what was typed itself when it already says http:// (the core asks
 * before it sends a password to such an address, too).
 */
export function insecureAddress(typed: string): string {
  const address = typed.trim();
  return /^http:\/\//i.test(address) ? address : 'http://' + address;
}

/** One sign-in attempt: the address sent, the certificate trusted, the workspace chosen. */
export interface Attempt {
  address: string;
  trust: string | null;
  workspace: string | null;
}

/**
 * The attempt that answers a question about `last`: each answer keeps what
 * the earlier answers settled, so a workspace chosen after "Sign in anyway"
 * still goes to the confirmed http:// address, and "Sign in anyway" after a
 * workspace was chosen keeps the workspace.
 */
export function answerQuestion(
  last: Attempt,
  answer: { workspace: string } | { trust: string } | { insecure: true }
): Attempt {
  if ('workspace' in answer) return { ...last, workspace: answer.workspace };
  if ('trust' in answer) return { ...last, trust: answer.trust };
  return { ...last, address: insecureAddress(last.address) };
}

/**
 * The workspaces of a "choose_workspace:" answer; null when it is not a JSON
 * list or names no workspace that could be sent back. Entries without a text
 * domain are left out: they could only sign in to nothing.
 */
export function readWorkspaces(json: string): Workspace[] | null {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  const out: Workspace[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object') continue;
    const { domain, display_name } = entry as Record<string, unknown>;
    if (typeof domain !== 'string' || domain === '') continue;
    out.push({ domain, display_name: typeof display_name === 'string' && display_name !== '' ? display_name : null });
  }
  return out.length > 0 ? out : null;
}

/** A workspace button's label: the domain, then " — " and its name when it has one. */
export function workspaceLabel(w: Workspace): string {
  return w.display_name ? `${w.domain} — ${w.display_name}` : w.domain;
}

/** The fingerprint in pairs of hexadecimal digits joined by ":". */
export function fingerprintPairs(fingerprint: string): string {
  return (fingerprint.match(/.{1,2}/g) ?? []).join(':');
}
