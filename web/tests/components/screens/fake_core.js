// A stand-in for the desk core behind the page's bridge, for the screen
// tests: sign-in (scripted answers, optionally held open), the PIN lock with
// the core's counting of failures, the outbox with its retry and discard
// rules, updates and the web console. It records every call and emits the
// events the core would.
(function () {
  const setup = window.__fakeSetup || {};
  const state = {
    status: Object.assign(
      { state: 'online', message: '', server: 'https://desk.test', last_sync: 0, pending: 0, attention: 0 },
      setup.status || {}
    ),
    boot: setup.boot === undefined ? null : setup.boot,
    lastLogin: setup.lastLogin || { server: null, username: null },
    // answers of `login`, used in order; the last one repeats
    logins: setup.logins || [{ ok: true }],
    // commands whose calls wait until the test releases them
    hold: setup.hold || [],
    // retry and discard without the status the core publishes after them
    quietOutbox: !!setup.quietOutbox,
    pinCode: setup.pinCode === undefined ? null : setup.pinCode,
    fails: setup.fails || 0,
    locked: !!setup.locked,
    lockMinutes: setup.lockMinutes === undefined ? 5 : setup.lockMinutes,
    outbox: setup.outbox || [],
    update: setup.update || { available: false, current: '0.7.3', version: null },
    errors: setup.errors || {}
  };
  const handlers = {};
  const calls = [];
  const held = [];

  function emit(event, payload) {
    for (const h of handlers[event] || []) h(JSON.parse(JSON.stringify(payload)));
  }

  function pinStatus() {
    return {
      set: state.pinCode !== null,
      locked: state.locked,
      lock_minutes: state.lockMinutes,
      fails: state.fails,
      max_fails: 5,
      too_many: state.fails >= 5
    };
  }

  function publishStatus() {
    if (state.quietOutbox) return;
    const waiting = state.outbox.filter((r) => r.state === 'pending' || r.state === 'sending').length;
    state.status = Object.assign({}, state.status, { pending: waiting, attention: state.outbox.length - waiting });
    emit('status', state.status);
  }

  function setLock(on) {
    state.locked = on;
    emit('lock', on);
  }

  function login(args) {
    const answer = state.logins.length > 1 ? state.logins.shift() : state.logins[0];
    if (answer.error) throw answer.error;
    state.fails = 0;
    state.status = Object.assign({}, state.status, { state: 'connecting', message: '', server: args.server });
    emit('status', state.status);
    setLock(false);
    if (answer.boot !== undefined) state.boot = answer.boot;
    return { ok: true, server: args.server, insecure: false };
  }

  const answers = {
    get_status: () => state.status,
    get_bootstrap: () => state.boot,
    get_last_login: () => state.lastLogin,
    query: () => ({ rows: [], total: 0, ready: true }),
    update_check: () => state.update,
    pin_status: pinStatus,
    login,
    open_web: (a) => state.status.server + (String(a.path).startsWith('/') ? '' : '/') + a.path,
    pin_unlock(a) {
      if (!state.locked) return null;
      if (state.fails >= 5) throw 'too_many';
      if (a.pin === state.pinCode) {
        state.fails = 0;
        setLock(false);
        return null;
      }
      state.fails += 1;
      if (state.fails >= 5) throw 'too_many';
      throw 'wrong:' + (5 - state.fails);
    },
    pin_set(a) {
      if (!/^[0-9]{4,8}$/.test(String(a.pin))) throw 'A PIN is 4 to 8 digits.';
      if (state.pinCode !== null && a.current !== state.pinCode) throw 'The current PIN is not right.';
      state.pinCode = a.pin;
      state.fails = 0;
      setLock(false);
      return null;
    },
    pin_clear(a) {
      if (a.current !== state.pinCode) throw 'The current PIN is not right.';
      state.pinCode = null;
      state.fails = 0;
      setLock(false);
      return null;
    },
    pin_minutes(a) {
      state.lockMinutes = Math.min(240, Math.max(1, a.minutes));
      return null;
    },
    pin_lock() {
      if (state.pinCode === null) return false;
      setLock(true);
      return true;
    },
    outbox_list: () => state.outbox,
    outbox_retry(a) {
      const row = state.outbox.find((r) => r.id === a.id);
      if (row && row.state !== 'pending' && row.state !== 'sending') {
        Object.assign(row, { state: 'pending', error: null, message: null, result: null });
        row.op_uuid = row.op_uuid + '-again';
      }
      publishStatus();
      return null;
    },
    outbox_discard(a) {
      state.outbox = state.outbox.filter((r) => r.id !== a.id || r.state === 'pending' || r.state === 'sending');
      publishStatus();
      return null;
    }
  };

  window.__fake = {
    calls,
    state,
    emit,
    publishStatus,
    /** Settles the oldest held call of `cmd`: with its normal answer, or with an error text. */
    release(cmd, error) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i >= 0) held.splice(i, 1)[0].settle(error);
    },
    heldCount: (cmd) => held.filter((h) => h.cmd === cmd).length,
    fail(cmd, text) {
      state.errors[cmd] = text;
    },
    succeed(cmd) {
      delete state.errors[cmd];
    }
  };

  async function run(cmd, args) {
    if (Object.prototype.hasOwnProperty.call(state.errors, cmd)) throw state.errors[cmd];
    const a = answers[cmd];
    if (!a) throw 'Command ' + cmd + ' not found';
    return JSON.parse(JSON.stringify(a(args) ?? null));
  }

  window.__dormelux = {
    ready: Promise.resolve(),
    invoke(cmd, args) {
      args = JSON.parse(JSON.stringify(args || {}));
      calls.push({ cmd, args });
      if (state.hold.includes(cmd)) {
        return new Promise((resolve, reject) =>
          held.push({ cmd, settle: (error) => (error ? reject(error) : run(cmd, args).then(resolve, reject)) })
        );
      }
      return run(cmd, args);
    },
    async listen(event, handler) {
      (handlers[event] = handlers[event] || []).push(handler);
      return () => {
        handlers[event] = (handlers[event] || []).filter((h) => h !== handler);
      };
    },
    async shell(op, args) {
      calls.push({ cmd: 'shell:' + op, args: JSON.parse(JSON.stringify(args || {})) });
      return null;
    }
  };
})();
