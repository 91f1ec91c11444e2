// Prints a slip from the page itself: the markup goes into the one
// #print-root element, whose print styles hide everything else, and the
// shell prints the page. The slip stays until the shell says printing has
// ended, so a print dialog left open for a while still prints the slip and
// not a blank page. Slips print one after another: a second slip waits for
// the first, rather than replacing it under an open print dialog.
import { api } from '$lib/api';
import type { Row } from '$lib/api';
import { errorText } from '$lib/shell';
import { kitchenTicketMarkup } from './slips';

export const PRINT_DELAY_MS = 30;
/** How long a slip printed through the page's own print stays up: nothing says when that print ends. */
export const FALLBACK_KEEP_MS = 60_000;

// The shell's answers once a print has run its course; any other failure
// means the request never reached a printer, and the page's own print is tried.
const PRINT_ENDINGS = ['Printing was cancelled.', 'The page could not be printed.', 'A print is already under way.'];

let queue: Promise<unknown> = Promise.resolve();

function printOnce(markup: string): Promise<string> {
  document.getElementById('print-root')?.remove();
  const root = document.createElement('div');
  root.id = 'print-root';
  // The markup is the slip builders' own, every value in it escaped.
  root.append(...new DOMParser().parseFromString(markup, 'text/html').body.childNodes);
  document.body.appendChild(root);
  const removeOwn = () => {
    if (root.isConnected) root.remove();
  };
  return new Promise<string>((resolve) => {
    setTimeout(async () => {
      try {
        await api.printPage();
        removeOwn();
        resolve('');
      } catch (err) {
        const text = errorText(err);
        if (PRINT_ENDINGS.includes(text)) {
          removeOwn();
          resolve(text);
          return;
        }
        try {
          window.print();
        } catch {
          // Nothing else can be tried; the slip simply is not printed.
        }
        setTimeout(removeOwn, FALLBACK_KEEP_MS);
        resolve('');
      }
    }, PRINT_DELAY_MS);
  });
}

/** Shows the markup in #print-root and prints it; resolves when printing has ended (a failure's text, or empty). */
export function printSlip(markup: string): Promise<string> {
  const run = queue.then(() => printOnce(markup));
  queue = run.catch(() => {});
  return run;
}

export function printKitchenTicket(order: Row, outlet: Row | null | undefined, tableLabel: string, lines: readonly Row[]): Promise<string> {
  return printSlip(kitchenTicketMarkup({ order, outlet, tableLabel, lines }));
}
