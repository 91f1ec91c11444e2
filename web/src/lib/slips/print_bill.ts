// The bill slip, a module of its own so the settlement dialog loads it only
// when it first prints.
import type { Row } from '$lib/api';
import { printSlip } from './print_slip';
import { billMarkup } from './slips';

/** Prints the bill: the tax invoice with a bill row, the provisional bill without one. */
export function printBill(
  order: Row,
  outlet: Row | null | undefined,
  tableLabel: string,
  lines: readonly Row[],
  bill: Row | null | undefined
): Promise<string> {
  return printSlip(billMarkup({ order, outlet, tableLabel, lines }, bill));
}
