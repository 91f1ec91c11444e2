// Rows of the journal tables for the component tests: entries, their lines,
// accounts and all-time balances, each with values a test overrides.
type Over = Record<string, unknown>;

let next = 900;
const nextId = () => next++;

export function entry(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, business_date: '2031-01-10', voucher_kind: 'sale', source_type: null, source_id: null, reverses_id: null, narration: 'Room charges', created_at: '2031-01-10 09:00:00', ...over };
}

export function journalLine(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, entry_id: 1, account_id: 1, party_id: null, debit: 0, credit: 0, memo: null, ...over };
}

export function account(over: Over = {}) {
  const id = (over.id as number) ?? nextId();
  return { _rid: String(id), _pending: 0, id, code: String(id), name: 'Cash in hand', type: 'asset', is_active: 1, ...over };
}

export function balance(over: Over = {}) {
  const id = String(over.id ?? nextId());
  return { _rid: id, _pending: 0, id, name: 'Cash in hand', type: 'asset', debit: 0, credit: 0, contra: 0, ...over };
}
