// The demo's documents: the six kinds the screens ask for, each a one-page
// PDF whose title and file name say what was asked; any other kind is
// answered as a server without it would.
'use strict';

const REGISTER = { week: 'This week', month: 'This month', last30: 'Last 30 days', all: 'Everything' };

// A sales document is named after its number once it has one, as the
// invoice the customer holds is; a draft after its id.
const KINDS = {
  document: (p, rowOf) => {
    const number = rowOf ? rowOf('acct_documents', p.id)?.number : null;
    return number ? String(number) : `Document ${p.id ?? ''}`;
  },
  statement: (p) => (p.party_id ? `Statement party ${p.party_id}` : `Statement account ${p.account ?? ''}`),
  calls_report: (p) => `Calls report ${p.date_from ?? ''} to ${p.date_to ?? ''}`,
  wakeup_register: (p) => `Wake-up register ${REGISTER[p.range] ?? p.range ?? ''}`,
  wakeup_record: (p) => `Wake-up call record ${p.id ?? ''}`,
  restaurant_report: (p) => `Restaurant report ${p.from ?? ''} to ${p.to ?? ''}`,
};

const docs = Object.fromEntries(Object.keys(KINDS).map((k) => [k, true]));

// {title, filename} for a kind and its query parameters, or null for an
// unknown kind. rowOf(table, id), when given, finds a row of the demo data.
function describe(kind, params, rowOf) {
  const make = Object.prototype.hasOwnProperty.call(KINDS, kind) ? KINDS[kind] : null;
  if (!make) return null;
  const title = make(params, rowOf).replace(/\s+/g, ' ').trim();
  return { title, filename: `${title.replace(/[^A-Za-z0-9 ._-]/g, '_')}.pdf` };
}

module.exports = { docs, describe };
