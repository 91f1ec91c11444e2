// The demo data set: a small hotel with a restaurant, dated around today, and
// the effect of the main actions on it. Each business area keeps its rows,
// vocabularies and action handlers in a module of its own under demo/; this
// file puts them together. Every change goes through the server state's
// upsertRow so it comes back to the program through the change feed.
'use strict';

const { makeTable } = require('./server');
const { now } = require('./demo/common');

// Loaded in this order: an area may read the rows of the areas before it.
const AREAS = [
  require('./demo/bookings'),
  require('./demo/frontdesk'),
  require('./demo/wakeups'),
  require('./demo/restaurant'),
  require('./demo/orders'),
  require('./demo/tills'),
  require('./demo/idscans'),
  require('./demo/tv'),
  require('./demo/accounting'),
  require('./demo/ledger'),
  require('./demo/purchases'),
  require('./demo/vouchers'),
  require('./demo/daybook'),
  require('./demo/stock'),
  require('./demo/phone'),
  require('./demo/phonelists'),
  require('./demo/home'),
];

const COLUMNS = Object.assign({}, ...AREAS.map((a) => a.COLUMNS));

function row(key, o) { return COLUMNS[key].map((c) => (o[c] === undefined ? null : o[c])); }
function obj(key, r) { const o = {}; COLUMNS[key].forEach((c, i) => { o[c] = r[i]; }); return o; }

function idOf(st, v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string') {
    const local = v.startsWith('@ref:') ? v.slice(5) : v;
    if (local.startsWith('local:')) return st.refs && st.refs.has(local) ? st.refs.get(local) : null;
    if (/^-?\d+$/.test(v)) return Number(v);
  }
  return null;
}

// What an area sees of the data, while loading (`add`) and when applying an
// action: rows as objects, ids for rows made offline, the state's counters.
function access(st) {
  const table = (key) => {
    const t = st.tables.get(key);
    if (!t) throw new Error(`the demo has no table ${key}`);
    return t;
  };
  return {
    all: (key) => [...table(key).rows.values()].map((r) => obj(key, r)),
    find: (key, id) => {
      const r = table(key).rows.get(String(id));
      return r ? obj(key, r) : null;
    },
    put: (key, o) => st.upsertRow(key, row(key, o)),
    remove: (key, id) => st.deleteRow(key, String(id)),
    idOf: (v) => idOf(st, v),
    now,
    // The id for a row the program made as `ref`, or a new server id.
    nextId: (ids, ref) => ids[ref] ?? st.nextServerId++,
    serial: () => st.nextServerId++,
    // A keyed store an area keeps beside its rows (files sent to it, ...).
    store: (name) => storeOf(st, name),
    // A numbering of the state's own ("B-120", ...): the next after `start`.
    count: (name, start) => {
      st.counters = st.counters || {};
      st.counters[name] = (st.counters[name] ?? start) + 1;
      return st.counters[name];
    },
  };
}

function storeOf(st, name) {
  st.stores = st.stores || {};
  if (!st.stores[name]) st.stores[name] = new Map();
  return st.stores[name];
}

function loading(T) {
  return {
    add: (key, o) => {
      if (!T[key]) throw new Error(`the demo has no table ${key}`);
      T[key].push(o);
    },
    all: (key) => T[key].slice(),
    find: (key, id) => T[key].find((o) => String(o.id) === String(id)) || null,
  };
}

const handlers = {};
for (const area of AREAS) {
  for (const [name, h] of Object.entries(area.handlers || {})) {
    if (handlers[name]) throw new Error(`two demo areas handle ${name}`);
    handlers[name] = h;
  }
}

function load(st, opts) {
  const email = opts.email || 'demo@dormelux.test';
  const password = opts.password || 'reception';
  st.users = [{ id: 11, email, password, name: 'Maria Costa', extension: '204', roles: ['frontdesk', 'restaurant'], workspaces: [{ domain: 'aurora', display_name: 'Hotel Aurora' }] }];
  const T = {};
  for (const key of Object.keys(COLUMNS)) T[key] = [];
  const areaOpts = { ...opts, scale: Math.max(1, Number(opts.demoScale) || 1) };
  for (const area of AREAS) area.load(loading(T), areaOpts);

  st.tables = new Map();
  for (const [key, rows] of Object.entries(T)) st.tables.set(key, makeTable(COLUMNS[key], ['id'], rows.map((o) => row(key, o))));
  st.actions = Object.assign({}, ...AREAS.map((a) => a.actions || {}));
  st.nextServerId = 5000;
  st.bootstrapExtra = {
    locale: { currency: 'EUR', currency_symbol: '€' },
    db_utc_offset: -new Date().getTimezoneOffset() * 60,
    business: { name: 'Hotel Aurora', domain: 'aurora' },
    vocab: {},
    presence_states: [{ state: 'available', label: 'Available', colour: '#2e9d5b' }, { state: 'busy', label: 'Busy', colour: '#d9534f' }, { state: 'away', label: 'Away', colour: '#f0ad4e' }],
  };
  // Each area adds its bootstrap members; vocabularies merge under `vocab`.
  for (const area of AREAS) {
    if (!area.bootstrap) continue;
    const { vocab = {}, ...members } = area.bootstrap(areaOpts);
    Object.assign(st.bootstrapExtra.vocab, vocab);
    Object.assign(st.bootstrapExtra, members);
  }
  st.meetings = { 800: [{ channel: 'PJSIP/2101-0001', number: '2101', name: 'Amelia Hart', muted: false, talking: true, seconds: 312 }] };
  st.liveMeetings = require('./demo/phone').liveRoster(areaOpts);
}

// Applies one operation; undefined or {status: 'applied'} means applied.
function apply(st, op, serverIds) {
  const h = handlers[op.action];
  if (!h) return undefined;
  const body = op.body && typeof op.body === 'object' ? op.body : {};
  return h(access(st), body, serverIds) || undefined;
}

// A stored media file ({bytes, type}) of the areas, or null.
function media(st, kind, id) {
  for (const area of AREAS) {
    const found = area.media && area.media((name) => storeOf(st, name), kind, id);
    if (found) return found;
  }
  return null;
}

module.exports = { load, apply, media };
