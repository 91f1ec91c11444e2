// A stand-in for the shell's bridge in unit tests: commands are answered by
// handlers the test sets (or held open until the test settles them), every
// call is recorded, and events are emitted on demand.
import type { Bridge, Unlisten } from './index';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface Deferred {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class FakeBridge implements Bridge {
  calls: Call[] = [];
  shellCalls: Call[] = [];
  /** Calls of commands set to `hold`, waiting for the test to settle them. */
  held: Deferred[] = [];
  #handlers = new Map<string, Handler>();
  #holding = new Set<string>();
  #listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers `cmd` with the handler's value; a thrown value becomes the error. */
  on(cmd: string, handler: Handler): this {
    this.#holding.delete(cmd);
    this.#handlers.set(cmd, handler);
    return this;
  }

  /** Answers `cmd` with a fixed value. */
  answer(cmd: string, value: unknown): this {
    return this.on(cmd, () => value);
  }

  /** Refuses `cmd` with an error text. */
  refuse(cmd: string, text: string): this {
    return this.on(cmd, () => {
      throw text;
    });
  }

  /** Leaves calls of `cmd` pending until the test settles them from `held`. */
  hold(cmd: string): this {
    this.#holding.add(cmd);
    return this;
  }

  /** The calls made of one command. */
  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (this.#holding.has(cmd)) {
      return new Promise((resolve, reject) => this.held.push({ cmd, args, resolve, reject }));
    }
    const handler = this.#handlers.get(cmd);
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    let set = this.#listeners.get(event);
    if (!set) this.#listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }

  async shell(op: string, args: Record<string, unknown>): Promise<unknown> {
    this.shellCalls.push({ cmd: op, args });
    return null;
  }

  /** Delivers an event to every listener, as the shell would. */
  emit(event: string, payload: unknown): void {
    for (const h of this.#listeners.get(event) ?? []) h(payload);
  }

  listenerCount(event: string): number {
    return this.#listeners.get(event)?.size ?? 0;
  }
}
