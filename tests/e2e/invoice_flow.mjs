// The Invoices tab's steps that several flows take: a new draft for a
// customer picked by name, and the two lines every test invoice carries (an
// item line and a typed one at its own price and tax).
export async function newDraft(page, who, pick, { click = 'click' } = {}) {
  const screen = page.locator('.accounting');
  await screen.getByRole('button', { name: 'New invoice' }).click();
  const dialog = page.getByRole('dialog', { name: 'New invoice' });
  await dialog.getByLabel('Customer').fill(who);
  await dialog.getByRole('option', { name: pick }).click();
  await dialog.getByRole('button', { name: 'Create draft' })[click]();
  await dialog.waitFor({ state: 'detached', timeout: 15000 });
}

export async function addLines(page) {
  const form = page.getByRole('form', { name: 'Add a line' });
  await form.getByLabel('Item', { exact: true }).selectOption({ label: 'Breakfast buffet' });
  await form.getByLabel('Qty', { exact: true }).fill('2');
  await form.getByRole('button', { name: 'Add' }).click();
  await page.locator('.lines tbody tr', { hasText: 'Breakfast buffet' }).waitFor();
  await form.getByLabel('Description', { exact: true }).fill('Late checkout — Zimmer 204');
  await form.getByLabel('Price', { exact: true }).fill('25');
  await form.getByLabel('Tax', { exact: true }).selectOption({ label: 'GST 18%' });
  await form.getByRole('button', { name: 'Add' }).click();
  await page.locator('.lines tbody tr', { hasText: 'Late checkout — Zimmer 204' }).waitFor();
}
