// Prints a slip from the page itself: the markup goes into the one
// #print-root element, whose print styles hide everything else, and the
// shell prints the page. The slip stays until the shell says printing has
// ended, so a print dialog left open for a while still prints the slip and
// not a blank page. Slips print one after another: a second slip waits for
// the first, rather than replacing it under an open print dialog.
//
// When the shell cannot take the request, the page's own print is used. Its
// dialog says nothing when it ends, so its slip is kept up a while, and a
// slip after it that finds the printer still busy puts the earlier slip back
// under that dialog and asks again a moment later, until the printer is free.
import { api } from '$lib/api';
import type { Row } from '$lib/api';
import { errorText } from '$lib/shell';
import { kitchenTicketMarkup } from './slips';

export const PRINT_DELAY_MS = 30;
/** How long a slip printed through the page's own print stays up: nothing says when that print ends. */
export const FALLBACK_KEEP_MS = 60_000;
/** How often a slip asks again while another print holds the printer. */
export const BUSY_RETRY_MS = 500;

const CANCELLED = 'Printing was cancelled.';
const BUSY = 'A print is already under way.';
export const NOT_PRINTED = 'The slip could not be printed.';

let queue: Promise<unknown> = Promise.resolve();
// The slip handed to the page's own print, while its dialog may still be up.
let pagePrinted: HTMLElement | null = null;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function show(el: HTMLElement) {
  const current = document.getElementById('print-root');
  if (current === el) return;
  current?.remove();
  document.body.appendChild(el);
}

function pagePrint(root: HTMLElement): string {
  try {
    window.print();
  } catch {
    root.remove();
    return NOT_PRINTED;
  }
  pagePrinted = root;
  setTimeout(() => {
    if (pagePrinted === root) pagePrinted = null;
    if (root.isConnected) root.remove();
  }, FALLBACK_KEEP_MS);
  return '';
}

async function printOnce(markup: string): Promise<string> {
  const root = document.createElement('div');
  root.id = 'print-root';
  // The markup is the slip builders' own, every value in it escaped.
  root.append(...new DOMParser().parseFromString(markup, 'text/html').body.childNodes);
  show(root);
  await sleep(PRINT_DELAY_MS);
  const deadline = Date.now() + FALLBACK_KEEP_MS;
  for (;;) {
    show(root);
    try {
      await api.printPage();
      pagePrinted = null;
      root.remove();
      return '';
    } catch (err) {
      const text = errorText(err);
      if (text === CANCELLED) {
        root.remove();
        return text;
      }
      if (text !== BUSY) return pagePrint(root);
      if (Date.now() >= deadline) {
        root.remove();
        return text;
      }
      // Whatever holds the printer prints what is on the page when it ends.
      if (pagePrinted && pagePrinted !== root) show(pagePrinted);
      await sleep(BUSY_RETRY_MS);
    }
  }
}

/** Shows the markup in #print-root and prints it; resolves when printing has ended (a failure's text, or empty). */
export function printSlip(markup: string): Promise<string> {
  const run = queue.then(() => printOnce(markup));
  queue = run.catch(() => {});
  return run.catch(() => NOT_PRINTED);
}

export function printKitchenTicket(order: Row, outlet: Row | null | undefined, tableLabel: string, lines: readonly Row[]): Promise<string> {
  return printSlip(kitchenTicketMarkup({ order, outlet, tableLabel, lines }));
}
