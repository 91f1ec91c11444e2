#!/usr/bin/env node
// Benchmark of `make run` as a user meets it (not a test: it prints figures
// and checks no goal). Run inside a desktop session, from a tree that was
// built before, e.g.
//   tests/shell/desktop-session --wm node tests/e2e/bench/make_run.mjs
// Starts `make run` several times (BENCH_RUNS, default 3) and measures the
// time from the command's start to the sign-in screen on show; prints what
// `make run` wrote to the terminal on its last start.
import { spawn } from 'node:child_process';
import { attach, devtoolsPort, root } from '../harness.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const times = [];
let lastOutput = '';

for (let i = 0; i < runs; i++) {
  const port = await devtoolsPort();
  const started = Date.now();
  // A process group of its own, so that stopping it stops everything it started.
  const child = spawn('make', ['--no-print-directory', 'run'], {
    cwd: root,
    detached: true,
    env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((r) => child.once('exit', r));
  const { page, detach } = await attach({ child, port, stderr: () => output });
  await page.locator('[data-screen=signin]').waitFor({ state: 'visible' });
  times.push(Date.now() - started);
  await detach();
  process.kill(-child.pid, 'SIGTERM');
  await exited;
  lastOutput = output;
}

console.log(`make run to the sign-in screen, ${runs} starts (ms): ${times.join(', ')}`);
console.log(`what the last start printed (${lastOutput.split('\n').filter(Boolean).length} lines):`);
process.stdout.write(lastOutput.replace(/^/gm, '  | '));
