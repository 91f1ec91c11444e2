// `make run`'s telephone server: starts the private kamailio with the demo's
// web extensions, its meeting rooms and two colleagues with a real phone,
// prints one line of JSON (the phone settings the demo desk server hands each
// user, the roster file of the rooms and the address that makes a colleague
// call), a second one once the rooms and colleagues answer (how many), and
// runs until it is told to stop (SIGTERM). Without kamailio it
// prints why and ends.
import { randomBytes } from "node:crypto";
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { join } from "node:path";
import { startKamailio, kamailioInstalled, ha1, realm } from "./kamailio.mjs";

// The demo user's extension and the web extension its softphone registers.
const EXTENSIONS = { 204: "1204", 205: "1205" };
// The demo's meeting rooms: each answers every caller and keeps them until
// they hang up; who is in them goes to a file the demo desk server reads.
const ROOMS = ["800", "801"];
const PEOPLE = { 1204: { number: "204", name: "Reception" }, 1205: { number: "205", name: "Night desk" } };
// Colleagues from the demo's directory, registered as their extension: Tomás
// answers after two rings with a steady tone; Zoë calls the demo user when
// the demo desk server's ring control asks.
const COLLEAGUES = [
  { user: "211", name: "Tomás Ortega", answers: true },
  { user: "212", name: "Zoë Dubois", answers: false },
];
const CALLER = "212";
const DEMO_USER = "1204";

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
for (const room of ROOMS) users[room] = ha1(room, randomBytes(12).toString("hex"));
for (const c of COLLEAGUES) users[c.user] = ha1(c.user, randomBytes(12).toString("hex"));
let k;
try {
  k = await startKamailio({ users });
} catch (err) {
  process.stdout.write(JSON.stringify({ off: `The demo's telephone server did not start: ${String(err.message).split("\n")[0]}` }) + "\n");
  process.exit(0);
}
for (const p of Object.values(phones)) p.wss = k.wss;
const rosterDir = mkdtempSync(join(tmpdir(), "dormelux-rooms-"));
const roster = join(rosterDir, "roster.json");
const inRooms = Object.fromEntries(ROOMS.map((r) => [r, []]));
const writeRoster = () => {
  writeFileSync(roster + ".tmp", JSON.stringify(inRooms));
  renameSync(roster + ".tmp", roster);
};
writeRoster();

// POST /ring on loopback: the calling colleague rings the demo user.
let colleagues = null;
const ringServer = createServer((req, res) => {
  const answer = (status, body) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  };
  if (req.method !== "POST" || req.url !== "/ring") return answer(404, { ok: false, error: "not_found" });
  if (!colleagues) return answer(503, { ok: false, error: "no_colleagues", message: "The demo's colleagues have no phone." });
  colleagues.ring(CALLER, DEMO_USER).then(
    (why) => (why ? answer(409, { ok: false, error: "not_placed", message: why }) : answer(200, { ok: true })),
    (err) => answer(500, { ok: false, error: "failed", message: String(err.message).split("\n")[0] }),
  );
});
await new Promise((resolve) => ringServer.listen(0, "127.0.0.1", resolve));
const ring = `http://127.0.0.1:${ringServer.address().port}/ring`;
process.stdout.write(JSON.stringify({ phones, roster, ring }) + "\n");

const rooms = [];
let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  for (const r of rooms) await r.stop().catch(() => {});
  await colleagues?.stop().catch(() => {});
  ringServer.close();
  rmSync(rosterDir, { recursive: true, force: true });
  await k.cleanup();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

// The rooms run in a headless browser of the end-to-end tests' kit; without
// it they do not answer, and the phone works as before.
try {
  const { startMeetingRoom } = await import("../e2e/meeting_room.mjs");
  for (const room of ROOMS) {
    const onChange = (participants) => {
      inRooms[room] = participants;
      writeRoster();
    };
    rooms.push(await startMeetingRoom({ user: room, domain: realm, server: k.wss, ha1: users[room], people: PEOPLE, onChange }));
  }
} catch (err) {
  process.stderr.write(`The demo's meeting rooms do not answer: ${String(err.message).split("\n")[0]}\n`);
}
try {
  const { startColleagues } = await import("../e2e/colleague_phone.mjs");
  colleagues = await startColleagues({
    people: COLLEAGUES.map((c) => ({ ...c, ha1: users[c.user] })),
    domain: realm,
    server: k.wss,
  });
} catch (err) {
  process.stderr.write(`The demo's colleagues have no phone: ${String(err.message).split("\n")[0]}\n`);
}
// A second line says who answers by now.
process.stdout.write(JSON.stringify({ rooms: rooms.length, colleagues: colleagues ? COLLEAGUES.length : 0 }) + "\n");
// Keeps running until told to stop.
setInterval(() => {}, 1 << 30);
