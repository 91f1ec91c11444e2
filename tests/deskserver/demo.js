// The demo data set: a small hotel with a restaurant, dated around today, and
// the effect of the main actions on it. Each business area keeps its rows,
// vocabularies and action handlers in a module of its own under demo/; this
// file puts them together. Every change goes through the server state's
// upsertRow so it comes back to the program through the change feed, and an
// action is all or nothing: a refusal takes back whatever its handler wrote.
'use strict';

const { makeTable, ridOf } = require('./server');
const { now } = require('./demo/common');

// Loaded in this order: an area may read the rows of the areas before it.
// The ledger comes first: every area books what it loads.
const AREAS = [
  require('./demo/ledger'),
  require('./demo/bookings'),
  require('./demo/frontdesk'),
  require('./demo/wakeups'),
  require('./demo/restaurant'),
  require('./demo/orders'),
  require('./demo/tills'),
  require('./demo/idscans'),
  require('./demo/tv'),
  require('./demo/accounting'),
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
// action: rows as objects, ids for rows made offline, the state's counters,
// and `user`, the id of the signed-in user who acts.
function access(st, user = null, journal = null) {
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
    put: (key, o) => {
      const r = row(key, o);
      if (journal) journal(key, ridOf(COLUMNS[key], ['id'], r));
      return st.upsertRow(key, r);
    },
    remove: (key, id) => {
      if (journal) journal(key, String(id));
      return st.deleteRow(key, String(id));
    },
    user,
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

// Ids of rows an area makes while loading, apart from the ones it numbers itself.
const LOAD_SERIAL = 500000;

function loading(T, counter) {
  // Rows by id, so finding one stays quick while thousands are loaded.
  const index = {};
  const byId = (key) => {
    if (!T[key]) throw new Error(`the demo has no table ${key}`);
    return (index[key] ||= new Map(T[key].map((o, i) => [String(o.id), i])));
  };
  return {
    serial: () => counter.next++,
    add: (key, o) => {
      const ids = byId(key);
      if (!ids.has(String(o.id))) ids.set(String(o.id), T[key].length);
      T[key].push(o);
    },
    // A row written again while loading takes the place of the one before.
    set: (key, o) => {
      const ids = byId(key);
      const i = ids.get(String(o.id));
      if (i === undefined) {
        ids.set(String(o.id), T[key].length);
        T[key].push(o);
      } else T[key][i] = o;
    },
    all: (key) => T[key].slice(),
    find: (key, id) => {
      const i = byId(key).get(String(id));
      return i === undefined ? null : T[key][i];
    },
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
  const counter = { next: LOAD_SERIAL };
  for (const area of AREAS) area.load(loading(T, counter), areaOpts);

  st.tables = new Map();
  for (const [key, rows] of Object.entries(T)) st.tables.set(key, makeTable(COLUMNS[key], ['id'], rows.map((o) => row(key, o))));
  st.actions = Object.assign({}, ...AREAS.map((a) => a.actions || {}));
  st.nextServerId = 5000;
  st.bootstrapExtra = {
    locale: { currency: 'EUR', currency_symbol: '€' },
    db_utc_offset: -new Date().getTimezoneOffset() * 60,
    business: { name: 'Hotel Aurora', domain: 'aurora' },
    vocab: {},
    presence_states: require('./demo/phonelists').PRESENCE_STATES,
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
  st.ringAddress = require('./demo/phone').ringAddress(areaOpts);
}

// Applies one operation for the signed-in user of `session`; undefined or
// {status: 'applied', message?} means applied. A refused operation leaves
// every row as it found it, and the change feed never hears of it.
function apply(st, op, serverIds, session) {
  const h = handlers[op.action];
  if (!h) return undefined;
  const body = op.body && typeof op.body === 'object' ? op.body : {};
  const before = new Map();
  const seq = st.seq;
  const changes = st.changes.length;
  // Numberings too: a refused invoice leaves no gap in the series.
  const counters = { ...(st.counters || {}) };
  const remember = (key, rid) => {
    const id = `${key}\u0000${rid}`;
    const t = st.tables.get(key);
    if (t && !before.has(id)) before.set(id, [key, rid, t.rows.get(rid)]);
  };
  const d = access(st, session && session.user ? Number(session.user.id) : null, remember);
  const outcome = h(d, body, serverIds) || undefined;
  if (outcome && outcome.status && outcome.status !== 'applied') {
    for (const [key, rid, old] of before.values()) {
      const rows = st.tables.get(key).rows;
      if (old === undefined) rows.delete(rid); else rows.set(rid, old);
    }
    st.changes.length = changes;
    st.seq = seq;
    st.counters = counters;
  }
  return outcome;
}

// A stored media file ({bytes, type}) of the areas, or null. Areas are
// handed the data access too: a recording plays as long as its row says.
function media(st, kind, id) {
  const d = access(st);
  for (const area of AREAS) {
    const found = area.media && area.media((name) => storeOf(st, name), kind, id, d);
    if (found) return found;
  }
  return null;
}

module.exports = { load, apply, media };
