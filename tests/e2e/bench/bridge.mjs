#!/usr/bin/env node
// Benchmark of the real program (not a test: it prints figures and checks
// no goal). Run inside a desktop session, e.g.
//   tests/shell/desktop-session --wm node tests/e2e/bench/bridge.mjs
// Measures the time from process start to the page's load event (several
// starts), and 1,000 sequential get_status round trips from the page
// (about 100 bytes each way), median and 95th percentile.
import { startProgram, attach } from '../harness.mjs';

const starts = Number(process.env.BENCH_STARTS ?? 5);
const calls = Number(process.env.BENCH_CALLS ?? 1000);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];

const loads = [];
let roundTrips = null;
for (let i = 0; i < starts; i++) {
  const program = await startProgram();
  try {
    const { page, detach } = await attach(program);
    await page.waitForLoadState('load');
    const loadedAt = await page.evaluate(() => performance.timeOrigin + performance.timing.loadEventEnd - performance.timing.navigationStart);
    loads.push(loadedAt - program.started);
    if (i === 0) {
      roundTrips = await page.evaluate(async (n) => {
        const b = window.__dormelux;
        await b.ready;
        for (let k = 0; k < 50; k++) await b.invoke('get_status', {});
        const times = [];
        let size = 0;
        for (let k = 0; k < n; k++) {
          const t = performance.now();
          const s = await b.invoke('get_status', {});
          times.push(performance.now() - t);
          if (k === 0) size = JSON.stringify(s).length;
        }
        return { times, size };
      }, calls);
    }
    await detach();
  } finally {
    await program.stop();
  }
}

console.log(`first page load after process start (${starts} starts): median ${median(loads).toFixed(0)} ms, each ${loads.map((x) => x.toFixed(0)).join(', ')} ms`);
console.log(
  `bridge round trip, get_status (${roundTrips.size}-byte answer), ${calls} sequential: median ${median(roundTrips.times).toFixed(3)} ms, p95 ${pct(roundTrips.times, 95).toFixed(3)} ms`,
);
