// What a link that opens a page in the browser last came to. Each link keeps
// its own outcome, and a click's answer counts only while no later click of
// the same link is under way: an early answer that arrives late never
// replaces the outcome of the click the user made last.
import { errorText } from '$lib/shell';

export class LinkOutcome {
  #error = $state('');
  #clicks = 0;

  /** The latest click's failure; empty while it is under way or when it opened. */
  get error(): string {
    return this.#error;
  }

  async run(open: () => Promise<unknown>): Promise<void> {
    const click = ++this.#clicks;
    this.#error = '';
    try {
      await open();
    } catch (err) {
      if (click === this.#clicks) this.#error = errorText(err);
    }
  }
}
