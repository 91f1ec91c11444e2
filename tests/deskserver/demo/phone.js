// The demo's telephone: each user's `softphone` bootstrap member. The phone
// settings come from the private kamailio that `make run` (or a test) starts,
// as JSON in DORMELUX_DEMO_SIP: either {phones: {<extension>: settings}} or
// {off: "why there is no telephone server"}. Without it the phone is off and
// says why; everything else in the demo works as before.
'use strict';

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

// The demo signs in one user, extension 204.
function bootstrap(opts) {
  return { softphone: softphoneFor('204', opts) };
}

module.exports = { COLUMNS: {}, load() {}, bootstrap, softphoneFor };
