// What the phone's end-to-end tests share: the engine's switches for calls
// with media on loopback, a second program in a desktop session of its own
// (its own bus, keyring and display), the demo desk server with the phone
// settings of one web extension, and the page's phone probe.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { HANG_LIMIT_MS, devtoolsPort, programPath, root, waitFor, xwindowPath } from './harness.mjs';
import { startDesk } from './desk.mjs';

// Fake camera and microphone (no sound card on a test machine); ICE may use
// loopback, which Chromium otherwise leaves out, so that media never needs
// another interface. The web engine does not count the shell's capture grant
// as leave to list the machine's interfaces, so without the forced policy it
// offers only a host-name candidate, or none at all where loopback is the only
// interface; its fake permission prompt, too, leaves it with no candidate, so
// the shell's own grant stays in charge. The automation switch lets the page
// offer its probe.
export const ENGINE_FLAGS = [
  '--allow-loopback-in-peer-connection',
  '--force-webrtc-ip-handling-policy=default',
  '--use-fake-device-for-media-stream',
  '--enable-automation',
].join(' ');

export const engineEnv = () => ({
  QTWEBENGINE_CHROMIUM_FLAGS: [process.env.QTWEBENGINE_CHROMIUM_FLAGS, ENGINE_FLAGS].filter(Boolean).join(' '),
});

// Whether this process may make a network namespace (root, as in CI).
export function canUnshare() {
  return spawnSync('unshare', ['-n', 'true'], { stdio: 'ignore' }).status === 0;
}

// Runs a test file again inside a network namespace that has only loopback;
// resolves to its exit code and output.
// The inner run gives up before the outer test's own limit (the suites run
// with 300 s a test), so a stuck step reports itself with the inner output
// instead of the outer test timing out blind and leaving the inner run behind.
const INNER_TIMEOUT_MS = 240000;

export function runInLoopbackNamespace(file, env) {
  // A run of its own, not a child reporting to this test runner.
  const childEnv = { ...process.env, ...env };
  delete childEnv.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    const child = spawn('unshare', [
      '-n', '--', 'bash', '-c', 'ip link set lo up && exec "$@"', 'bash',
      process.execPath, '--test', '--test-concurrency=1', `--test-timeout=${INNER_TIMEOUT_MS}`, file,
    ], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    // Should this runner end first, the inner run (and the programs it
    // started) must not outlive it.
    const stopChild = () => child.kill('SIGTERM');
    process.once('exit', stopChild);
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.once('exit', (code, signal) => {
      process.off('exit', stopChild);
      resolve({ code: code ?? signal, out });
    });
  });
}

// The demo desk server whose user 204 has the given phone settings.
export function startPhoneDesk(phone) {
  const before = process.env.DORMELUX_DEMO_SIP;
  process.env.DORMELUX_DEMO_SIP = JSON.stringify({ phones: { 204: phone } });
  try {
    return startDesk({ demo: true });
  } finally {
    if (before === undefined) delete process.env.DORMELUX_DEMO_SIP;
    else process.env.DORMELUX_DEMO_SIP = before;
  }
}

// The program in a private desktop session of its own. `pid` is the
// program's process id, `display` its X display.
export async function startProgramInOwnSession({ extraEnv = {} } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'dormelux-e2e-own-'));
  const where = path.join(dir, 'where');
  const port = await devtoolsPort();
  const env = { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, DORMELUX_WHERE: where, ...extraEnv };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.DISPLAY;
  const child = spawn(path.join(root, 'tests/shell/desktop-session'), [
    '--wm', 'bash', '-c', 'echo "$$ $DISPLAY" > "$DORMELUX_WHERE.tmp" && mv "$DORMELUX_WHERE.tmp" "$DORMELUX_WHERE" && exec "$0"', programPath,
  ], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d.toString()));
  child.stdout.on('data', () => {});
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const [pid, display] = await waitFor(() => {
    if (child.exitCode !== null) throw new Error(`the second session ended: ${stderr}`);
    return existsSync(where) ? readFileSync(where, 'utf8').trim().split(' ') : null;
  }, { what: 'the second program' });
  const program = { child, dir, port, env, pid: Number(pid), display, stderr: () => stderr };
  program.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      try {
        process.kill(program.pid, 'SIGTERM');
      } catch {}
      const t = setTimeout(() => child.kill('SIGKILL'), HANG_LIMIT_MS);
      await exited;
      clearTimeout(t);
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return program;
}

// What the X server of that session says of the program's window.
export function xwindowIn(display, pid, op) {
  const r = spawnSync(xwindowPath, [String(pid), op], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const out = (r.stdout || '').trim();
  if (op !== 'info') return out;
  return Object.fromEntries(out.split(' ').map((kv) => kv.split('=')).map(([k, v]) => [k, Number(v)]));
}

// The page's phone probe.
export const phone = (page) => page.evaluate(() => window.__dormeluxPhone.state());
export const media = (page) => page.evaluate(() => window.__dormeluxPhone.media());
export const untilPhone = (page, what, pred, timeout) =>
  waitFor(async () => {
    const s = await phone(page);
    return pred(s) ? s : null;
  }, { what, ...(timeout ? { timeout } : {}) });
