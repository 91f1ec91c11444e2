// Colleagues with a real phone for the demo: SIP user agents in a headless
// Chromium (SIP.js, WebRTC media) that register with the demo's kamailio as
// their directory extension. A colleague who answers lets a call ring twice,
// then takes it and sends a steady tone until the caller hangs up (hold,
// resume and key tones are taken as any phone takes them); a colleague who
// calls rings a given number when asked and hangs up when the callee does.
// Media stays on loopback.
import { chromium } from 'playwright-core';
import { servePage } from './meeting_room.mjs';

const CHROMIUM = process.env.DORMELUX_CHROMIUM || '/usr/bin/chromium';

// Two rings of the desk's ringing tone (one every 3 s).
export const ANSWER_AFTER_MS = 6000;

const PAGE = `<!doctype html><meta charset="utf-8"><title>colleague</title>
<script type="module">
import { UserAgent, Registerer, Inviter, Web } from '/sip.js/index.js';

// A steady 440 Hz tone instead of a microphone.
const tone = () => {
  const ctx = new AudioContext();
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  const out = ctx.createMediaStreamDestination();
  osc.frequency.value = 440;
  gain.gain.value = 0.2;
  osc.connect(gain).connect(out);
  osc.start();
  return Promise.resolve(out.stream);
};

window.startColleague = async ({ user, name, domain, server, ha1, answers, answerAfterMs }) => {
  // Leave to capture settles which addresses a peer connection may offer:
  // without it only a host name, which loopback cannot reach.
  const granted = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const t of granted.getTracks()) t.stop();
  const media = { constraints: { audio: true, video: false } };
  let current = null;
  const ua = new UserAgent({
    uri: UserAgent.makeURI('sip:' + user + '@' + domain),
    displayName: name,
    transportOptions: { server },
    authorizationUsername: user,
    authorizationHa1: ha1,
    logBuiltinEnabled: false,
    sessionDescriptionHandlerFactory: Web.defaultSessionDescriptionHandlerFactory(tone),
    sessionDescriptionHandlerFactoryOptions: { iceGatheringTimeout: 2000 },
    delegate: {
      onInvite(inv) {
        if (!answers || current) {
          inv.reject({ statusCode: 486 }).catch(() => {});
          return;
        }
        current = inv;
        let timer = null;
        inv.stateChange.addListener((state) => {
          if (state === 'Terminated') {
            clearTimeout(timer);
            if (current === inv) current = null;
          }
        });
        inv.progress().catch(() => {});
        timer = setTimeout(() => inv.accept({ sessionDescriptionHandlerOptions: media }).catch(() => {}), answerAfterMs);
      },
    },
  });
  await ua.start();
  const reg = new Registerer(ua, { expires: 300 });
  await new Promise((resolve, reject) => {
    reg.stateChange.addListener((s) => s === 'Registered' && resolve());
    reg.register({ requestDelegate: { onReject: () => reject(new Error(user + ' was not registered')) } }).catch(reject);
  });
  // Calls \`target\`; answers once the call is placed, or why it was not.
  window.ring = async (target) => {
    if (current) return 'busy';
    const to = UserAgent.makeURI('sip:' + target + '@' + domain);
    if (!to) return 'no such number';
    const call = new Inviter(ua, to, { sessionDescriptionHandlerOptions: media });
    current = call;
    call.stateChange.addListener((state) => {
      if (state === 'Terminated' && current === call) current = null;
    });
    try {
      await call.invite();
      return '';
    } catch (err) {
      current = null;
      return String(err && err.message || err);
    }
  };
};
window.colleagueReady = true;
</script>`;

/**
 * Starts the colleagues, one page each in one browser: `people` is a list of
 * {user, name, ha1, answers}, registering at the kamailio `server` (ws URL)
 * of `domain`. Answers {ring(user, target), stop()}.
 */
export async function startColleagues({ people, domain, server, answerAfterMs = ANSWER_AFTER_MS }) {
  const files = await servePage(PAGE);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    chromiumSandbox: false,
    args: [
      '--autoplay-policy=no-user-gesture-required', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
      '--allow-loopback-in-peer-connection', '--force-webrtc-ip-handling-policy=default',
    ],
  });
  const pages = new Map();
  try {
    for (const p of people) {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${files.address().port}/`);
      await page.waitForFunction(() => window.colleagueReady === true);
      await page.evaluate((o) => window.startColleague(o), { ...p, domain, server, answerAfterMs });
      pages.set(p.user, page);
    }
  } catch (err) {
    await browser.close();
    files.close();
    throw err;
  }
  return {
    /** `user` calls `target`: '' once the call is placed, else why not. */
    async ring(user, target) {
      const page = pages.get(String(user));
      if (!page) return 'no such colleague';
      return page.evaluate((t) => window.ring(t), String(target));
    },
    async stop() {
      await browser.close();
      await new Promise((r) => files.close(r));
    },
  };
}
