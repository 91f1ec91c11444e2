// A meeting room for the phone's end-to-end tests: a SIP user agent in a
// headless Chromium that registers as the room's extension, answers every
// call with the fake camera and microphone, keeps each caller until they hang
// up, and reports who is in the room whenever that changes (the desk
// server's roster is built from these reports). Media stays on loopback.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { root } from './harness.mjs';

const SIPJS = path.join(root, 'tests/sip/node_modules/sip.js/lib');
const CHROMIUM = process.env.DORMELUX_CHROMIUM || '/usr/bin/chromium';

const PAGE = `<!doctype html><meta charset="utf-8"><title>room</title>
<script type="module">
import { UserAgent, Registerer } from '/sip.js/index.js';
window.startRoom = async ({ user, domain, server, ha1, people }) => {
  const inRoom = new Map();
  const report = () => window.roomChanged([...inRoom.values()].map(({ since, ...p }) => ({ ...p, seconds: Math.floor((Date.now() - since) / 1000) })));
  const ua = new UserAgent({
    uri: UserAgent.makeURI('sip:' + user + '@' + domain),
    transportOptions: { server },
    authorizationUsername: user,
    authorizationHa1: ha1,
    logBuiltinEnabled: false,
    sessionDescriptionHandlerFactoryOptions: { iceGatheringTimeout: 2000 },
    delegate: {
      onInvite(inv) {
        const caller = inv.remoteIdentity.uri.user;
        const who = people[caller] || { number: caller, name: '' };
        const video = /^m=video\\s+[1-9]/m.test(inv.request.body || '');
        inv.stateChange.addListener((state) => {
          if (state === 'Established') {
            inRoom.set(inv.id, { channel: 'PJSIP/' + caller + '-' + inv.id.slice(0, 8), number: who.number, name: who.name, muted: false, talking: false, since: Date.now() });
            report();
          } else if (state === 'Terminated' && inRoom.delete(inv.id)) {
            report();
          }
        });
        inv.accept({ sessionDescriptionHandlerOptions: { constraints: { audio: true, video } } }).catch(() => {});
      },
    },
  });
  await ua.start();
  const reg = new Registerer(ua, { expires: 300 });
  await new Promise((resolve, reject) => {
    reg.stateChange.addListener((s) => s === 'Registered' && resolve());
    reg.register({ requestDelegate: { onReject: () => reject(new Error('the room was not registered')) } }).catch(reject);
  });
};
window.roomReady = true;
</script>`;

// Serves `page` and SIP.js's own modules to a headless browser, on loopback.
export function servePage(page) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end(page);
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^\/sip\.js\//, '');
    const file = path.join(SIPJS, rel);
    if (!url.pathname.startsWith('/sip.js/') || !file.startsWith(SIPJS + path.sep)) {
      res.writeHead(404);
      return res.end();
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/**
 * Starts the room `user` at the kamailio `server` (ws URL). `people` maps a
 * caller's SIP user to the {number, name} the roster reports for it;
 * `onChange` receives the participants after every join and leave.
 */
export async function startMeetingRoom({ user, domain, server, ha1, people = {}, onChange }) {
  const files = await servePage(PAGE);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    chromiumSandbox: false,
    args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection', '--force-webrtc-ip-handling-policy=default'],
  });
  try {
    const page = await browser.newPage();
    let reports = Promise.resolve();
    await page.exposeFunction('roomChanged', (participants) => {
      reports = reports.then(() => onChange(participants)).catch(() => {});
      return reports;
    });
    await page.goto(`http://127.0.0.1:${files.address().port}/`);
    await page.waitForFunction(() => window.roomReady === true);
    await page.evaluate((o) => window.startRoom(o), { user, domain, server, ha1, people });
  } catch (err) {
    await browser.close();
    files.close();
    throw err;
  }
  return {
    async stop() {
      await browser.close();
      await new Promise((r) => files.close(r));
    },
  };
}
