// A form that opens takes the focus to its first field, so the user types at
// once instead of reaching for the mouse. Used as `use:focusFirst`.
const FIELDS = 'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled])';

export function focusFirst(node: HTMLElement): void {
  const first = node.querySelector<HTMLElement>(FIELDS);
  first?.focus();
}
