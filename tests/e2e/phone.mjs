// What the phone's end-to-end tests share: the engine's switches for calls
// with media on loopback, the run inside a network namespace with only
// loopback, a second program in a desktop session of its own (its own bus,
// keyring and display), the demo desk server with the phone settings of one
// web extension, two signed-in programs with their phones ready, and the
// page's phone probe.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HANG_LIMIT_MS, attach, devtoolsPort, programPath, root, startProgram, waitFor, xwindowPath } from './harness.mjs';
import { fillSignIn, forgetStoredSession, startDesk, untilOnline } from './desk.mjs';
import { ha1, kamailioInstalled, realm, startKamailio } from '../sip/kamailio.mjs';

// Fake camera and microphone (no sound card on a test machine); ICE may use
// loopback, which Chromium otherwise leaves out, so that media never needs
// another interface. The web engine does not count the shell's capture grant
// as leave to list the machine's interfaces, so without the forced policy it
// offers only a host-name candidate, or none at all where loopback is the only
// interface; its fake permission prompt, too, leaves it with no candidate, so
// the shell's own grant stays in charge. The automation switch lets the page
// offer its probe. Two fake cameras, so that a camera can be switched.
export const ENGINE_FLAGS = [
  '--allow-loopback-in-peer-connection',
  '--force-webrtc-ip-handling-policy=default',
  '--use-fake-device-for-media-stream=device-count=2',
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

// The test `name` of the file at `fileUrl`, run inside a network namespace
// with only loopback: outside it, the file's one test, `suite`, runs the file
// again in a namespace and passes on the figures it printed.
export function testOnLoopbackOnly(fileUrl, suite, name, body) {
  const inside = process.env.DORMELUX_LOOPBACK_NS === '1';
  if (inside) {
    test(name, body);
    return;
  }
  const why = !kamailioInstalled() ? 'kamailio is not installed' : !canUnshare() ? 'making a network namespace needs root' : false;
  test(`${suite}, in a network namespace with only loopback`, { skip: why }, async () => {
    const { code, out } = await runInLoopbackNamespace(fileURLToPath(fileUrl), { DORMELUX_LOOPBACK_NS: '1' });
    for (const line of out.split('\n')) if (line.includes('figure:')) console.log(line.replace(/^#\s*/, ''));
    assert.equal(code, 0, out);
  });
}

// The SIP users every phone test has: the web extensions of the two desks.
const DESK_PASSWORDS = { 1204: 'aurora-front-desk', 1205: 'aurora-night-desk' };

// Runs `body` with two programs signed in, their phones "Ready" through a
// private kamailio: A (web extension 1204, desk 204) in this session, started
// first so that it reaches its display before the session of B (1205, 205)
// starts.
// `moreUsers` (user: password) adds SIP users, `phoneSettings` adds to both
// desks' phone settings; what `beforePrograms` starts and returns is stopped
// after the programs. `readyMs` is each program's time from sign-in to "Ready".
export async function withTwoPhones({ moreUsers = {}, phoneSettings = {}, beforePrograms } = {}, body) {
  const users = Object.fromEntries(Object.entries({ ...DESK_PASSWORDS, ...moreUsers }).map(([u, p]) => [u, ha1(u, p)]));
  let k = null, deskA = null, deskB = null, extra = null, a = null, b = null, sa = null, sb = null;
  try {
    k = await startKamailio({ users });
    const settings = (extension, web) => ({
      ok: true, extension, webExtension: web, domain: realm, wss: k.wss, ha1: users[web], ...phoneSettings,
    });
    deskA = await startPhoneDesk(settings('204', '1204'));
    deskB = await startPhoneDesk(settings('205', '1205'));
    extra = (await beforePrograms?.({ k, users, deskA, deskB })) ?? null;
    forgetStoredSession();
    a = await startProgram({ extraEnv: engineEnv() });
    b = await startProgramInOwnSession({ extraEnv: engineEnv() });
    [sa, sb] = await Promise.all([attach(a), attach(b)]);
    const A = sa.page, B = sb.page;

    // Sign-in to "Ready": the phone registers through the relay.
    const readyMs = [];
    for (const [page, desk] of [[A, deskA], [B, deskB]]) {
      await page.locator('[data-screen=signin] input[name=server]').waitFor();
      await waitFor(() => page.evaluate(() => !!window.__dormeluxPhone), { what: 'the phone probe' });
      const t0 = Date.now();
      await fillSignIn(page, { server: `http://127.0.0.1:${desk.port}` });
      await untilPhone(page, 'the phone ready', (s) => s.status === 'ready');
      readyMs.push(Date.now() - t0);
      await untilOnline(page);
    }
    await body({ k, deskA, deskB, a, b, A, B, readyMs });
  } finally {
    forgetStoredSession();
    await sa?.detach();
    await sb?.detach();
    await a?.stop();
    await b?.stop();
    await extra?.stop();
    await deskA?.stop();
    await deskB?.stop();
    await k?.cleanup();
  }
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
