// Rows of the purchases and ledger tables for the component tests, each with
// the columns the Purchases and Vouchers tabs read and values a test overrides.
type Over = Record<string, unknown>;

let next = 500;
const nextId = () => next++;

export function bill(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return {
    _rid: String(id),
    _pending: 0,
    id,
    doc_kind: 'bill',
    status: 'recorded',
    vendor_ref: `SW-${id}`,
    vendor_date: '2031-01-09',
    due_date: '2031-02-08',
    party_id: 41,
    party_name: 'Stadtwerke Nordhafen',
    party_tax_ref: null,
    itc_status: 'eligible',
    itc_reason: null,
    void_reason: null,
    notes: null,
    subtotal: 100,
    tax_total: 18,
    total: 118,
    paid_total: 0,
    currency: 'EUR',
    created_at: '2031-01-10 09:40:00',
    against_bill_id: null,
    ...over
  };
}

export function billLine(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return {
    _rid: String(id),
    _pending: 0,
    id,
    bill_id: 1,
    line_no: 1,
    description: 'Electricity',
    expense_account: '5100',
    quantity: 1,
    unit: 'each',
    unit_price: 100,
    tax_percent: 18,
    line_total: 118,
    ...over
  };
}

export function billPayment(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, bill_id: 1, paid_at: '2031-01-12 15:20:00', business_date: '2031-01-12', method: 'bank', reference: null, amount: 50, currency: 'EUR', ...over };
}

export function account(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), id, code: String(id), name: `Account ${id}`, type: 'expense', is_active: 1, is_control: 0, ...over };
}

export function stockItem(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), id, item_name: 'Arborio rice 5 kg', uom: 'bag', default_price: 18.4, default_gst_rate: 5, is_active: 1, ...over };
}
