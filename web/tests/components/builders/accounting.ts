// Rows of the accounting and till tables for the component tests, each with
// the columns the screens read and values a test overrides.
type Over = Record<string, unknown>;

let next = 100;
const nextId = () => next++;

export function party(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, name: 'Amelia Hart', company: null, phone: '+44 7700 900101', email: 'amelia@example.test', tax_ref: null, group_name: null, ...over };
}

export function document(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return {
    _rid: String(id),
    _pending: 0,
    id,
    doc_type: 'invoice',
    status: 'issued',
    number: `INV-${id}`,
    party_id: 1,
    party_name: 'Amelia Hart',
    party_tax_ref: null,
    issue_date: '2031-01-10',
    due_date: '2031-01-24',
    created_at: '2031-01-10 09:30:00',
    subtotal: 100,
    tax_total: 12,
    round_off: 0,
    total: 112,
    paid_total: 0,
    currency: 'EUR',
    notes: null,
    void_reason: null,
    ...over
  };
}

export function line(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, document_id: 1, line_no: 1, description: 'Room night', quantity: 1, unit: 'night', unit_price: 100, discount: 0, tax_amount: 12, line_total: 100, ...over };
}

export function item(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), id, name: 'Breakfast buffet', unit_price: 18.5, is_active: 1, ...over };
}

export function taxRate(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), id, name: 'GST 12%', percent: 12, is_active: 1, ...over };
}

export function tillOpen(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, user_id: 7, name: 'Front desk drawer', opened_at: '2031-01-10 07:00:00', opening_float: 150, expected_cash: 412.4, takings_json: '{"cash":262.4}', payments: 3, ...over };
}

export function shift(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, user_id: 7, status: 'open', business_date: '2031-01-10', opened_at: '2031-01-10 07:00:00', closed_at: null, opening_float: 150, counted_json: null, variance: null, ...over };
}

export function staff(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), id, name: 'Ana Reyes', open_till: null, ...over };
}
