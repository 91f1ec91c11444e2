// The page's SIP user agent (sip.js, the version the page ships) registers
// through the relay to a real registrar: kamailio with digest
// authentication by HA1, over ws and wss. The relay is the program named by
// RELAY_PROBE; kamailio and the relay are started and stopped here.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { UserAgent, Registerer, RegistererState } from "sip.js";
import { accepts, freePort, freeUdpPort, ha1, realm, sleep } from "./kamailio.mjs";

// sip.js opens its transport with the page's WebSocket.
globalThis.WebSocket = WebSocket;

const here = dirname(fileURLToPath(import.meta.url));
const users = { 1001: "reception-desk", 1002: "night-porter" };

let folder, cert, ports, kamailio, relay, relayLines;

async function startKamailio(run) {
  const work = join(folder, run);
  execFileSync("mkdir", ["-p", work]);
  const args = [
    "-f", join(here, "kamailio.cfg"), "-DD", "-E", "-w", work, "-Y", work,
    "-A", `WS_PORT=${ports.ws}`, "-A", `WSS_PORT=${ports.wss}`, "-A", `UDP_PORT=${ports.udp}`,
    "-A", `TLS_CERT="${cert.pem}"`, "-A", `TLS_KEY="${cert.key}"`,
    "-A", `CTL_SOCKET="unix:${join(work, "ctl.sock")}"`,
    "-A", `HA1_1001="${ha1(1001, users[1001])}"`, "-A", `HA1_1002="${ha1(1002, users[1002])}"`,
  ];
  // Its own process group, so that stopping it reaches every child.
  const child = spawn("kamailio", args, { detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`kamailio ended:\n${log}`);
    if ((await accepts(ports.ws)) && (await accepts(ports.wss)) && existsSync(join(work, "ctl.sock")))
      return { child, exited, ctl: join(work, "ctl.sock"), log: () => log };
    await sleep(50);
  }
  throw new Error(`kamailio did not start:\n${log}`);
}

async function stopKamailio(k) {
  if (!k || k.child.exitCode !== null) return;
  process.kill(-k.child.pid, "SIGTERM");
  const done = await Promise.race([k.exited.then(() => true), sleep(5000).then(() => false)]);
  if (!done) {
    process.kill(-k.child.pid, "SIGKILL");
    await k.exited;
  }
}

const locations = () => execFileSync("kamcmd", ["-s", `unix:${kamailio.ctl}`, "ul.dump"]).toString();

// Asks the relay program for the relay URL of an upstream.
async function relayFor(upstream) {
  relay.stdin.write(upstream + "\n");
  const { value } = await relayLines.next();
  assert.match(value, /^ws:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
  return value;
}

function agent(user, secretHa1, server) {
  return new UserAgent({
    uri: UserAgent.makeURI(`sip:${user}@${realm}`),
    authorizationUsername: String(user),
    authorizationHa1: secretHa1,
    transportOptions: { server },
    logLevel: "error",
  });
}

// Registers; answers the final status of the REGISTER and the registerer.
async function register(ua) {
  await ua.start();
  const registerer = new Registerer(ua, { expires: 300 });
  const status = await new Promise((resolve) => {
    registerer.stateChange.addListener((state) => state === RegistererState.Registered && resolve(200));
    registerer
      .register({ requestDelegate: { onReject: (response) => resolve(response.message.statusCode) } })
      .catch(() => resolve(0));
  });
  return { status, registerer };
}

async function unregister(registerer) {
  await new Promise((resolve) => {
    registerer.stateChange.addListener((state) => state === RegistererState.Unregistered && resolve());
    registerer.unregister();
  });
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "relay-sip-"));
  cert = { pem: join(folder, "sip.pem"), key: join(folder, "sip.key") };
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=sip", "-addext", "subjectAltName=IP:127.0.0.1",
    "-keyout", cert.key, "-out", cert.pem,
  ], { stdio: "ignore" });
  ports = { ws: await freePort(), wss: await freePort(), udp: await freeUdpPort() };
  kamailio = await startKamailio("first");
  relay = spawn(process.env.RELAY_PROBE, [], { stdio: ["pipe", "pipe", "inherit"] });
  relayLines = createInterface({ input: relay.stdout })[Symbol.asyncIterator]();
});

after(async () => {
  if (relay) {
    relay.stdin.end();
    await new Promise((resolve) => (relay.exitCode !== null ? resolve() : relay.once("exit", resolve)));
  }
  await stopKamailio(kamailio);
  rmSync(folder, { recursive: true, force: true });
});

for (const scheme of ["ws", "wss"]) {
  test(`registers through the relay over ${scheme}, shows in the location table, unregisters`, async () => {
    const url = await relayFor(`${scheme}://127.0.0.1:${scheme === "ws" ? ports.ws : ports.wss}/`);
    const ua = agent(1001, ha1(1001, users[1001]), url);
    try {
      const { status, registerer } = await register(ua);
      assert.equal(status, 200, kamailio.log());
      assert.match(locations(), /AoR: 1001\b/);
      await unregister(registerer);
      assert.doesNotMatch(locations(), /AoR: 1001\b/);
    } finally {
      await ua.stop();
    }
  });
}

test("a wrong HA1 is refused", async () => {
  const url = await relayFor(`ws://127.0.0.1:${ports.ws}/`);
  const ua = agent(1002, ha1(1002, "not-the-password"), url);
  try {
    const { status } = await register(ua);
    assert.equal(status, 401);
    assert.doesNotMatch(locations(), /AoR: 1002\b/);
  } finally {
    await ua.stop();
  }
});

test("after the server restarts, a new connection through the same relay URL registers again", async () => {
  const url = await relayFor(`wss://127.0.0.1:${ports.wss}/`);
  const first = agent(1002, ha1(1002, users[1002]), url);
  assert.equal((await register(first)).status, 200);
  await first.stop();

  await stopKamailio(kamailio);
  kamailio = await startKamailio("second");
  assert.equal(await relayFor(`wss://127.0.0.1:${ports.wss}/`), url, "the relay is reused");
  const second = agent(1002, ha1(1002, users[1002]), url);
  try {
    assert.equal((await register(second)).status, 200, kamailio.log());
    assert.match(locations(), /AoR: 1002\b/);
  } finally {
    await second.stop();
  }
});
