// The one application-wide state of the page: what the core publishes
// (status, bootstrap, lock, per-table change counters), the navigation, the
// idle lock and the update checks. One instance, created when the module
// loads; the root layout calls `init` once.
//
// The four event subscriptions are in place before the first reads, so no
// event is missed. A first read's answer is applied only when no event (or
// other writer) has set that member meanwhile: the event is newer. A failing
// first read does not leave the splash up for ever: the error is shown in
// `initError` and the reads are tried again every few seconds.
import { api, type Bootstrap, type PinStatus, type Status, type UpdateInfo } from '../api';
import { errorText, listen } from '../shell';

export const IDLE_CHECK_MS = 15_000;
export const FIRST_UPDATE_CHECK_MS = 15_000;
export const UPDATE_CHECK_EVERY_MS = 21_600_000;
export const INIT_RETRY_MS = 3_000;

export type ViewKey =
  | 'home'
  | 'frontdesk'
  | 'wakeups'
  | 'restaurant'
  | 'tills'
  | 'accounting'
  | 'stock'
  | 'calls'
  | 'meetings'
  | 'voicemail'
  | 'contacts'
  | 'directory'
  | 'recordings'
  | 'extensions'
  | 'tv'
  | 'changes'
  | 'settings';

const INPUT_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;

function initialStatus(): Status {
  return { state: 'connecting', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
}

// A member of a server object by name; inherited names ("constructor") are not members.
function ownMember(obj: unknown, name: string): unknown {
  if (!obj || typeof obj !== 'object') return undefined;
  return Object.prototype.hasOwnProperty.call(obj, name) ? (obj as Record<string, unknown>)[name] : undefined;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class AppStore {
  #status = $state<Status>(initialStatus());
  #boot = $state<Bootstrap | null>(null);
  // Bumped by every write of status / boot, so a first read can tell that
  // something newer arrived while it was under way.
  #statusWrites = 0;
  #bootWrites = 0;
  #pinReads = 0;
  // The core numbers its status records; two threads may deliver them out
  // of order, so only a record at least as new as the last one kept counts.
  #statusSeq: number | null = null;
  // Update checks in the order they were started, and the latest whose
  // answer (or error) was shown: an older answer arriving late is dropped.
  #updateChecks = 0;
  #updateShown = 0;

  tick = $state<Record<string, number>>({});
  all = $state(0);
  view = $state<ViewKey | string>('home');
  tab = $state('');
  dialer = $state(false);
  ready = $state(false);
  /** The last failure of the first reads, shown on the splash; empty once they succeed. */
  initError = $state('');
  lostLink = $state(false);
  locked = $state(false);
  pin = $state<PinStatus>({ set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false });
  update = $state<UpdateInfo | null>(null);
  updating = $state(false);
  updateError = $state('');
  /** Time of the user's last input (ms); plain on purpose: nothing renders it. */
  lastInput = Date.now();

  offline = $derived(
    this.#status.state === 'offline' ||
      this.#status.state === 'error' ||
      (this.#status.state === 'connecting' && this.lostLink)
  );

  #started = false;

  get status(): Status {
    return this.#status;
  }
  set status(value: Status) {
    this.#statusWrites++;
    this.#status = value;
  }

  get boot(): Bootstrap | null {
    return this.#boot;
  }
  set boot(value: Bootstrap | null) {
    this.#bootWrites++;
    this.#boot = value;
  }

  #onStatus(s: Status): void {
    if (!s || typeof s !== 'object' || !this.#newest(s)) return;
    this.status = s;
    this.#followLink(s);
  }

  /** Whether `s` is at least as new as the last numbered record kept; notes its number. */
  #newest(s: Status): boolean {
    const seq = ownMember(s, 'seq');
    if (typeof seq !== 'number' || !Number.isFinite(seq)) return true;
    if (this.#statusSeq !== null && seq < this.#statusSeq) return false;
    this.#statusSeq = seq;
    return true;
  }

  #followLink(s: Status): void {
    if (s.state === 'offline' || s.state === 'error') this.lostLink = true;
    else if (s.state !== 'connecting') this.lostLink = false;
  }

  #onTablesChanged(keys: unknown): void {
    const list = Array.isArray(keys) ? keys : [];
    if (list.length === 0) this.all++;
    for (const key of list) {
      const k = String(key);
      this.tick[k] = (this.tick[k] ?? 0) + 1;
    }
  }

  #onLock(on: unknown): void {
    this.locked = on === true;
    if (on === false) {
      this.lastInput = Date.now();
      this.all++;
    }
    void this.refreshPin();
  }

  /** Starts the store; the root layout calls it once when it mounts. */
  async init(): Promise<void> {
    if (this.#started) return;
    this.#started = true;

    await this.#retrying(() => listen<Status>('status', (e) => this.#onStatus(e.payload)));
    await this.#retrying(() =>
      listen<Bootstrap | null>('bootstrap', (e) => {
        this.boot = e.payload;
      })
    );
    await this.#retrying(() => listen<string[]>('tables-changed', (e) => this.#onTablesChanged(e.payload)));
    await this.#retrying(() => listen<boolean>('lock', (e) => this.#onLock(e.payload)));
    await this.#retrying(() => this.#firstReads());
    this.initError = '';
    this.ready = true;

    if (typeof window !== 'undefined') {
      const touch = () => {
        this.lastInput = Date.now();
      };
      for (const name of INPUT_EVENTS) window.addEventListener(name, touch, { passive: true });
    }

    setInterval(() => this.#idleCheck(), IDLE_CHECK_MS);
    setTimeout(() => void this.checkUpdate(true), FIRST_UPDATE_CHECK_MS);
    setInterval(() => {
      if (!this.offline) void this.checkUpdate(true);
    }, UPDATE_CHECK_EVERY_MS);
  }

  // Each start-up step is tried until it succeeds, its failure on the splash.
  async #retrying<T>(step: () => Promise<T>): Promise<T> {
    for (;;) {
      try {
        return await step();
      } catch (err) {
        this.initError = errorText(err);
        await sleep(INIT_RETRY_MS);
      }
    }
  }

  async #firstReads(): Promise<void> {
    const statusSeen = this.#statusWrites;
    const status = await api.status();
    // A numbered answer is placed among the events by its number; an
    // unnumbered one only when no event came while it was under way.
    const numbered = typeof ownMember(status, 'seq') === 'number';
    if (numbered ? this.#newest(status) : this.#statusWrites === statusSeen) {
      this.#status = status;
      // A start while the server is unreachable counts as a lost link too,
      // so the reconnecting phase after it still shows as offline.
      this.#followLink(status);
    }

    const bootSeen = this.#bootWrites;
    const boot = await api.bootstrap();
    if (this.#bootWrites === bootSeen) this.#boot = boot ?? null;

    // The first PIN read must succeed before the page is shown: the lock
    // screen depends on it.
    await this.#readPin(true);
  }

  #idleCheck(): void {
    if (!this.pin.set || this.locked) return;
    const minutes = Number(this.pin.lock_minutes) || 5;
    if (Date.now() - this.lastInput > minutes * 60_000) {
      api.pinLock().catch(() => {});
    }
  }

  async #readPin(throwing: boolean): Promise<void> {
    // Only the latest read may write: an older answer may predate a lock event.
    const seq = ++this.#pinReads;
    let p: PinStatus;
    try {
      p = await api.pinStatus();
    } catch (err) {
      if (throwing) throw err;
      return;
    }
    if (seq !== this.#pinReads) return;
    this.pin = p;
    this.locked = p.locked === true;
  }

  /** Reads the PIN status; a failure changes nothing. */
  refreshPin(): Promise<void> {
    return this.#readPin(false);
  }

  /** Reads the update information; a quiet check leaves errors unreported. */
  async checkUpdate(quiet = false): Promise<void> {
    const seq = ++this.#updateChecks;
    try {
      const found = await api.updateCheck();
      if (seq < this.#updateShown) return;
      this.#updateShown = seq;
      this.update = found;
      if (!quiet) this.updateError = '';
    } catch (err) {
      if (quiet || seq < this.#updateShown) return;
      this.#updateShown = seq;
      this.updateError = errorText(err);
    }
  }

  /** Downloads and starts the update; on success the program exits to install. */
  async installUpdate(): Promise<void> {
    this.updating = true;
    this.updateError = '';
    try {
      await api.updateInstall();
    } catch (err) {
      this.updateError = errorText(err);
      this.updating = false;
    }
  }

  /** The table is mirrored for this user. */
  has(key: string): boolean {
    const tables = this.#boot?.tables;
    return !!ownMember(tables, key);
  }

  /**
   * The action is permitted (true: may queue offline, false: online only).
   * Any other value is refused by the core, so its button is not shown.
   */
  can(action: string): boolean {
    return typeof ownMember(this.#boot?.actions, action) === 'boolean';
  }

  /** The only way screens move; some views live inside others' tabs. */
  go(view: ViewKey | string, tab = ''): void {
    if (view === 'wakeups' && this.has('hotel_rooms')) {
      view = 'frontdesk';
      tab = 'wakeups';
    } else if (view === 'tills' && this.has('hotel_rooms')) {
      view = 'frontdesk';
      tab = tab || 'tills';
    } else if (view === 'tills' && this.has('restaurant_orders')) {
      view = 'restaurant';
      tab = tab || 'tills';
    }
    this.tab = tab;
    this.view = view;
  }

  /** Hands a screen the tab that `go` asked for, once. */
  takeTab(view: ViewKey | string, allowed: readonly string[]): string | null {
    if (view !== this.view || !allowed.includes(this.tab)) return null;
    const tab = this.tab;
    this.tab = '';
    return tab;
  }
}

export const appStore = new AppStore();
