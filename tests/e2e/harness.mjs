// Drives the real program: starts it with the web engine's DevTools port
// (on a port the system hands out), puts a small proxy in front of that port
// that answers Browser.setDownloadBehavior itself (the embedded engine does
// not implement it, and Playwright sends it on connect), and attaches
// playwright-core over CDP. Every process started here is stopped by stop().
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer, WebSocket } from 'ws';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const programPath = process.env.DORMELUX_PROGRAM ?? path.join(root, 'out/src/shell/dormelux');

// A port for the web engine's DevTools server, which the program binds itself
// some time after this returns. It is taken below the range the system hands
// out for port 0, so none of the servers started meanwhile (the program's own
// relay, a desk server, kamailio) can be given the same port first.
export async function devtoolsPort() {
  let low = 32768;
  try {
    low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || low;
  } catch {}
  const first = Math.max(1024, low - 12000);
  for (;;) {
    const port = first + Math.floor(Math.random() * (low - first));
    const free = await new Promise((resolve) => {
      const srv = createServer();
      srv.once('error', () => resolve(false));
      srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
    });
    if (free) return port;
  }
}

// The default limit only ends a wait that would never finish: a busy machine
// may start the program and answer much more slowly than an idle one.
export const HANG_LIMIT_MS = 120000;

async function waitFor(fn, { timeout = HANG_LIMIT_MS, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// How a started program ended, or 'still running' once `ms` have passed. The
// timer goes with the answer: one left running would hold the test file open
// until it fired.
export async function exitWithin(program, ms = HANG_LIMIT_MS) {
  let timer;
  const limit = new Promise((r) => {
    timer = setTimeout(() => r('still running'), ms);
  });
  try {
    return await Promise.race([program.exited, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// A CDP proxy on 127.0.0.1:<system port>: forwards every frame both ways,
// except the calls the engine lacks, which it answers with an empty result.
export async function startCdpProxy(upstreamUrl) {
  const answered = new Set(['Browser.setDownloadBehavior']);
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => wss.once('listening', r));
  const sockets = new Set();
  wss.on('connection', (client) => {
    const upstream = new WebSocket(upstreamUrl, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    sockets.add(client);
    sockets.add(upstream);
    const queue = [];
    upstream.on('open', () => {
      for (const m of queue.splice(0)) upstream.send(m);
    });
    client.on('message', (data, isBinary) => {
      const text = data.toString();
      let msg;
      try {
        msg = JSON.parse(text);
      } catch {
        msg = null;
      }
      if (msg && answered.has(msg.method)) {
        const reply = { id: msg.id, result: {} };
        if (msg.sessionId) reply.sessionId = msg.sessionId;
        client.send(JSON.stringify(reply));
        return;
      }
      if (upstream.readyState === WebSocket.OPEN) upstream.send(text);
      else queue.push(text);
    });
    upstream.on('message', (data) => client.readyState === WebSocket.OPEN && client.send(data.toString()));
    const closeBoth = () => {
      client.close();
      upstream.close();
    };
    client.on('close', closeBoth);
    upstream.on('close', closeBoth);
    client.on('error', closeBoth);
    upstream.on('error', closeBoth);
  });
  return {
    url: `ws://127.0.0.1:${wss.address().port}`,
    async close() {
      for (const s of sockets) s.terminate();
      await new Promise((r) => wss.close(r));
    },
  };
}

// Starts the program in the current desktop session with private folders.
export async function startProgram({ home, extraEnv = {}, devtools = true } = {}) {
  const dir = home ?? mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-'));
  for (const d of ['data', 'runtime', 'cache', 'config']) mkdirSync(path.join(dir, d), { recursive: true, mode: 0o700 });
  const port = devtools ? await devtoolsPort() : null;
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...(devtools ? { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } : {}),
    ...extraEnv,
  };
  const started = Date.now();
  const child = spawn(programPath, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d.toString()));
  child.stdout.on('data', () => {});
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const program = { child, dir, port, env, started, exited, stderr: () => stderr, ownsDir: !home };
  program.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      // A busy machine may take a while to close the store and the web engine.
      const t = setTimeout(() => child.kill('SIGKILL'), HANG_LIMIT_MS);
      await exited;
      clearTimeout(t);
    }
    if (program.ownsDir) rmSync(dir, { recursive: true, force: true });
  };
  return program;
}

// Attaches Playwright to a started program; resolves once the page is there.
export async function attach(program) {
  const version = await waitFor(
    async () => {
      if (program.child.exitCode !== null) throw new Error(`the program exited: ${program.stderr()}`);
      const res = await fetch(`http://127.0.0.1:${program.port}/json/version`);
      return res.ok ? res.json() : null;
    },
    { what: 'the DevTools port' },
  ).catch((err) => {
    throw new Error(`${err.message}; the program said: ${program.stderr().slice(-2000)}`);
  });
  const proxy = await startCdpProxy(version.webSocketDebuggerUrl);
  const browser = await chromium.connectOverCDP(proxy.url);
  const page = await waitFor(
    () => browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('dormelux://')),
    { what: 'the program page' },
  );
  page.context().setDefaultTimeout(HANG_LIMIT_MS);
  return {
    browser,
    page,
    async detach() {
      await browser.close().catch(() => {});
      await proxy.close();
    },
  };
}

export { waitFor };

// What the X server says of the program's window (see tests/shell/xwindow.c).
import { execFileSync } from 'node:child_process';
export const xwindowPath = process.env.DORMELUX_XWINDOW ?? path.join(root, 'out/tests/shell/xwindow');
export function xwindow(pid, op) {
  const out = execFileSync(xwindowPath, [String(pid), op], { encoding: 'utf8' }).trim();
  if (op !== 'info') return out;
  return Object.fromEntries(out.split(' ').map((kv) => kv.split('=')).map(([k, v]) => [k, Number(v)]));
}

// Waits until a key the X server delivers to the program's window reaches
// the page: the window holds the keyboard focus and the engine has focused
// the view. Until the window is active, its shortcuts and the page hear
// nothing, and a slow start can leave it inactive for a while after it maps.
export async function waitForKeyboardFocus(page, pid) {
  await waitFor(() => xwindow(pid, 'info').focused === 1, { what: 'the window to hold the keyboard focus' });
  await waitFor(() => page.evaluate(() => document.hasFocus()), { what: 'the page to have the focus' });
}
