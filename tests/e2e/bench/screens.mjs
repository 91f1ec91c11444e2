#!/usr/bin/env node
// Benchmark of the screens in the real program against the demo server at
// --demo-scale 10 (prints figures, checks no goal). Run inside a desktop
// session:
//   tests/shell/desktop-session --wm node tests/e2e/bench/screens.mjs
// For each screen: the time from the navigation click to its first rows
// painted, and from a `perform` to its optimistic change painted; medians
// over BENCH_ROUNDS rounds. Goals: open <= 250 ms, change <= 50 ms.
import { openWakeups } from '../wakeups_flow.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// In the page: click a sidebar entry, resolve with the ms until `selector` is painted.
async function openTime(page, view, selector) {
  return page.evaluate(
    ({ view, selector }) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        document.querySelector(`aside.side button.nav[data-view=${view}]`).click();
        const check = () => (document.querySelector(selector) ? requestAnimationFrame(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
        check();
      }),
    { view, selector },
  );
}

// In the page: perform the change, resolve with the ms until `done(document)` holds after a paint.
async function changeTime(page, request, doneSource) {
  return page.evaluate(
    ({ request, doneSource }) =>
      new Promise((resolve, reject) => {
        const done = new Function('document', `return (${doneSource});`);
        const t0 = performance.now();
        window.__dormelux.invoke('perform', request).catch(reject);
        const check = () => (done(document) ? requestAnimationFrame(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
        check();
      }),
    { request, doneSource },
  );
}

const { page, stop } = await openWakeups({ deskArgs: ['--demo-scale', '10'] });
try {
  const opens = [];
  const changes = [];
  const scheduled = (
    await page.evaluate(() =>
      window.__dormelux.invoke('query', { key: 'wakeup_calls', spec: { where: [['status', '=', 'scheduled']], order: [['wake_date', 'asc']], limit: 500 } }),
    )
  ).rows;
  for (let i = 0; i < rounds; i++) {
    await page.locator('aside.side button.nav[data-view=changes]').click();
    await page.locator('.changes').waitFor();
    opens.push(await openTime(page, 'wakeups', '.wakeups tbody tr[data-rid]'));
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
  }
  console.log(`wakeups: open to first rows painted, median ${median(opens).toFixed(1)} ms (goal 250); each ${opens.map((x) => x.toFixed(0)).join(', ')}`);
  console.log(`wakeups: perform to optimistic change painted, median ${median(changes).toFixed(1)} ms (goal 50); each ${changes.map((x) => x.toFixed(0)).join(', ')}`);
} finally {
  await stop();
}

// Accounting: the Invoices list at --demo-scale 10, and a new draft painted.
async function benchAccounting() {
  const { openBooksScreen } = await import('../books_flow.mjs');
  const { page, stop } = await openBooksScreen({ view: 'accounting', label: 'Accounting', ready: '.invoices .ac-item', deskArgs: ['--demo-scale', '10'] });
  try {
    const opens = [];
    const changes = [];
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
    }
    console.log(`accounting: open to first rows painted, median ${median(opens).toFixed(1)} ms (goal 250); each ${opens.map((x) => x.toFixed(0)).join(', ')}`);
    console.log(`accounting: perform to optimistic change painted, median ${median(changes).toFixed(1)} ms (goal 50); each ${changes.map((x) => x.toFixed(0)).join(', ')}`);
  } finally {
    await stop();
  }
}
await benchAccounting();
