// The command client: one method per core command, sending the argument keys
// the core matches exactly, with the defaults the screens rely on. No method
// catches, retries or times out; callers turn failures into texts.
import { invoke } from './shell';

export type StatusState = 'connecting' | 'syncing' | 'online' | 'offline' | 'error' | 'signed_out';

export interface Status {
  state: StatusState | string;
  message: string;
  server: string;
  last_sync: number;
  pending: number;
  attention: number;
}

export interface VocabEntry {
  key: string;
  label: string;
  [more: string]: unknown;
}

/** The server's description of the user and workspace; members are the server's. */
export interface Bootstrap {
  user?: { id?: number; display_name?: string; email?: string; extension?: string; [k: string]: unknown } | null;
  business?: { name?: string; [k: string]: unknown } | null;
  domain?: string | null;
  tables?: Record<string, unknown> | null;
  actions?: Record<string, unknown> | null;
  locale?: { currency?: string | null; currency_symbol?: string | null; [k: string]: unknown } | null;
  db_utc_offset?: number | null;
  docs?: Record<string, unknown> | null;
  presence_states?: { state: string; label: string; colour: string }[] | null;
  expert_setup?: { page?: string; price?: string } | null;
  softphone?: Record<string, unknown> | null;
  meetings?: Record<string, unknown> | null;
  vocab?: Record<string, unknown> | null;
  [member: string]: unknown;
}

export interface LastLogin {
  server: string | null;
  username: string | null;
}

export interface LoginResult {
  ok: boolean;
  server: string;
  insecure: boolean;
}

export interface Workspace {
  domain: string;
  display_name?: string | null;
}

export type WhereOp = '=' | '!=' | '<' | '>' | '<=' | '>=' | 'in';

export interface QuerySpec {
  where?: ([string, WhereOp] | [string, WhereOp, unknown])[];
  search?: { text: string; cols: string[] };
  order?: [string, string][];
  limit?: number;
  offset?: number;
}

/** A mirror row: the server's columns plus `_rid` and `_pending`. */
export type Row = Record<string, any>;

export interface QueryResult<R = Row> {
  rows: R[];
  total: number;
  ready: boolean;
}

export interface Patch {
  key: string;
  row_id?: string | null;
  values?: Record<string, unknown>;
  delete?: boolean;
}

export type BaseRow = [string, string];

export interface PerformOptions {
  label?: string | null;
  patches?: Patch[];
  baseRows?: BaseRow[];
}

export interface OutboxRow {
  id: number;
  action: string;
  label: string | null;
  state: string;
  error: string | null;
  message: string | null;
  result: unknown;
  created_at: number;
  updated_at: number;
  body: any;
  op_uuid: string;
}

export interface PinStatus {
  set: boolean;
  locked: boolean;
  lock_minutes: number;
  fails: number;
  max_fails: number;
  too_many: boolean;
}

export interface UpdateInfo {
  available: boolean;
  current: string;
  version: string | null;
  notes?: string | null;
  bytes?: number | null;
  published_at?: string | null;
}

export interface MeetingParticipant {
  channel: string;
  number: string;
  name: string;
  muted: boolean;
  talking: boolean;
  seconds: number;
}

export interface MeetingRoster {
  count: number;
  full: boolean;
  readable: boolean;
  participants: MeetingParticipant[];
}

export type DocParams = Record<string, unknown>;

export const api = {
  status: () => invoke<Status>('get_status'),
  bootstrap: () => invoke<Bootstrap | null>('get_bootstrap'),
  lastLogin: () => invoke<LastLogin>('get_last_login'),
  login: (
    server: string,
    username: string,
    password: string,
    trust: string | null = null,
    workspace: string | null = null,
    discardPending = false
  ) => invoke<LoginResult>('login', { server, username, password, trust, workspace, discardPending }),
  logout: (discardPending: boolean) => invoke<null>('logout', { discardPending }),
  query: <R = Row>(key: string, spec: QuerySpec) => invoke<QueryResult<R>>('query', { key, spec }),
  perform: (action: string, body: unknown, options: PerformOptions = {}) =>
    invoke<string>('perform', {
      action,
      body,
      label: options.label ?? null,
      patches: options.patches ?? [],
      baseRows: options.baseRows ?? []
    }),
  outbox: () => invoke<OutboxRow[]>('outbox_list'),
  discard: (id: number) => invoke<null>('outbox_discard', { id }),
  retry: (id: number) => invoke<null>('outbox_retry', { id }),
  syncNow: () => invoke<null>('sync_now'),
  resolveRef: (local: string) => invoke<string | null>('resolve_ref', { local }),
  media: (kind: string, id: number) => invoke<ArrayBuffer>('media_get', { kind, id }),
  pinStatus: () => invoke<PinStatus>('pin_status'),
  pinSet: (pin: string, current?: string | null) => invoke<null>('pin_set', { pin, current }),
  pinClear: (current: string) => invoke<null>('pin_clear', { current }),
  pinMinutes: (minutes: number) => invoke<null>('pin_minutes', { minutes }),
  pinLock: () => invoke<boolean>('pin_lock'),
  pinUnlock: (pin: string) => invoke<null>('pin_unlock', { pin }),
  updateCheck: () => invoke<UpdateInfo>('update_check'),
  updateInstall: () => invoke<null>('update_install'),
  meetingRoster: (extension: string) => invoke<MeetingRoster>('meeting_roster', { extension }),
  /** A local relay URL joined to the server's SIP WebSocket endpoint. */
  sipRelay: (upstream: string) => invoke<string>('sip_relay', { upstream }),
  showWindow: () => invoke<null>('show_window'),
  openWeb: (path: string) => invoke<string>('open_web', { path }),
  openWebSigned: (page: string) => invoke<null>('open_web_signed', { page }),
  /** Prints the page as it stands; settles when printing has ended. */
  printPage: () => invoke<null>('print_page'),
  docFetch: (kind: string, params: DocParams) => invoke<ArrayBuffer>('doc_fetch', { kind, params }),
  docSave: (kind: string, params: DocParams, open = true) => invoke<string>('doc_save', { kind, params, open }),
  docEmail: (kind: string, params: DocParams, to: string | null = null, note: string | null = null) =>
    invoke<string>('doc_email', { kind, params, to, note })
};

export type Api = typeof api;
