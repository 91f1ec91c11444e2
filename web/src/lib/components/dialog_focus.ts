// Keyboard focus for the program's dialogs: where focus goes when one opens,
// how Tab stays inside it, and a backdrop that closes only on a click of its
// own. Plain DOM functions, so every dialog kit can share them.

const TABBABLE = [
  'a[href]',
  'area[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  'audio[controls]',
  'video[controls]',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]'
].join(',');

const FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';

function shown(el: HTMLElement): boolean {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

/** The elements inside `root` that Tab reaches, in document order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest('[inert]') && shown(el)
  );
}

/**
 * Where focus goes when a dialog opens: an element the dialog's content
 * marks with autofocus, else its first field, else the dialog itself.
 */
export function openingFocus(root: HTMLElement): HTMLElement {
  const marked = root.querySelector<HTMLElement>('[autofocus]');
  if (marked && shown(marked)) return marked;
  const field = [...root.querySelectorAll<HTMLElement>(FIELD)].find(shown);
  return field ?? root;
}

/**
 * Keeps Tab and Shift+Tab inside `root`: from the last element Tab goes to
 * the first, from the first (or the dialog itself) Shift+Tab to the last.
 * A dialog nested inside this one handles its own keys.
 */
export function keepTabInside(root: HTMLElement, e: KeyboardEvent): void {
  if (e.key !== 'Tab' || e.defaultPrevented) return;
  if (e.target instanceof Element && e.target.closest('[role="dialog"]') !== root) return;
  const list = tabbables(root);
  const active = document.activeElement as HTMLElement | null;
  if (list.length === 0) {
    e.preventDefault();
    root.focus();
    return;
  }
  const first = list[0];
  const last = list[list.length - 1];
  const outside = !active || !root.contains(active);
  if (e.shiftKey && (outside || active === first || active === root)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (outside || active === last)) {
    e.preventDefault();
    first.focus();
  }
}

/**
 * A dimmed layer's mouse handlers that close the dialog only on a click that
 * began and ended on the layer itself. Selecting text in a field and letting
 * go over the layer gives the layer a click too (the click goes to the
 * element holding both ends), and must not lose what was typed.
 */
export function backdropClose(onclose: () => void) {
  let downOnLayer = false;
  let upOnLayer = false;
  return {
    onmousedown(e: MouseEvent) {
      downOnLayer = e.target === e.currentTarget;
      // A press on the layer leaves focus in the dialog, so Escape still closes it.
      if (downOnLayer) e.preventDefault();
    },
    onmouseup(e: MouseEvent) {
      upOnLayer = e.target === e.currentTarget;
    },
    onclick(e: MouseEvent) {
      const close = downOnLayer && upOnLayer && e.target === e.currentTarget;
      downOnLayer = upOnLayer = false;
      if (close) onclose();
    }
  };
}
