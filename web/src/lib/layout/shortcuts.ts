// Global shortcuts act on the working shell only. While a modal dialog is
// open (the unsent-changes question, a form, the document viewer) the user
// is answering it: a shortcut then would open something under the dialog
// and take its focus.

/** True while a modal dialog is open that is not inside `except`. */
export function modalDialogOpen(root: ParentNode = document, except: Element | null = null): boolean {
  for (const dialog of root.querySelectorAll('[aria-modal="true"]')) {
    if (except && except.contains(dialog)) continue;
    return true;
  }
  return false;
}
