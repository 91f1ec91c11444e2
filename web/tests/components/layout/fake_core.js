// A stand-in for the desk core behind the page's bridge, run inside the page
// before the app starts. It answers the commands the shell of the page uses
// from a small in-memory state that a test sets up, records every call, and
// lets the test push events. The query answers follow the core's own rules
// for `where`, `search`, `limit` and `offset`, so what the page asks for
// matters; rows come in the order the test gives them.
(function () {
  const setup = window.__fakeSetup || {};
  const state = {
    status: Object.assign(
      { state: 'online', message: '', server: 'https://desk.test', last_sync: 0, pending: 0, attention: 0 },
      setup.status || {}
    ),
    boot: setup.boot === undefined ? null : setup.boot,
    pin: Object.assign(
      { set: false, locked: false, lock_minutes: 5, fails: 0, max_fails: 5, too_many: false },
      setup.pin || {}
    ),
    update: setup.update || { available: false, current: '0.7.3', version: null },
    tables: setup.tables || {},
    // meeting room extension to its roster answer, or {error} to fail
    rosters: setup.rosters || {},
    errors: setup.errors || {}
  };
  const handlers = {};
  const calls = [];
  // Commands held by the test: their answers wait until it lets them go.
  const held = {};

  function emit(event, payload) {
    for (const h of handlers[event] || []) h(payload);
  }

  function matches(row, cond) {
    const [col, op, value] = cond;
    const v = row[col];
    switch (op) {
      case '=':
        return value == null ? v == null : v === value;
      case '!=':
        return value == null ? v != null : v !== value;
      case 'in':
        return Array.isArray(value) && value.includes(v);
      case '<':
        return v != null && v < value;
      case '<=':
        return v != null && v <= value;
      case '>':
        return v != null && v > value;
      case '>=':
        return v != null && v >= value;
      default:
        return true;
    }
  }

  function query(args) {
    const rows = state.tables[args.key];
    if (!rows) return { rows: [], total: 0, ready: false };
    const spec = args.spec || {};
    let out = rows.filter((r) => (spec.where || []).every((c) => matches(r, c)));
    const text = spec.search ? String(spec.search.text).trim().toLowerCase() : '';
    if (text) {
      out = out.filter((r) =>
        spec.search.cols.some((c) => r[c] != null && String(r[c]).toLowerCase().includes(text))
      );
    }
    const limit = Number.isInteger(spec.limit) ? Math.min(Math.max(spec.limit, 1), 10000) : 500;
    const offset = Number.isInteger(spec.offset) ? Math.max(spec.offset, 0) : 0;
    return { rows: out.slice(offset, offset + limit), total: out.length, ready: true };
  }

  const answers = {
    get_status: () => state.status,
    get_bootstrap: () => state.boot,
    pin_status: () => state.pin,
    update_check: () => state.update,
    query,
    meeting_roster: (a) => {
      const r = state.rosters[a.extension];
      if (r && r.error) throw r.error;
      return r ?? null;
    },
    logout: () => {
      state.status = Object.assign({}, state.status, { state: 'signed_out', message: '' });
      emit('status', state.status);
      emit('lock', false);
      return null;
    },
    pin_lock: () => {
      if (!state.pin.set) return false;
      state.pin = Object.assign({}, state.pin, { locked: true });
      emit('lock', true);
      return true;
    }
  };

  window.__fake = {
    calls,
    state,
    emit,
    fail(cmd, text) {
      state.errors[cmd] = text;
    },
    succeed(cmd) {
      delete state.errors[cmd];
    },
    hold(cmd) {
      held[cmd] = held[cmd] || [];
    },
    release(cmd) {
      const waiting = held[cmd] || [];
      delete held[cmd];
      for (const go of waiting) go();
    }
  };

  window.__dormelux = {
    ready: Promise.resolve(),
    async invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args || {})) });
      if (held[cmd]) await new Promise((go) => held[cmd].push(go));
      if (Object.prototype.hasOwnProperty.call(state.errors, cmd)) throw state.errors[cmd];
      const a = answers[cmd];
      return a ? a(args || {}) : null;
    },
    async listen(event, handler) {
      (handlers[event] = handlers[event] || []).push(handler);
      return () => {
        handlers[event] = (handlers[event] || []).filter((h) => h !== handler);
      };
    },
    async shell(op, args) {
      calls.push({ cmd: 'shell:' + op, args: JSON.parse(JSON.stringify(args || {})) });
      if (Object.prototype.hasOwnProperty.call(state.errors, 'shell:' + op)) throw state.errors['shell:' + op];
      return null;
    }
  };
})();
