#!/usr/bin/env node
// Our own desk server: the peer of the desktop program's desk API for tests
// and the demo. Plain HTTP and HTTPS on one loopback port (the first byte of a
// connection tells them apart), a small control API under /_control/ on the
// same port for tests to script answers, and a demo data set that applies the
// main actions to its own rows so their effect returns through the change feed.
// No npm dependencies: node's standard library only.
'use strict';

const net = require('net');
const http = require('http');
const https = require('https');
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const VERSION = '0.7.3';

function parseArgs(argv) {
  const args = { host: '127.0.0.1', port: 0, cert: null, key: null, demo: false, email: null, password: null, exitWithStdin: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => argv[++i];
    if (a === '--host') args.host = next();
    else if (a === '--port') args.port = Number(next());
    else if (a === '--cert') args.cert = next();
    else if (a === '--key') args.key = next();
    else if (a === '--demo') args.demo = true;
    else if (a === '--demo-scale') args.demoScale = Number(next());
    else if (a === '--exit-with-stdin') args.exitWithStdin = true;
    else if (a === '--email') args.email = next();
    else if (a === '--password') args.password = next();
    else if (a === '--help') {
      process.stdout.write('usage: server.js [--demo] [--host 127.0.0.1] [--port 0] [--cert leaf.pem --key key.pem] [--demo-scale N] [--email E --password P] [--exit-with-stdin]\n');
      process.exit(0);
    } else {
      process.stderr.write(`unknown argument ${a}\n`);
      process.exit(2);
    }
  }
  return args;
}

// ---------------------------------------------------------------- data

function makeTable(columns, pk, rows, opts = {}) {
  return { columns, pk, version: opts.version ?? 1, provider: !!opts.provider, rows: new Map(), hash: null, ...rowsInto(columns, pk, rows) };
}
function rowsInto(columns, pk, rows) {
  const map = new Map();
  for (const r of rows) map.set(ridOf(columns, pk, r), r);
  return { rows: map };
}
function ridOf(columns, pk, row) {
  return pk.map((k) => {
    const v = row[columns.indexOf(k)];
    return v === null || v === undefined ? '' : typeof v === 'string' ? v : JSON.stringify(v);
  }).join(':');
}
function tableHash(t) {
  const h = crypto.createHash('sha256');
  h.update(JSON.stringify(t.columns));
  for (const [rid, row] of [...t.rows.entries()].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) h.update(rid + JSON.stringify(row));
  return h.digest('hex').slice(0, 16);
}

class State {
  constructor(demo, opts) {
    this.demo = demo;
    this.users = [];
    this.tables = new Map();
    this.actions = {};
    this.log = [];
    this.scripts = [];
    this.held = new Map(); // hold name -> [release functions of the answers waiting]
    this.verdicts = new Map(); // action -> [{status, error, message, times}]
    this.opResults = new Map(); // op_uuid -> result (an operation is answered the same way twice)
    this.tokens = new Map(); // token -> {user, domain, expires}
    this.seq = 0;
    // The change cursor is `base` + the number of changes so far. A demo data
    // set carries a generation of its own in the upper bits (a random number
    // below 2^20, times 2^32), so a cursor from an earlier demo on the same
    // port is never mistaken for a position in this one.
    this.base = demo ? crypto.randomInt(1, 2 ** 20) * 2 ** 32 : 0;
    this.changes = []; // {seq, key, kind: 'upsert'|'delete', rid, row}
    this.waiters = new Set();
    this.resyncOnce = false;
    this.nextServerId = 1000;
    this.update = null;
    this.tokenLifetime = 30 * 24 * 3600;
    this.bootstrapExtra = {};
    if (demo) require('./demo').load(this, opts);
    else this.loadTestData();
  }

  loadTestData() {
    this.users = [
      { id: 7, email: 'desk@example.test', password: 'secret', name: 'Front Desk', workspaces: [{ domain: 'hotel', display_name: 'Hotel Aurora' }] },
      { id: 8, email: 'multi@example.test', password: 'secret', name: 'Owner', workspaces: [{ domain: 'north', display_name: 'North House' }, { domain: 'south', display_name: 'South House' }] },
    ];
    this.tables = new Map([
      ['rooms', makeTable(['id', 'number', 'status'], ['id'], [[1, '101', 'ready'], [2, '102', 'dirty'], [3, '201', 'ready']])],
      ['notes', makeTable(['id', 'room_id', 'text'], ['id'], [])],
      ['vocab', makeTable(['key', 'label'], ['key'], [['ready', 'Ready'], ['dirty', 'Dirty']], { provider: true })],
    ]);
    this.actions = { 'room.status': true, 'note.add': true, 'bill.settle': false };
  }

  head() { return this.base + this.seq; }

  // Whether a client's cursor is a position in this data set's feed: not
  // ahead of it, and not from another generation. A demo that started again
  // (or was reset) asks a client that remembers its old feed to resync.
  knowsCursor(since) {
    if (!this.demo) return true;
    return since >= this.base && since <= this.head();
  }

  record(key, kind, rid, row) {
    this.seq += 1;
    this.changes.push({ seq: this.seq, key, kind, rid, row });
    this.wake();
  }

  upsertRow(key, row) {
    const t = this.tables.get(key);
    if (!t) return null;
    const rid = ridOf(t.columns, t.pk, row);
    t.rows.set(rid, row);
    if (t.provider) this.wake();
    else this.record(key, 'upsert', rid, row);
    return rid;
  }

  deleteRow(key, rid) {
    const t = this.tables.get(key);
    if (!t || !t.rows.has(rid)) return false;
    t.rows.delete(rid);
    if (t.provider) this.wake();
    else this.record(key, 'delete', rid, null);
    return true;
  }

  wake() {
    for (const w of [...this.waiters]) w();
  }

  bootstrap(session) {
    const tables = {};
    for (const [key, t] of this.tables) tables[key] = { columns: t.columns, pk: t.pk, version: t.version, ...(t.provider ? { provider: true } : {}) };
    const ws = session.user.workspaces.find((w) => w.domain === session.domain) || session.user.workspaces[0] || {};
    return {
      ok: true,
      user: { id: session.user.id, name: session.user.name, display_name: session.user.name, extension: session.user.extension || '', email: session.user.email, roles: session.user.roles || ['frontdesk'] },
      domain: session.domain,
      business: { name: ws.display_name || 'Dormelux', domain: session.domain },
      tables,
      actions: this.actions,
      token_expires_at: session.expires,
      locale: 'en-GB',
      currency: 'EUR',
      server_clock_offset: 0,
      server_time: localTime(new Date()),
      docs: { document: true, statement: true, calls_report: true, wakeup_register: true, wakeup_record: true, restaurant_report: true },
      ...this.bootstrapExtra,
    };
  }
}

function pad(n) { return String(n).padStart(2, '0'); }
function localTime(d) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

// ---------------------------------------------------------------- helpers

function send(res, status, body, headers = {}) {
  if (res.writableEnded || res.destroyed) return;
  const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  const type = headers['Content-Type'] || (typeof body === 'string' || Buffer.isBuffer(body) ? 'text/plain; charset=utf-8' : 'application/json');
  res.writeHead(status, { ...headers, 'Content-Type': type, 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', () => resolve(Buffer.concat(chunks)));
  });
}

function parseJson(buf) {
  try { return JSON.parse(buf.toString('utf8')); } catch { return undefined; }
}

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// ---------------------------------------------------------------- server

class DeskServer {
  constructor(args) {
    this.args = args;
    this.state = new State(args.demo, args);
    this.tls = null;
    this.sockets = new Set();
    if (args.cert && args.key) this.tls = { cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) };
    this.httpServer = http.createServer((req, res) => this.handle(req, res, 'http'));
    this.httpServer.keepAliveTimeout = 120000;
    this.httpsServer = this.tls ? https.createServer({ cert: this.tls.cert, key: this.tls.key }, (req, res) => this.handle(req, res, 'https')) : null;
    if (this.httpsServer) this.httpsServer.keepAliveTimeout = 120000;
    this.net = net.createServer((socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
      socket.on('error', () => {});
      socket.once('readable', () => {
        const first = socket.read(1);
        if (!first) return socket.destroy();
        socket.unshift(first);
        const target = first[0] === 0x16 && this.httpsServer ? this.httpsServer : this.httpServer;
        target.emit('connection', socket);
      });
    });
  }

  listen() {
    return new Promise((resolve) => this.net.listen(this.args.port, this.args.host, () => resolve(this.net.address().port)));
  }

  session(req) {
    const auth = req.headers.authorization || '';
    const m = /^Bearer (.+)$/.exec(auth);
    if (!m) return null;
    const s = this.state.tokens.get(m[1]);
    if (!s) return null;
    return { ...s, token: m[1] };
  }

  newToken(user, domain) {
    const token = crypto.randomBytes(18).toString('hex');
    const expires = Math.floor(Date.now() / 1000) + this.state.tokenLifetime;
    this.state.tokens.set(token, { user, domain, expires });
    return token;
  }

  async handle(req, res, scheme) {
    const url = new URL(req.url, `${scheme}://${req.headers.host || 'localhost'}`);
    const body = await readBody(req);
    const p = url.pathname;
    if (p.startsWith('/_control/')) return this.control(req, res, p.slice('/_control/'.length), body);
    this.state.log.push({
      method: req.method, path: p, query: url.search.slice(1), scheme,
      headers: { authorization: req.headers.authorization || null, 'user-agent': req.headers['user-agent'] || null, expect: req.headers.expect ?? null, 'content-type': req.headers['content-type'] || null, accept: req.headers.accept || null },
      body: body.toString('utf8'),
    });
    const script = this.takeScript(req.method, p, url.search.slice(1));
    if (script) return this.answerScripted(req, res, script);
    try {
      await this.route(req, res, url, body);
    } catch (e) {
      send(res, 500, { ok: false, error: 'internal', message: String(e && e.message || e) });
    }
  }

  takeScript(method, p, query) {
    // `query`, when given, must equal the request's query string (without "?").
    const i = this.state.scripts.findIndex((s) => (!s.method || s.method === method) && (s.exact ? p === s.path : p.startsWith(s.path)) &&
      (s.query === undefined || s.query === query));
    if (i < 0) return null;
    const s = this.state.scripts[i];
    if (s.times !== undefined && --s.times <= 0) this.state.scripts.splice(i, 1);
    return s;
  }

  async answerScripted(req, res, s) {
    if (s.delay_ms) await sleep(s.delay_ms);
    if (s.hold) {
      // Held until /_control/release names it: tests decide when the answer goes.
      await new Promise((resolve) => {
        const held = this.state.held;
        if (!held.has(s.hold)) held.set(s.hold, []);
        held.get(s.hold).push(resolve);
      });
    }
    if (s.close) return req.socket.destroy();
    let body = s.body_base64 !== undefined ? Buffer.from(s.body_base64, 'base64') : s.body === undefined ? '' : typeof s.body === 'string' ? s.body : JSON.stringify(s.body);
    if (!Buffer.isBuffer(body)) body = Buffer.from(body);
    const headers = { 'Content-Type': s.content_type || (typeof s.body === 'object' ? 'application/json' : 'text/html; charset=utf-8'), ...(s.headers || {}) };
    const status = s.status || 200;
    if (s.endless_headers) return streamEndlessHeaders(req.socket, status);
    if (s.endless_body) return streamEndlessBody(res, status, headers, body, s.announce_length);
    if (s.drop_after_bytes !== undefined || s.stall_after_bytes !== undefined) {
      // Promise the whole body, send part of it, then drop or stall the connection.
      const n = s.drop_after_bytes ?? s.stall_after_bytes;
      res.writeHead(status, { ...headers, 'Content-Length': body.length });
      res.write(body.subarray(0, Math.min(n, body.length)));
      if (s.drop_after_bytes !== undefined) setTimeout(() => req.socket.destroy(), 20);
      return;
    }
    res.writeHead(status, { ...headers, 'Content-Length': body.length });
    res.end(body);
  }

  async route(req, res, url, body) {
    const st = this.state;
    const p = url.pathname;
    const q = url.searchParams;
    if (p === '/app/update/linux' && req.method === 'GET') {
      if (!st.update || !st.update.manifest) return send(res, 404, { ok: false, error: 'not_found' });
      return send(res, st.update.status || 200, st.update.manifest);
    }
    if (p === '/app/download/linux' && req.method === 'GET') {
      if (!st.update || !st.update.file) return send(res, 404, 'Not found');
      return send(res, 200, st.update.file, { 'Content-Type': 'application/octet-stream' });
    }
    if (!p.startsWith('/desk/v1/')) return send(res, 404, '<html><body><h1>Not Found</h1></body></html>', { 'Content-Type': 'text/html' });
    const ep = p.slice('/desk/v1/'.length);
    const json = () => { const v = parseJson(body); return v === undefined ? {} : v; };

    if (ep === 'ping') return send(res, 200, { ok: true, product: 'Dormelux', version: VERSION });
    if (ep === 'login' && req.method === 'POST') return this.login(res, json());

    const session = this.session(req);
    if (!session) return send(res, 401, { ok: false, error: 'unauthorized', message: 'Sign in again.' });

    if (ep === 'logout' && req.method === 'POST') {
      st.tokens.delete(session.token);
      return send(res, 200, { ok: true });
    }
    if (ep === 'refresh' && req.method === 'POST') {
      st.tokens.delete(session.token);
      return send(res, 200, { ok: true, token: this.newToken(session.user, session.domain) });
    }
    if (ep === 'bootstrap') return send(res, 200, st.bootstrap(session));
    if (ep === 'catalog') {
      const tables = [...st.tables.entries()].map(([key, t]) => ({ key, version: t.version, rows: t.rows.size, provider: t.provider }));
      return send(res, 200, { ok: true, head: st.head(), tables });
    }
    if (ep.startsWith('snapshot/')) return this.snapshot(res, decodeURIComponent(ep.slice('snapshot/'.length)), q);
    if (ep === 'changes') return this.changes(req, res, q);
    if (ep === 'ops' && req.method === 'POST') return this.ops(res, json(), session);
    if (ep === 'web-link' && req.method === 'POST') {
      const page = json().page;
      if (typeof page !== 'string' || !/^[a-z-]+$/.test(page)) return send(res, 400, { ok: false, error: 'bad_page', message: 'Unknown console page.' });
      const base = `${url.protocol}//${req.headers.host}`;
      return send(res, 200, { ok: true, url: `${base}/console/${page}?sig=${crypto.randomBytes(12).toString('hex')}` });
    }
    if (ep.startsWith('meetings/')) {
      const ext = ep.slice('meetings/'.length);
      // The demo's own rooms, when they run, say who is in them.
      const rooms = st.liveMeetings?.() ?? st.meetings ?? {};
      if (!/^[0-9]+$/.test(ext)) return send(res, 404, { ok: false, error: 'not_found', message: 'No such meeting room.' });
      // Count and full come from who is in the room, as the real server's do.
      const participants = rooms[ext] || [];
      const max = Number(st.bootstrapExtra?.meetings?.maxParticipants) || 6;
      const count = participants.length;
      return send(res, 200, { ok: true, extension: ext, readable: true, count, full: count >= max, participants });
    }
    if (ep.startsWith('media/')) return this.media(res, ep.slice('media/'.length));
    if (ep.startsWith('doc/')) return this.doc(req, res, ep.slice('doc/'.length), q, body);
    return send(res, 404, { ok: false, error: 'not_found', message: 'Unknown desk API call.' });
  }

  login(res, b) {
    const st = this.state;
    const user = st.users.find((u) => u.email === b.username && u.password === b.password);
    if (!user) return send(res, 401, { ok: false, error: 'invalid_credentials', message: 'Invalid username or password.' });
    let domain = typeof b.domain === 'string' ? b.domain : null;
    if (domain === null) {
      if (user.workspaces.length > 1) {
        return send(res, 409, { ok: false, error: 'choose_workspace', message: 'Choose a workspace.', workspaces: user.workspaces });
      }
      domain = user.workspaces[0] ? user.workspaces[0].domain : '';
    } else if (!user.workspaces.some((w) => w.domain === domain)) {
      return send(res, 403, { ok: false, error: 'no_workspace', message: 'You have no access to that workspace.' });
    }
    const token = this.newToken(user, domain);
    return send(res, 200, { ok: true, token, domain, user: { id: user.id, name: user.name, email: user.email } });
  }

  snapshot(res, key, q) {
    const t = this.state.tables.get(key);
    if (!t) return send(res, 404, { ok: false, error: 'unknown_table', message: `No table ${key}.` });
    const rows = [...t.rows.entries()].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    if (t.provider) return send(res, 200, { ok: true, columns: t.columns, rows: rows.map((r) => r[1]), done: true, hash: tableHash(t) });
    const limit = Math.max(1, Math.min(Number(q.get('limit')) || 2000, 2000, this.state.pageLimit || 2000));
    // The paging token is opaque to the client; it holds characters that
    // must be percent-encoded in a query string.
    const after = q.get('after');
    let start = 0;
    if (after !== null) {
      const m = /^after (.*)$/.exec(after);
      if (m) start = rows.findIndex((r) => r[0] > m[1]);
      if (start < 0) start = rows.length;
    }
    const page = rows.slice(start, start + limit);
    const done = start + limit >= rows.length;
    const out = { ok: true, columns: t.columns, rows: page.map((r) => r[1]), done };
    if (!done) out.next = `after ${page[page.length - 1][0]}`;
    return send(res, 200, out);
  }

  changeBatch(since, prov) {
    const st = this.state;
    const upserts = {}, deletes = {}, replace = {};
    let any = false;
    // Only the last change of a row counts.
    const last = new Map();
    for (const c of st.changes) if (st.base + c.seq > since) last.set(c.key + '\u0000' + c.rid, c);
    for (const c of last.values()) {
      if (!st.tables.has(c.key)) continue;
      any = true;
      if (c.kind === 'upsert') {
        const t = st.tables.get(c.key);
        (upserts[c.key] ||= { columns: t.columns, rows: [] }).rows.push(c.row);
      } else {
        (deletes[c.key] ||= []).push(c.rid);
      }
    }
    for (const [key, t] of st.tables) {
      if (!t.provider || !(key in prov)) continue;
      const h = tableHash(t);
      if (prov[key] !== h) {
        any = true;
        replace[key] = { columns: t.columns, rows: [...t.rows.values()], hash: h };
      }
    }
    if (!any) return null;
    const out = { ok: true, cursor: st.head() };
    if (Object.keys(upserts).length) out.upserts = upserts;
    if (Object.keys(deletes).length) out.deletes = deletes;
    if (Object.keys(replace).length) out.replace = replace;
    return out;
  }

  async changes(req, res, q) {
    const st = this.state;
    const since = Number(q.get('since') || 0);
    const wait = Math.max(0, Math.min(Number(q.get('wait') || 0), 60));
    const prov = {};
    for (const piece of (q.get('prov') || '').split(',')) {
      if (!piece) continue;
      const i = piece.indexOf(':');
      prov[i < 0 ? piece : piece.slice(0, i)] = i < 0 ? '' : piece.slice(i + 1);
    }
    if (st.resyncOnce || !st.knowsCursor(since)) {
      st.resyncOnce = false;
      return send(res, 200, { ok: true, resync_required: true, head: st.head() });
    }
    let batch = this.changeBatch(since, prov);
    if (!batch && wait > 0) {
      await new Promise((resolve) => {
        const done = () => { clearTimeout(timer); st.waiters.delete(done); req.socket.off('close', done); resolve(); };
        // How many long polls ran to their full wait, for tests that check a poll was cut short.
        const timer = setTimeout(() => { st.pollsWaitedOut = (st.pollsWaitedOut || 0) + 1; done(); }, wait * 1000);
        st.waiters.add(done);
        req.socket.on('close', done);
      });
      if (st.resyncOnce) {
        st.resyncOnce = false;
        return send(res, 200, { ok: true, resync_required: true, head: st.head() });
      }
      batch = this.changeBatch(since, prov);
    }
    return send(res, 200, batch || { ok: true, cursor: st.head() });
  }

  async ops(res, b, session) {
    const st = this.state;
    // The verdicts are decided first and answered after the delay, so a test
    // knows the operations were taken while the answer is still on its way.
    const delay = st.opsDelayMs || 0;
    const ops = Array.isArray(b.ops) ? b.ops : [];
    const results = [];
    for (const op of ops) {
      const uuid = typeof op.op_uuid === 'string' ? op.op_uuid : '';
      // What arrived, for tests that check the base rows a change carried.
      (st.received ||= []).push({ action: op.action, base: op.base ?? null, body: op.body ?? null });
      if (st.opResults.has(uuid)) { results.push(st.opResults.get(uuid)); continue; }
      const result = this.verdict(op, session);
      // An applied operation must never be applied twice; a refused one is
      // judged again when the user retries it.
      if (result.status === 'applied' && uuid) st.opResults.set(uuid, result);
      results.push(result);
      if (st.shortAnswer && results.length >= st.shortAnswer) break;
    }
    st.shortAnswer = 0;
    if (delay) await sleep(delay);
    return send(res, 200, { ok: true, results });
  }

  verdict(op, session) {
    const st = this.state;
    const uuid = typeof op.op_uuid === 'string' ? op.op_uuid : '';
    const list = st.verdicts.get(op.action) || st.verdicts.get('*');
    if (list && list.length) {
      const v = list[0];
      if (v.times !== undefined && --v.times <= 0) list.shift();
      const out = { op_uuid: uuid, status: v.status };
      if (v.error !== undefined) out.error = v.error;
      if (v.message !== undefined) out.message = v.message;
      if (v.status === 'applied') out.server_ids = this.serverIds(op.body);
      return out;
    }
    if (!(op.action in st.actions)) return { op_uuid: uuid, status: 'rejected', error: 'unknown_action', message: `The server does not know the action ${op.action}.` };
    const serverIds = this.serverIds(op.body);
    if (st.demo) {
      const outcome = require('./demo').apply(st, op, serverIds, session);
      if (outcome && outcome.status !== 'applied') return { op_uuid: uuid, ...outcome };
      // An action applied with nothing to change says why.
      if (outcome && outcome.message) return { op_uuid: uuid, status: 'applied', server_ids: serverIds, message: outcome.message };
    }
    return { op_uuid: uuid, status: 'applied', server_ids: serverIds };
  }

  // Every "local:" row id in the body gets a server id ("@ref:" references
  // to rows made earlier resolve through the same map).
  serverIds(body) {
    const st = this.state;
    st.refs ||= new Map();
    const ids = {};
    const walk = (v) => {
      if (typeof v === 'string') {
        const id = v.startsWith('@ref:') ? v.slice(5) : v;
        if (id.startsWith('local:')) {
          if (!st.refs.has(id)) st.refs.set(id, st.nextServerId++);
          ids[id] = st.refs.get(id);
        }
      } else if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === 'object') Object.values(v).forEach(walk);
    };
    walk(body);
    return ids;
  }

  media(res, rest) {
    const [kind, idText] = rest.split('/');
    const id = Number(idText);
    if (!['voicemail', 'recording', 'iddoc'].includes(kind) || !Number.isInteger(id) || id < 1) return send(res, 404, { ok: false, error: 'not_found' });
    if ((this.state.missingMedia || []).includes(`${kind}/${id}`)) return send(res, 404, { ok: false, error: 'not_found' });
    if (this.state.demo) {
      const stored = require('./demo').media(this.state, kind, id);
      if (stored && stored.missing) return send(res, 404, { ok: false, error: 'not_found' });
      if (stored) return send(res, 200, stored.bytes, { 'Content-Type': stored.type });
      if (kind === 'iddoc') return send(res, 404, { ok: false, error: 'not_found' });
    }
    if (kind === 'iddoc') return send(res, 200, tinyPng(), { 'Content-Type': 'image/png' });
    return send(res, 200, toneWav(id), { 'Content-Type': 'audio/wav' });
  }

  doc(req, res, kind, q, body) {
    if (!/^[a-z_]{1,40}$/.test(kind)) return send(res, 404, { ok: false, error: 'unknown_document', message: 'Unknown document.' });
    if (req.method === 'POST') {
      const b = parseJson(body) || {};
      const to = typeof b.to === 'string' && b.to ? b.to : 'the address on file';
      return send(res, 200, { ok: true, success: true, message: `Sent to ${to}.` });
    }
    const params = Object.fromEntries(q.entries());
    if (this.state.demo) {
      const rowOf = (key, id) => {
        const t = this.state.tables.get(key);
        const at = t ? t.columns.indexOf('id') : -1;
        const row = at < 0 ? undefined : [...t.rows.values()].find((r) => String(r[at]) === String(id));
        return row && Object.fromEntries(t.columns.map((c, i) => [c, row[i]]));
      };
      const d = require('./demo/documents').describe(kind, params, rowOf);
      if (!d) return send(res, 404, { ok: false, error: 'unknown_document', message: 'This server does not offer that document.' });
      return send(res, 200, simplePdf(d.title), { 'Content-Type': 'application/pdf', 'Content-Disposition': `attachment; filename="${d.filename}"` });
    }
    const title = `${kind.replace(/_/g, ' ')} ${Object.values(params).join(' ')}`.trim();
    // Header values must stay printable ASCII whatever the parameters hold.
    const name = `${title.charAt(0).toUpperCase()}${title.slice(1)}`.replace(/[^A-Za-z0-9 ._-]/g, '_') + '.pdf';
    return send(res, 200, simplePdf(title), { 'Content-Type': 'application/pdf', 'Content-Disposition': `attachment; filename="${name}"` });
  }

  // ------------------------------------------------------------ control

  // A colleague of the demo calls the demo user, through the demo's kamailio.
  ring(res) {
    const url = this.state.ringAddress;
    if (!url) return send(res, 409, { ok: false, error: 'no_phone', message: 'The demo has no colleague with a phone: its telephone server is not running.' });
    const req = http.request(url, { method: 'POST' }, (answer) => {
      let text = '';
      answer.on('data', (d) => (text += d));
      answer.on('end', () => send(res, answer.statusCode || 502, parseJson(text) || { ok: false, error: 'no_answer' }));
    });
    req.on('error', (err) => send(res, 502, { ok: false, error: 'no_answer', message: `The demo's colleagues did not answer: ${err.message}` }));
    req.end();
  }

  control(req, res, what, body) {
    const st = this.state;
    const b = parseJson(body) || {};
    switch (what) {
      case 'log': return send(res, 200, { ok: true, requests: st.log });
      case 'clear-log': st.log = []; return send(res, 200, { ok: true });
      case 'script': st.scripts.push({ ...b }); return send(res, 200, { ok: true });
      case 'clear-scripts': st.scripts = []; st.verdicts = new Map(); return send(res, 200, { ok: true });
      case 'verdict': {
        const list = (!b.replace && st.verdicts.get(b.action || '*')) || [];
        list.push({ status: b.status || 'applied', error: b.error, message: b.message, times: b.times });
        st.verdicts.set(b.action || '*', list);
        return send(res, 200, { ok: true });
      }
      case 'short-answer': st.shortAnswer = Number(b.results) || 0; return send(res, 200, { ok: true });
      case 'ops-delay': st.opsDelayMs = Number(b.ms) || 0; return send(res, 200, { ok: true });
      case 'tables': {
        st.tables = new Map();
        for (const [key, d] of Object.entries(b.tables || {})) st.tables.set(key, makeTable(d.columns, d.pk, d.rows || [], d));
        if (b.actions) st.actions = b.actions;
        st.wake();
        return send(res, 200, { ok: true, head: st.head() });
      }
      case 'rows': {
        for (const row of b.upsert || []) st.upsertRow(b.key, row);
        for (const rid of b.delete || []) st.deleteRow(b.key, rid);
        return send(res, 200, { ok: true, head: st.head() });
      }
      case 'resync': st.resyncOnce = true; st.wake(); return send(res, 200, { ok: true });
      case 'page-limit': st.pageLimit = Number(b.limit) || 0; return send(res, 200, { ok: true });
      case 'users': st.users = b.users || []; return send(res, 200, { ok: true });
      case 'bootstrap-extra': st.bootstrapExtra = b; return send(res, 200, { ok: true });
      case 'token-lifetime': st.tokenLifetime = Number(b.seconds); return send(res, 200, { ok: true });
      case 'expire-tokens': st.tokens.clear(); return send(res, 200, { ok: true });
      case 'meetings': st.meetings = { ...(st.meetings || {}), ...b }; return send(res, 200, { ok: true });
      case 'ring': return this.ring(res);
      case 'missing-media': st.missingMedia = b.items || []; return send(res, 200, { ok: true });
      case 'update': {
        st.update = { manifest: b.manifest || null, status: b.status, file: b.file_base64 ? Buffer.from(b.file_base64, 'base64') : null };
        return send(res, 200, { ok: true });
      }
      case 'cert': {
        if (!this.httpsServer) return send(res, 400, { ok: false, error: 'no_tls' });
        const cert = b.cert_file ? fs.readFileSync(b.cert_file) : b.cert;
        const key = b.key_file ? fs.readFileSync(b.key_file) : b.key;
        this.httpsServer.setSecureContext({ cert, key });
        // Kept-alive connections still speak with the old certificate.
        for (const s of this.sockets) if (s !== req.socket) s.destroy();
        return send(res, 200, { ok: true });
      }
      case 'close-connections':
        for (const s of this.sockets) if (s !== req.socket) s.destroy();
        return send(res, 200, { ok: true });
      case 'state': {
        const tables = {};
        for (const [key, t] of st.tables) tables[key] = { columns: t.columns, pk: t.pk, rows: [...t.rows.values()] };
        const held = [...st.held.entries()].filter(([, waiting]) => waiting.length > 0).map(([name]) => name);
        return send(res, 200, { ok: true, head: st.head(), tables, tokens: st.tokens.size, received: st.received || [], waiting: st.waiters.size, polls_waited_out: st.pollsWaitedOut || 0, held });
      }
      case 'release': {
        const waiting = st.held.get(b.hold) || [];
        st.held.delete(b.hold);
        for (const resolve of waiting) resolve();
        return send(res, 200, { ok: true, released: waiting.length });
      }
      case 'reset': {
        const fresh = new State(st.demo, this.args);
        this.state = fresh;
        return send(res, 200, { ok: true });
      }
      default: return send(res, 404, { ok: false, error: 'unknown_control' });
    }
  }
}

// ---------------------------------------------------------------- endless answers

// Writes `next()` for as long as the peer reads, pausing while its buffer is
// full and between small batches, so that the connection's end is seen;
// stops when the connection closes.
function writeForever(stream, next) {
  const pump = () => {
    for (let i = 0; i < 16; i++) {
      if (stream.destroyed) return;
      if (!stream.write(next())) return void stream.once('drain', pump);
    }
    setImmediate(pump);
  };
  pump();
}

// A status line, then header lines for ever: a client must stop reading them.
function streamEndlessHeaders(socket, status) {
  socket.write(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] || 'Unknown'}\r\n`);
  let n = 0;
  writeForever(socket, () => `X-Filler-${n++}: ${'h'.repeat(100)}\r\n`);
}

// The headers, then the body's bytes over and over (64 KiB of "a" when it is
// empty), chunked or under a promised Content-Length that is never reached.
function streamEndlessBody(res, status, headers, body, announce) {
  const chunk = body.length ? body : Buffer.alloc(65536, 0x61);
  const head = { ...headers };
  if (announce !== undefined) head['Content-Length'] = String(announce);
  res.writeHead(status, head);
  writeForever(res, () => chunk);
}

// ---------------------------------------------------------------- bodies

function toneWav(seed) {
  const rate = 8000, seconds = 1, n = rate * seconds;
  const buf = Buffer.alloc(44 + n * 2);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + n * 2, 4); buf.write('WAVE', 8); buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16); buf.writeUInt16LE(1, 20); buf.writeUInt16LE(1, 22); buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28); buf.writeUInt16LE(2, 32); buf.writeUInt16LE(16, 34); buf.write('data', 36); buf.writeUInt32LE(n * 2, 40);
  const f = 330 + (seed % 7) * 55;
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(Math.sin((2 * Math.PI * f * i) / rate) * 6000 * Math.min(1, (n - i) / 800)), 44 + i * 2);
  return buf;
}

function tinyPng() {
  return Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
}

function simplePdf(title) {
  const text = title.replace(/[()\\]/g, ' ');
  const objs = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 18 Tf 72 770 Td (${text}) Tj ET`;
  objs[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objs.forEach((o, i) => { offsets.push(out.length); out += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// ---------------------------------------------------------------- main

async function main() {
  const args = parseArgs(process.argv.slice(2));
  // Test and demo data, with a fixed demo password: never offered beyond this machine.
  if (!/^(127\.\d+\.\d+\.\d+|::1|localhost)$/.test(args.host)) {
    process.stderr.write(`refusing to listen on ${args.host}: only loopback addresses are allowed\n`);
    process.exit(2);
  }
  // Whoever started us may stop reading our output; that is no reason to die.
  process.stdout.on('error', () => {});
  const server = new DeskServer(args);
  const port = await server.listen();
  const scheme = server.tls ? 'https' : 'http';
  const hostText = args.host.includes(':') ? `[${args.host}]` : args.host;
  const url = `${scheme}://${hostText}:${port}`;
  process.stdout.write(`listening ${port} ${url}\n`);
  if (args.demo) {
    const u = server.state.users[0];
    process.stdout.write(`Dormelux demo server at ${url}\n  e-mail:   ${u.email}\n  password: ${u.password}\n`);
  }
  const stop = () => { server.net.close(); for (const s of server.sockets) s.destroy(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (args.exitWithStdin) {
    // The parent holds our stdin: when it goes away, so do we.
    process.stdin.on('end', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }
}

module.exports = { DeskServer, State, makeTable, ridOf, localTime };

if (require.main === module) main();
