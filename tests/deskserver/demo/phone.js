// The demo's telephone: each user's `softphone` bootstrap member. The phone
// settings come from the private kamailio that `make run` (or a test) starts,
// as JSON in DORMELUX_DEMO_SIP: either {phones: {<extension>: settings}} or
// {off: "why there is no telephone server"}. Without it the phone is off and
// says why; everything else in the demo works as before.
'use strict';

const fs = require('node:fs');

const NO_SERVER = 'The demo has no telephone server running, so the phone is off.';

function sipSettings(opts) {
  const text = opts.sip ?? process.env.DORMELUX_DEMO_SIP;
  if (!text) return null;
  try {
    return typeof text === 'string' ? JSON.parse(text) : text;
  } catch {
    return null;
  }
}

function softphoneFor(extension, opts) {
  const sip = sipSettings(opts);
  if (!sip) return { ok: false, message: NO_SERVER };
  if (sip.off) return { ok: false, message: String(sip.off) };
  const phone = sip.phones && sip.phones[String(extension)];
  return phone ? { ...phone } : { ok: false, message: `Extension ${extension} has no softphone in the demo.` };
}

// Two meeting rooms: a recorded video room and a voice-only one, with the
// three video tiers the server offers.
const MEETINGS = {
  rooms: [
    { extension: '800', name: 'Team room', video: true, recording: true, pin: false },
    { extension: '801', name: 'Voice room', video: false, recording: false, pin: false }
  ],
  tiers: [
    { tier: 'low', label: 'Low', detail: '320 × 240, for slow connections', width: 320, height: 240, framerate: 15, maxBitrateKbps: 250 },
    { tier: 'medium', label: 'Medium', detail: '640 × 480, good for most rooms', width: 640, height: 480, framerate: 24, maxBitrateKbps: 600 },
    { tier: 'high', label: 'High', detail: '1280 × 720, needs a fast connection', width: 1280, height: 720, framerate: 30, maxBitrateKbps: 1500 }
  ],
  maxParticipants: 6,
  defaultTier: 'medium'
};

// The demo signs in one user, extension 204.
function bootstrap(opts) {
  return { softphone: softphoneFor('204', opts), meetings: structuredClone(MEETINGS) };
}

// Who is in the meeting rooms that run beside the demo's kamailio: they
// write it to the file the phone settings name as `roster`. Null without
// such rooms; the roster then is the demo's own.
function liveRoster(opts) {
  const file = sipSettings(opts)?.roster;
  if (typeof file !== 'string' || !file) return null;
  return () => {
    try {
      return JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch {
      return null;
    }
  };
}

// The address at which a colleague beside the demo's kamailio rings the demo
// user, or null when there is none.
function ringAddress(opts) {
  const url = sipSettings(opts)?.ring;
  return typeof url === 'string' && /^http:\/\/127\.0\.0\.1:\d+\/ring$/.test(url) ? url : null;
}

module.exports = { COLUMNS: {}, load() {}, bootstrap, softphoneFor, liveRoster, ringAddress, MEETINGS };
