#!/usr/bin/env node
// Benchmark of the screens in the real program against the demo server at
// --demo-scale 10 (prints figures, checks no goal). Run inside a desktop
// session:
//   tests/shell/desktop-session --wm node tests/e2e/bench/screens.mjs
// (BENCH_ONLY=desk,restaurant,accounting,phone,meetings,purchases,daybook,
// stock,home,memory runs only the parts named.)
// For each screen: the time from the navigation click to its first rows
// painted, and from a `perform` to its optimistic change painted; medians
// over BENCH_ROUNDS rounds. Beside each change, its limit measured in the
// same run: the screen's own largest query of the patched table, run bare,
// plus one frame. Last, the program's memory (PSS of the program and every
// process under it) after visiting every screen in one run.
// Goals: open <= 150 ms; change <= 33 ms (two frames at 60 Hz); PSS <= 400 MiB.
import { readFileSync, readdirSync } from 'node:fs';
import { openWakeups } from '../wakeups_flow.mjs';

// In the page: the screen's own read of the patched table (`spec`, as the
// screen builds it), run bare, then one frame: the ms it took, the floor
// under a change painted.
async function queryFrameTime(page, key, spec) {
  return page.evaluate(
    ({ key, spec }) =>
      new Promise((resolve, reject) => {
        const t0 = performance.now();
        window.__dormelux.invoke('query', { key, spec }).then(
          () => requestAnimationFrame(() => window.__benchPainted(() => resolve(performance.now() - t0))),
          reject,
        );
      }),
    { key, spec },
  );
}

// An opening's figure beside its goal.
function reportOpen(what, opens) {
  console.log(`${what}, median ${median(opens).toFixed(1)} ms (goal 150); each ${opens.map((x) => x.toFixed(0)).join(', ')}`);
}

// A change's figure beside its limit.
function reportChange(what, changes, limits) {
  console.log(`${what}, median ${median(changes).toFixed(1)} ms (goal 33; limit, a bare query plus one frame: ${median(limits).toFixed(1)} ms); each ${changes.map((x) => x.toFixed(0)).join(', ')}`);
}

// The PSS of a process and all its descendants, in MiB, from smaps_rollup.
function pssMiB(root) {
  return pssByProcess(root).reduce((sum, p) => sum + p.pss, 0);
}

// Each process under `root` (itself included): its name, its PSS and the
// part of it that is its own memory rather than mapped files, in MiB.
function pssByProcess(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  for (const todo = [root]; todo.length; ) {
    const pid = todo.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      const name = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--type='))?.slice(7) ?? readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      found.push({ name, pss: kib('Pss') / 1024, own: (kib('Pss_Anon') + kib('Pss_Shmem')) / 1024 });
    } catch {
      // gone meanwhile
    }
    todo.push(...(children.get(pid) ?? []));
  }
  return found;
}

// BENCH_ONLY=desk,restaurant,... runs only those parts.
const only = process.env.BENCH_ONLY ? process.env.BENCH_ONLY.split(',') : null;
const want = (part) => !only || only.includes(part);
const rounds = Number(process.env.BENCH_ROUNDS ?? 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A wait that is never met ends the benchmark with what it waited for,
// instead of hanging it.
const PAINT_LIMIT_MS = 60000;

// The desk server answers each change a second late, so that its answer
// cannot replace the optimistic rows before they were painted (the change
// step would then wait for a paint that never comes).
async function answerLate(run) {
  await run.desk.control('ops-delay', { ms: 1000 });
  await installPaintProbe(run.page);
  return run;
}

// Every figure ends where the frame that shows the awaited state has been
// painted: `__benchPainted(fn)`, called from the animation frame that first
// sees it, runs `fn` in the task after that frame's style, layout and paint
// (not one whole frame later). The limits end the same way.
async function installPaintProbe(page) {
  await page.evaluate(() => {
    window.__benchPainted = (fn) => {
      const after = new MessageChannel();
      after.port1.onmessage = fn;
      after.port2.postMessage(0);
    };
  });
}

// In the page: click a sidebar entry, resolve with the ms until `selector` is painted.
async function openTime(page, view, selector) {
  return page.evaluate(
    ({ view, selector, limit }) =>
      new Promise((resolve, reject) => {
        const t0 = performance.now();
        document.querySelector(`aside.side button.nav[data-view=${view}]`).click();
        const check = () => {
          if (document.querySelector(selector)) window.__benchPainted(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > limit) reject(new Error(`${view}: ${selector} never painted`));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    { view, selector, limit: PAINT_LIMIT_MS },
  );
}

// In the page: perform the change, resolve with the ms until `done(document)` holds after a paint.
async function changeTime(page, request, doneSource) {
  return page.evaluate(
    ({ request, doneSource, limit }) =>
      new Promise((resolve, reject) => {
        const done = new Function('document', `return (${doneSource});`);
        const t0 = performance.now();
        window.__dormelux.invoke('perform', request).catch(reject);
        const check = () => {
          if (done(document)) window.__benchPainted(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > limit) reject(new Error(`${request.action}: the change never painted`));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    { request, doneSource, limit: PAINT_LIMIT_MS },
  );
}

// The wake-up calls, then the order screen and the front desk in the same run.
async function benchDesk() {
  const { page, stop } = await answerLate(await openWakeups({ deskArgs: ['--demo-scale', '10'] }));
  try {
    const opens = [];
    const changes = [];
    const limits = [];
    // The calls cancelled are scheduled ones among the rows the list has built.
    const scheduled = (
      await page.evaluate(() =>
        window.__dormelux.invoke('query', { key: 'wakeup_calls', spec: { where: [['status', '=', 'scheduled']], order: [['wake_date', 'asc']], limit: 500 } }),
      )
    ).rows;
    const built = new Set(await page.locator('.wakeups tbody tr[data-rid]').evaluateAll((rows) => rows.map((r) => r.dataset.rid)));
    scheduled.sort((a, b) => Number(built.has(String(b._rid))) - Number(built.has(String(a._rid))));
    // The wake-up calls are the Front desk's tab, which the desk opens again on its return.
    for (let i = 0; i < rounds; i++) {
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      opens.push(await openTime(page, 'frontdesk', '.wakeups tbody tr[data-rid]'));
      const call = scheduled[i];
      const rid = JSON.stringify(call._rid);
      changes.push(
        await changeTime(
          page,
          {
            action: 'wakeup.cancel',
            label: `Cancel wake-up: bench ${i}`,
            body: { id: call.id },
            patches: [{ key: 'wakeup_calls', row_id: call._rid, values: { status: 'cancelled' } }],
            baseRows: [],
          },
          `document.querySelector('.wakeups tr[data-rid=' + ${JSON.stringify(rid)} + ']') === null || document.querySelector('.wakeups tr[data-rid=' + ${JSON.stringify(rid)} + '].pending') !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'wakeup_calls', { where: [['status', 'in', ['scheduled', 'preflight_warn', 'ringing']]], order: [['wake_date', 'asc'], ['wake_time', 'asc']], limit: 3000 }));
    }
    reportOpen(`wakeups: open to first rows painted`, opens);
    reportChange('wakeups: perform to optimistic change painted', changes, limits);
    await benchOrder(page);
    await benchFrontDesk(page);
  } finally {
    await stop();
  }
}
if (want('desk')) await benchDesk();

// The order screen: opened directly on the bistro's table T2 (its menu at
// scale 10 is ten copies), and a dish added to it.
async function benchOrder(page) {
  const opens = [];
  const changes = [];
  const limits = [];
  for (let i = 0; i < rounds; i++) {
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes').waitFor();
    opens.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const t0 = performance.now();
            window.__dormeluxOpenOrder('1100');
            const painted = () => document.querySelector('[data-screen=order] .dish') && document.querySelector('[data-screen=order] .line[data-rid]');
            const check = () => (painted() ? window.__benchPainted(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
            requestAnimationFrame(check);
          }),
      ),
    );
    const ref = `local:bench-order-${Date.now()}-${i}`;
    changes.push(
      await changeTime(
        page,
        {
          action: 'order.add_lines',
          label: `Table T2: + Tomato soup (bench ${i})`,
          body: { order_id: 1100, lines: [{ ref, item_id: 71, qty: 1, modifier_ids: [] }] },
          patches: [{ key: 'restaurant_order_lines', row_id: ref, values: { order_id: 1100, item_id: 71, name: 'Tomato soup', unit_price: 7.5, qty: 1, status: 'new', split_no: 1, course: 1, is_comp: 0, added_at: '2026-01-01 12:00:00', modifiers_json: null } }],
          baseRows: [],
        },
        `document.querySelector('[data-screen=order] .line[data-rid=' + ${JSON.stringify(JSON.stringify(ref))} + ']') !== null`,
      ),
    );
    limits.push(await queryFrameTime(page, 'restaurant_order_lines', { where: [['order_id', '=', 1100]], order: [['added_at', 'asc']], limit: 1000 }));
  }
  reportOpen(`order: open to menu and ticket painted`, opens);
  reportChange('order: perform to optimistic line painted', changes, limits);
}

// Front desk: open on the Rooms tab (the board of every room) and a room's
// status change through its optimistic patch, on rooms of the upper floors.
async function benchFrontDesk(page) {
  await page.locator('aside.side button.nav[data-view=frontdesk]').click();
  await page.locator('.hub-tabs button', { hasText: 'Rooms' }).click();
  await page.locator('.tile[data-room]').first().waitFor();
  const rooms = (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'hotel_rooms', spec: { where: [['status', '=', 'ready']], limit: 500 } }))).rows;
  const tiles = await page.locator('.tile[data-room]').count();
  const opens = [];
  const changes = [];
  const limits = [];
  for (let i = 0; i < rounds; i++) {
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes').waitFor();
    opens.push(await openTime(page, 'frontdesk', '.tile[data-room]'));
    await page.locator('.tile[data-room]').first().waitFor();
    const room = rooms[rooms.length - 1 - i];
    const sel = JSON.stringify(`.tile[data-room="${room.room_number}"]`);
    changes.push(
      await changeTime(
        page,
        {
          action: 'room.status',
          label: `Room ${room.room_number}: bench ${i}`,
          body: { room_id: room.id, status: 'dirty' },
          patches: [{ key: 'hotel_rooms', row_id: room._rid, values: { status: 'dirty' } }],
          baseRows: [['hotel_rooms', room._rid]],
        },
        `(document.querySelector(${sel})?.textContent ?? '').includes('Dirty')`,
      ),
    );
    limits.push(await queryFrameTime(page, 'hotel_rooms', { where: [['is_active', '=', 1]], order: [['floor_seq', 'asc'], ['global_seq', 'asc'], ['room_number', 'asc']], limit: 5000 }));
  }
  reportOpen(`frontdesk (${tiles} rooms): open to first tiles painted`, opens);
  reportChange('frontdesk: room status perform to optimistic change painted', changes, limits);
}

// The restaurant hub (floor tiles) and its kitchen display (ticket cards):
// open times from the Changes screen, and a kitchen step painted.
async function benchRestaurant() {
  const { openRestaurant } = await import('../restaurant_flow.mjs');
  const { page, stop } = await answerLate(await openRestaurant({ deskArgs: ['--demo-scale', '10'] }));
  try {
    const hubOpens = [];
    const kitchenOpens = [];
    const changes = [];
    const limits = [];
    const lines = (
      await page.evaluate(() =>
        window.__dormelux.invoke('query', { key: 'restaurant_order_lines', spec: { where: [['status', '=', 'sent']], limit: 500 } }),
      )
    ).rows.filter((l) => l.order_id >= 110000); // the scaled terrace orders of the hub's outlet
    // The hub's read of the lines of every open order, the kitchen's source.
    const open = (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'restaurant_orders', spec: { where: [['status', 'in', ['open', 'billed']]], order: [['opened_at', 'asc']], limit: 2000 } }))).rows;
    const hubLines = { where: [['order_id', 'in', open.map((o) => o.id ?? o._rid)]], limit: 20000 };
    const tab = (name) => page.locator('.restaurant .hub-tabs').getByRole('tab', { name: new RegExp(`^${name}`) });
    for (let i = 0; i < rounds; i++) {
      await tab('Floor').click();
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      hubOpens.push(await openTime(page, 'restaurant', '.restaurant .tile[data-table]'));
      await tab('Kitchen').click();
      await page.locator('.restaurant .ticket').first().waitFor();
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      kitchenOpens.push(await openTime(page, 'restaurant', '.restaurant .ticket'));
      const l = lines[i];
      changes.push(
        await changeTime(
          page,
          {
            action: 'kitchen.bump',
            label: `Bench ${i}: preparing`,
            body: { line_ids: [l.id], to: 'preparing' },
            patches: [{ key: 'restaurant_order_lines', row_id: l._rid, values: { status: 'preparing' } }],
            baseRows: [],
          },
          `!!document.querySelector('.restaurant .ticket li.preparing.pend')`,
        ),
      );
      limits.push(await queryFrameTime(page, 'restaurant_order_lines', hubLines));
      await page.waitForFunction(() => !document.querySelector('.restaurant .ticket li.pend'), null, { timeout: 30000 });
    }
    reportOpen(`restaurant: open to first tiles painted`, hubOpens);
    reportOpen(`kitchen: open to first tickets painted`, kitchenOpens);
    reportChange('kitchen: perform to optimistic change painted', changes, limits);
  } finally {
    await stop();
  }
}
if (want('restaurant')) await benchRestaurant();

// Accounting: the Invoices list at --demo-scale 10, and a new draft painted.
async function benchAccounting() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const { page, stop } = await answerLate(await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.invoices .ac-item', deskArgs: ['--demo-scale', '10'] }));
  try {
    const opens = [];
    const changes = [];
    const limits = [];
    for (let i = 0; i < rounds; i++) {
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      opens.push(await openTime(page, 'accounting', '.invoices .ac-item'));
      const ref = `local:${crypto.randomUUID()}`;
      changes.push(
        await changeTime(
          page,
          {
            action: 'invoice.create',
            label: `New invoice — bench ${i}`,
            body: { ref, party_id: 2001, due_date: null, notes: null },
            patches: [{ key: 'acct_documents', row_id: ref, values: { doc_type: 'invoice', status: 'draft', number: null, party_id: 2001, party_name: `Bench ${i}`, total: 0, paid_total: 0, currency: 'EUR', created_at: '2999-01-01 00:00:00' } }],
            baseRows: [],
          },
          `document.querySelector('.invoices .ac-item[data-rid=' + ${JSON.stringify(JSON.stringify(ref))} + ']') !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'acct_documents', { where: [], order: [['created_at', 'desc'], ['id', 'desc']], limit: 1500 }));
    }
    reportOpen(`accounting: open to first rows painted`, opens);
    reportChange('accounting: perform to optimistic change painted', changes, limits);
  } finally {
    await stop();
  }
}
if (want('accounting')) await benchAccounting();

// The telephone lists at --demo-scale 10: Calls (thousands of calls, names
// from an address book of thousands), Contacts and Colleagues opened from the
// Changes screen, and a voicemail marked heard painted.
async function benchPhoneLists() {
  const { signedIn } = await import('../screen_flow.mjs');
  const { page, stop } = await answerLate(await signedIn({ view: { label: 'Calls', key: 'calls' }, deskArgs: ['--demo-scale', '10'] }));
  try {
    const opens = { calls: [], contacts: [], directory: [], voicemail: [] };
    const ready = { calls: '.lp.calls .lp-row', contacts: '.lp.contacts .lp-row', directory: '.lp.colleagues .lp-row', voicemail: '.lp.voicemail .message' };
    const changes = [];
    const limits = [];
    for (let i = 0; i < rounds; i++) {
      for (const view of Object.keys(opens)) {
        await page.locator('aside.side button.nav[data-view=changes]').click();
        await page.locator('.changes').waitFor();
        opens[view].push(await openTime(page, view, ready[view]));
      }
      // A new message whose card is painted: only the cards in view exist.
      const id = await page.locator('.lp.voicemail .message.unheard').first().getAttribute('data-id');
      const [v] = (await page.evaluate((id) => window.__dormelux.invoke('query', { key: 'voicemail', spec: { where: [['id', '=', id]] } }), Number(id))).rows;
      changes.push(
        await changeTime(
          page,
          {
            action: 'voicemail.read',
            label: `Voicemail from ${v.from_number}: mark read`,
            body: { id: v.id },
            patches: [{ key: 'voicemail', row_id: String(v.id), values: { is_new: 0, folder: 'Old' } }],
            baseRows: [],
          },
          `document.querySelector('.lp.voicemail .message[data-id="${v.id}"]:not(.unheard)') !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'voicemail', { order: [['received_at', 'desc']], limit: 1000 }));
    }
    for (const [view, xs] of Object.entries(opens)) {
      reportOpen(`${view}: open to first rows painted`, xs);
    }
    reportChange('voicemail: mark heard perform to optimistic change painted', changes, limits);
  } finally {
    await stop();
  }
}
if (want('phone')) await benchPhoneLists();

// Meetings: the room cards painted, and their first counts from the roster.
async function benchMeetings() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const { page, stop } = await answerLate(await openBooksScreen({ view: 'meetings', label: 'Meetings', ready: '.meetings li[data-room]', deskArgs: ['--demo-scale', '10'] }));
  try {
    const opens = [];
    const counted = [];
    for (let i = 0; i < rounds; i++) {
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      opens.push(await openTime(page, 'meetings', '.meetings li[data-room]'));
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      counted.push(await openTime(page, 'meetings', '.meetings li[data-room="800"] [data-room-count]'));
    }
    reportOpen(`meetings: open to room cards painted`, opens);
    console.log(`meetings: open to the first room's count painted, median ${median(counted).toFixed(1)} ms; each ${counted.map((x) => x.toFixed(0)).join(', ')}`);
  } finally {
    await stop();
  }
}
if (want('meetings')) await benchMeetings();

// Purchases and vouchers: the bill list at --demo-scale 10 and a new draft
// painted; the vouchers form painted (vouchers change nothing until posted).
async function benchPurchasesAndVouchers() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const { page, stop } = await answerLate(await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.accounting .ac-tabs', deskArgs: ['--demo-scale', '10'] }));
  const tab = (name) => page.locator('.accounting .ac-tabs').getByRole('tab', { name });
  const leave = async () => {
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes').waitFor();
  };
  try {
    const opens = [];
    const changes = [];
    const limits = [];
    const voucherOpens = [];
    for (let i = 0; i < rounds; i++) {
      // The screen opens on the tab used last.
      await tab('Purchases').click();
      await page.locator('.purchases .ac-item').first().waitFor();
      await leave();
      opens.push(await openTime(page, 'accounting', '.purchases .ac-item'));
      const ref = `local:${crypto.randomUUID()}`;
      changes.push(
        await changeTime(
          page,
          {
            action: 'purchase.save',
            label: `New bill bench-${i}`,
            body: { ref, fields: { doc_kind: 'bill', party_id: 2301, vendor_ref: `bench-${i}`, vendor_date: '2999-01-01', due_date: '', itc_status: 'eligible', itc_reason: '', notes: '' } },
            patches: [{ key: 'acct_bills', row_id: ref, values: { doc_kind: 'bill', status: 'draft', vendor_ref: `bench-${i}`, party_id: 2301, party_name: `Bench ${i}`, total: 0, paid_total: 0, currency: 'EUR', created_at: '2999-01-01 00:00:00' } }],
            baseRows: [],
          },
          `document.querySelector('.purchases .ac-item[data-rid=' + ${JSON.stringify(JSON.stringify(ref))} + ']') !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'acct_bills', { where: [], order: [['created_at', 'desc'], ['id', 'desc']], limit: 1500 }));
      await tab('Vouchers').click();
      await page.locator('.vouchers .ac-seg button').first().waitFor();
      await leave();
      voucherOpens.push(await openTime(page, 'accounting', '.vouchers .ac-seg button'));
    }
    reportOpen('purchases: open to first rows painted', opens);
    reportChange('purchases: perform to optimistic change painted', changes, limits);
    reportOpen('vouchers: open to the form painted', voucherOpens);
  } finally {
    await stop();
  }
}
if (want('purchases')) await benchPurchasesAndVouchers();

// Accounting's Day book at --demo-scale 10 (a week of over 1,200 entries):
// from the tab's click to the first card painted, and to the week's totals
// painted once every line is read. Switching to Accounts and back makes the
// tab anew each round.
async function benchDayBook() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const { page, stop } = await answerLate(await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.accounting .ac-tabs', deskArgs: ['--demo-scale', '10'] }));
  try {
    const firsts = [];
    const totals = [];
    const week = (await page.evaluate(() => window.__dormelux.invoke('query', { key: 'acct_journal_entries', spec: { limit: 1 } }))).total;
    for (let i = 0; i < rounds; i++) {
      await page.locator('.accounting .ac-tabs').getByRole('tab', { name: 'Accounts' }).click();
      await page.locator('.accounts').waitFor();
      const [first, all] = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const tab = [...document.querySelectorAll('.accounting .ac-tabs button')].find((b) => b.textContent.trim() === 'Day book');
            const t0 = performance.now();
            tab.click();
            let first = null;
            const check = () => {
              if (first === null && document.querySelector('.daybook article.entry')) first = performance.now() - t0;
              const summary = document.querySelector('.daybook .summary b');
              const done = first !== null && summary && !/Dr \D*0[.,]00\D* ·/.test(summary.textContent);
              if (done) window.__benchPainted(() => resolve([first, performance.now() - t0]));
              else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
      );
      firsts.push(first);
      totals.push(all);
    }
    const cards = await page.locator('.daybook article.entry').count();
    reportOpen(`daybook: ${cards} entries of the week (${week} in the journal); tab to first card painted`, firsts);
    reportOpen(`daybook: tab to the week's totals painted`, totals);
  } finally {
    await stop();
  }
}
if (want('daybook')) await benchDayBook();

// Stock at --demo-scale 10: from the navigation click to the first on-hand
// row painted, and from a wastage's `perform` to its waiting note painted.
// Only the rows in view exist, so the wastages go to the items at the top.
async function benchStock() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const table = '.stock [role=table][aria-label="On hand"]';
  const rows = `${table} [role=row][data-id]`;
  const { page, stop } = await answerLate(await openBooksScreen({ view: 'stock', label: 'Stock', ready: rows, deskArgs: ['--demo-scale', '10'] }));
  try {
    const opens = [];
    const changes = [];
    const limits = [];
    const items = await page.locator(rows).evaluateAll((painted) => painted.map((r) => Number(r.dataset.id)));
    for (let i = 0; i < rounds; i++) {
      await page.locator('aside.side button.nav[data-view=changes]').click();
      await page.locator('.changes').waitFor();
      opens.push(await openTime(page, 'stock', rows));
      const id = items[i % items.length];
      const note = `${table} [role=row][data-id="${id}"] .waiting`;
      changes.push(
        await changeTime(
          page,
          {
            action: 'stock.wastage',
            label: `Wastage bench ${i}`,
            body: { inventory_id: id, store_id: 7001, qty: 0.01, reason: 'bench' },
            patches: [{ key: 'stock_moves', values: { inventory_id: id, store_id: 7001, kind: 'wastage', qty: -0.01, unit_cost: null, value: null, ref_type: 'manual', note: 'bench', business_date: '2999-01-01', created_at: '2999-01-01 00:00:00' } }],
            baseRows: [],
          },
          `document.querySelector(${JSON.stringify(note)}) !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'stock_moves', { where: [['_pending', '=', 1]], limit: 5000 }));
      // Let the change reach the server so the next round's note is its own.
      await page.locator(note).waitFor({ state: 'detached', timeout: 30000 });
    }
    reportOpen(`stock: open to first rows painted`, opens);
    reportChange('stock: perform to waiting move painted', changes, limits);
  } finally {
    await stop();
  }
}
if (want('stock')) await benchStock();

// Home at --demo-scale 10: from the navigation click until the lead paragraph
// reads what it finally says (all its queries answered and painted), and from
// a presence change until the pill shows the new state.
async function benchHome() {
  const { signedIn } = await import('../screen_flow.mjs');
  const { page, stop } = await answerLate(await signedIn({ deskArgs: ['--demo-scale', '10'] }));
  const leave = async () => {
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes').waitFor();
  };
  try {
    // The settled lead paragraph: read once Home has been open a while and stopped changing.
    await page.locator('.home [data-lead]').waitFor();
    let settled = '';
    for (let same = 0; same < 5; ) {
      await page.waitForTimeout(200);
      const now = await page.locator('.home [data-lead]').textContent();
      same = now === settled ? same + 1 : 0;
      settled = now;
    }
    const opens = [];
    const changes = [];
    const limits = [];
    const states = ['busy', 'away', 'available'];
    const labels = { busy: 'Busy', away: 'Away', available: 'Available' };
    for (let i = 0; i < rounds; i++) {
      await leave();
      opens.push(
        await page.evaluate(
          (text) =>
            new Promise((resolve) => {
              const t0 = performance.now();
              document.querySelector('aside.side button.nav[data-view=home]').click();
              const check = () => (document.querySelector('.home [data-lead]')?.textContent === text ? window.__benchPainted(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
              requestAnimationFrame(check);
            }),
          settled,
        ),
      );
      const state = states[i % states.length];
      changes.push(
        await changeTime(
          page,
          {
            action: 'presence.set',
            label: `Status: ${labels[state]}`,
            body: { state, message: '' },
            patches: [{ key: 'directory', row_id: '11', values: { presence_status: state } }],
            baseRows: [],
          },
          `document.querySelector('.home button.pill[aria-label="Your status: ${labels[state]}"]') !== null`,
        ),
      );
      limits.push(await queryFrameTime(page, 'directory', { where: [['admin_status', '=', 'active']], limit: 5000 }));
    }
    reportOpen(`home: open to every figure painted`, opens);
    reportChange('home: presence perform to optimistic pill painted', changes, limits);
  } finally {
    await stop();
  }
}
if (want('home')) await benchHome();

// Memory at --demo-scale 10: every screen of the sidebar visited in one run
// (each until its page stops changing), then the PSS of the program and all
// its processes. The figure after each screen tells which one holds memory.
async function benchMemory() {
  const { signedIn } = await import('../screen_flow.mjs');
  const run = await signedIn({ deskArgs: ['--demo-scale', '10'] });
  const { page, stop } = run;
  try {
    const pid = run.program.child.pid;
    const views = await page.locator('aside.side button.nav[data-view]').evaluateAll((bs) => bs.map((b) => b.dataset.view));
    const after = [];
    const settle = async () => {
      let before = -1;
      for (let same = 0; same < 3; ) {
        await page.waitForTimeout(300);
        const now = await page.evaluate(() => document.querySelector('.page')?.innerHTML.length ?? 0);
        same = now === before ? same + 1 : 0;
        before = now;
      }
    };
    for (const view of views) {
      await page.locator(`aside.side button.nav[data-view=${view}]`).click();
      await settle();
      after.push(`${view} ${pssMiB(pid).toFixed(0)}`);
      // Each tab of the screen too (the kitchen, the day book, the wake-ups...).
      const tabs = page.locator('.page nav.hub-tabs > button, .page [role=tablist] > [role=tab]');
      for (let t = 1; t < (await tabs.count()); t++) {
        const name = (await tabs.nth(t).textContent()).trim();
        await tabs.nth(t).click();
        await settle();
        after.push(`${view}/${name} ${pssMiB(pid).toFixed(0)}`);
      }
    }
    const last = pssByProcess(pid);
    const total = last.reduce((sum, p) => sum + p.pss, 0);
    console.log(`memory: PSS after visiting every screen ${total.toFixed(0)} MiB (goal 400); after each (MiB): ${after.join(', ')}`);
    // Mapped files (the engine's libraries above all) are shared with any
    // other copy of the program running, which lowers this run's share.
    const each = last.map((p) => `${p.name} ${p.pss.toFixed(0)} (own ${p.own.toFixed(0)})`);
    console.log(`memory: by process, PSS (own memory) in MiB: ${each.join(', ')}`);
  } finally {
    await stop();
  }
}
if (want('memory')) await benchMemory();
