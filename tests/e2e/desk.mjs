// The desk server for the end-to-end flows: our own server program
// (tests/deskserver/server.js) on a loopback port the system hands out, an
// HTTPS certificate made with openssl for the test, and a TCP relay in front
// of the server that can stop and start listening. The relay is how a flow
// takes the server away: the program sees refused connections exactly as if
// the server were down, while the server keeps its state (the sessions it
// issued, the rows it holds), as a real server restarted from its database
// would. Everything started here is stopped by the matching stop().
import { spawn, execFileSync } from 'node:child_process';
import { createServer, connect } from 'node:net';
import { X509Certificate } from 'node:crypto';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root, waitFor } from './harness.mjs';

export const serverScript = path.join(root, 'tests/deskserver/server.js');
export const DEMO_EMAIL = 'demo@dormelux.test';
export const DEMO_PASSWORD = 'reception';

// A self-signed leaf for 127.0.0.1 in a private folder; `fingerprint` is the
// lower-case hex SHA-256 of its DER, as the program shows and pins it.
export function makeCertificate(host = '127.0.0.1') {
  const dir = mkdtempSync(path.join(tmpdir(), 'dormelux-cert-'));
  const certFile = path.join(dir, 'leaf.pem');
  const keyFile = path.join(dir, 'leaf.key');
  const san = /^[0-9.]+$|:/.test(host) ? `IP:${host}` : `DNS:${host}`;
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
      '-subj', `/CN=${host}`, '-addext', `subjectAltName=${san}`, '-keyout', keyFile, '-out', certFile],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  const x509 = new X509Certificate(readFileSync(certFile));
  const fingerprint = x509.fingerprint256.replaceAll(':', '').toLowerCase();
  return { dir, certFile, keyFile, fingerprint, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Starts the desk server; resolves once it printed its "listening" line.
export async function startDesk({ demo = true, cert = null, args = [] } = {}) {
  const argv = [serverScript, '--port', '0', '--exit-with-stdin', ...(demo ? ['--demo'] : []), ...args];
  if (cert) argv.push('--cert', cert.certFile, '--key', cert.keyFile);
  const child = spawn(process.execPath, argv, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d.toString()));
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const first = await new Promise((resolve, reject) => {
    let out = '';
    const onData = (d) => {
      out += d.toString();
      const nl = out.indexOf('\n');
      if (nl < 0) return;
      child.stdout.off('data', onData);
      child.stdout.on('data', () => {});
      resolve(out.slice(0, nl));
    };
    child.stdout.on('data', onData);
    exited.then(({ code, signal }) => reject(new Error(`the desk server exited (${code ?? signal}): ${stderr}`)));
  });
  const m = /^listening (\d+) (\S+)$/.exec(first);
  if (!m) {
    child.kill('SIGKILL');
    throw new Error(`unexpected first line from the desk server: ${first}`);
  }
  const port = Number(m[1]);
  const desk = {
    child,
    port,
    url: m[2],
    stderr: () => stderr,
    // The control API answers plain HTTP on the same port, certificate or not.
    async control(name, body = {}) {
      const res = await fetch(`http://127.0.0.1:${port}/_control/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      const answer = await res.json();
      if (!res.ok || answer.ok !== true) throw new Error(`control ${name}: ${res.status} ${JSON.stringify(answer)}`);
      return answer;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(t);
      }
    },
  };
  return desk;
}

// A TCP relay on a system-chosen loopback port to 127.0.0.1:<targetPort>.
// pause() stops listening and cuts every relayed connection; resume() listens
// on the same port again.
export async function startRelay(targetPort) {
  const sockets = new Set();
  let server = null;
  let port = 0;
  const listen = () =>
    new Promise((resolve, reject) => {
      server = createServer((client) => {
        const upstream = connect(targetPort, '127.0.0.1');
        sockets.add(client);
        sockets.add(upstream);
        client.pipe(upstream);
        upstream.pipe(client);
        const close = () => {
          client.destroy();
          upstream.destroy();
          sockets.delete(client);
          sockets.delete(upstream);
        };
        client.on('error', close);
        upstream.on('error', close);
        client.on('close', close);
        upstream.on('close', close);
      });
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        resolve();
      });
    });
  const close = async () => {
    if (!server) return;
    const s = server;
    server = null;
    const closed = new Promise((r) => s.close(r));
    for (const sock of sockets) sock.destroy();
    sockets.clear();
    await closed;
  };
  await listen();
  return {
    get port() {
      return port;
    },
    get listening() {
      return server !== null;
    },
    pause: close,
    async resume() {
      if (!server) await listen();
    },
    stop: close,
  };
}

// The program keeps its session in the desktop session's keyring, which every
// test of a run shares; a flow that signs in must leave no session behind
// for the next program started, nor find one from an earlier flow.
export function forgetStoredSession() {
  const gdbus = (objectPath, method, ...args) =>
    execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', objectPath,
      '--method', method, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const found = gdbus('/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.SearchItems',
    "{'service': 'com.dormelux.desktop', 'user': 'session'}");
  for (const item of found.match(/\/org\/freedesktop\/secrets\/collection\/[^']+/g) ?? [])
    gdbus(item, 'org.freedesktop.Secret.Item.Delete');
}

// The sign-in form as a user fills it; resolves once the button was pressed.
export async function fillSignIn(page, { server, email = DEMO_EMAIL, password = DEMO_PASSWORD }) {
  const form = page.locator('[data-screen=signin]');
  await form.locator('input[name=server]').fill(server);
  await form.locator('input[name=username]').fill(email);
  await form.locator('input[name=password]').fill(password);
  await form.getByRole('button', { name: 'Sign in', exact: true }).click();
}

// Signs in through the bridge rather than the form; resolves once the first
// sync caught up.
export async function signInByCommand(page, server) {
  const login = await page.evaluate(
    (a) => window.__dormelux.invoke('login', a).catch((e) => ({ err: String(e) })),
    { server, username: DEMO_EMAIL, password: DEMO_PASSWORD, trust: null, workspace: null },
  );
  assert.equal(login.ok, true, JSON.stringify(login));
  await untilOnline(page);
}

// The sidebar's navigation labels, in order.
export function sidebarLabels(page) {
  return page.locator('nav[aria-label=Sections] button.nav .label').allTextContents();
}

// The core's status, read through the bridge.
export function coreStatus(page) {
  return page.evaluate(() => window.__dormelux.invoke('get_status', {}));
}

// Waits until the sync engine, after a sign-in, has caught up and waits on the change feed.
export function untilOnline(page) {
  return waitFor(async () => (await coreStatus(page)).state === 'online', { what: 'the first sync' });
}
