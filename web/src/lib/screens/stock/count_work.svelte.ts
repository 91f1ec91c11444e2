// The Counts tab's work in hand: the chosen sheet, the quantities typed on
// it and not saved yet, and the store for the next count. The Stock screen
// owns one for as long as it is shown, so a visit to On hand or Moves and
// back finds the sheet and every typed count as they were.
export class CountWork {
  #selection = $state('');
  #typed = $state<Record<string, string>>({});
  #newStore = $state('');

  /** The `_rid` of the chosen count sheet; empty for none. */
  get selection(): string {
    return this.#selection;
  }
  set selection(rid: string) {
    this.#selection = rid;
  }

  /** Typed counts by inventory id (as text), not saved yet. */
  get typed(): Record<string, string> {
    return this.#typed;
  }

  get newStore(): string {
    return this.#newStore;
  }
  set newStore(id: string) {
    this.#newStore = id;
  }

  /** Chooses a sheet; what was typed on another sheet does not carry over. */
  choose(rid: string): void {
    this.#selection = rid;
    this.#typed = {};
  }

  type(inventoryId: unknown, text: string): void {
    this.#typed = { ...this.#typed, [String(inventoryId)]: text };
  }

  /** The typed counts were saved (or the sheet is new): nothing is left to keep. */
  saved(): void {
    this.#typed = {};
  }
}
