// `make run`'s telephone server: starts the private kamailio with the demo's
// web extensions, prints one line of JSON (the phone settings the demo desk
// server hands each user), and runs until it is told to stop (SIGTERM).
// Without kamailio it prints why and ends.
import { randomBytes } from "node:crypto";
import { startKamailio, kamailioInstalled, ha1, realm } from "./kamailio.mjs";

// The demo user's extension and the web extension its softphone registers.
const EXTENSIONS = { 204: "1204", 205: "1205" };

if (!kamailioInstalled()) {
  process.stdout.write(JSON.stringify({ off: "kamailio is not installed, so the demo has no telephone server." }) + "\n");
  process.exit(0);
}

const users = {};
const phones = {};
for (const [extension, web] of Object.entries(EXTENSIONS)) {
  const h = ha1(web, randomBytes(12).toString("hex"));
  users[web] = h;
  phones[extension] = { ok: true, extension, webExtension: web, domain: realm, ha1: h, videoEnabled: true };
}
let k;
try {
  k = await startKamailio({ users });
} catch (err) {
  process.stdout.write(JSON.stringify({ off: `The demo's telephone server did not start: ${String(err.message).split("\n")[0]}` }) + "\n");
  process.exit(0);
}
for (const p of Object.values(phones)) p.wss = k.wss;
process.stdout.write(JSON.stringify({ phones }) + "\n");

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await k.cleanup();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
// Keeps running until told to stop.
setInterval(() => {}, 1 << 30);
