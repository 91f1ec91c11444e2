// The page's whole view of the desktop shell. The shell serves a bridge
// script that defines `window.__dormelux`; everything else in the page goes
// through this module, so tests can put a fake bridge in its place.
//
// Errors from the bridge are plain texts (never Error objects); byte results
// arrive as ArrayBuffers. Nothing here retries or times out: callers decide.

export type Unlisten = () => void;

export interface Bridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  shell(op: string, args: Record<string, unknown>): Promise<unknown>;
  ready?: Promise<void>;
}

/** What an event handler receives: the event's name and its parsed payload. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

declare global {
  interface Window {
    __dormelux?: Bridge;
  }
}

let installed: Bridge | null = null;

/** Puts a fake bridge in place of the shell's (tests only). */
export function installFakeBridge(fake: Bridge | null): void {
  installed = fake;
}

const missing = 'The desktop shell is not available.';

function bridge(): Bridge | null {
  if (installed) return installed;
  if (typeof window !== 'undefined' && window.__dormelux) return window.__dormelux;
  return null;
}

/** Turns anything a call rejected with into the text to show. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** Invokes a core command; rejects with the core's error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw missing;
  // A key left undefined is not sent at all; null is sent as null.
  const sent: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) sent[k] = v;
  try {
    return (await b.invoke(cmd, sent)) as T;
  } catch (err) {
    throw errorText(err);
  }
}

/** Subscribes to a named event; resolves to the function that ends it. */
export async function listen<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void
): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw missing;
  return b.listen(event, (payload) => handler({ event, payload: payload as T }));
}

async function shellOp(op: string, args: Record<string, unknown>): Promise<unknown> {
  const b = bridge();
  if (!b) throw missing;
  try {
    return await b.shell(op, args);
  } catch (err) {
    throw errorText(err);
  }
}

/** Opens a mailto:, tel:, http: or https: address with the system's handler. */
export function openUrl(url: string): Promise<unknown> {
  return shellOp('open_url', { url });
}

/** Sets the window frame's theme; null lets it follow the system. */
export function setWindowTheme(theme: 'light' | 'dark' | null): Promise<unknown> {
  return shellOp('set_theme', { theme });
}

/** Whether notifications may be shown, asking once when not yet decided. */
export async function notificationsAllowed(): Promise<boolean> {
  if (typeof Notification === 'undefined') return false;
  if (Notification.permission === 'granted') return true;
  if (Notification.permission === 'denied') return false;
  try {
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

/** Shows a system notification; null when notifications are not allowed. */
export async function notify(title: string, options: NotificationOptions = {}): Promise<Notification | null> {
  if (!(await notificationsAllowed())) return null;
  try {
    return new Notification(title, options);
  } catch {
    return null;
  }
}
