// A private kamailio on loopback for the phone: SIP over ws (for the relay)
// and over UDP (for sipp), users in a db_text subscriber table by their HA1,
// ports handed out by the system, everything in a folder of its own. Used by
// the end-to-end tests and by `make run`'s demo.
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, mkdirSync, rmSync, existsSync, writeFileSync } from "node:fs";
import { createSocket } from "node:dgram";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const realm = "dormelux.test";
export const ha1 = (user, password) => createHash("md5").update(`${user}:${realm}:${password}`).digest("hex");

export const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

export const freeUdpPort = () =>
  new Promise((resolve) => {
    const socket = createSocket("udp4");
    socket.bind(0, "127.0.0.1", () => {
      const { port } = socket.address();
      socket.close(() => resolve(port));
    });
  });

export const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function kamailioInstalled() {
  try {
    execFileSync("kamailio", ["-v"], { stdio: "ignore" });
    return existsSync("/usr/lib/x86_64-linux-gnu/kamailio/modules/websocket.so") || existsSync("/usr/lib/kamailio/modules/websocket.so");
  } catch {
    return false;
  }
}

// Writes the subscriber table: `users` maps a user name to its HA1.
function writeSubscribers(folder, users) {
  const rows = Object.entries(users).map(([user, h], i) => `${i + 1}:${user}:${realm}:-:${h}:-`);
  writeFileSync(join(folder, "subscriber"), ["id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string)", ...rows, ""].join("\n"));
  writeFileSync(join(folder, "version"), ["table_name(string) table_version(int)", "subscriber:7", ""].join("\n"));
}

// Starts kamailio; the ports stay the same across `restart`, so a relay URL
// that names them keeps working after the server comes back.
export async function startKamailio({ users }) {
  const folder = mkdtempSync(join(tmpdir(), "dormelux-sip-"));
  const db = join(folder, "db");
  mkdirSync(db);
  writeSubscribers(db, users);
  // The TLS module wants a certificate even though only ws and UDP are used here.
  const cert = { pem: join(folder, "sip.pem"), key: join(folder, "sip.key") };
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=sip", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", cert.key, "-out", cert.pem,
  ], { stdio: "ignore" });
  const ports = { ws: await freePort(), wss: await freePort(), udp: await freeUdpPort() };
  let run = 0;
  const k = { folder, ports, child: null, exited: null, log: "", ctl: "", wss: `ws://127.0.0.1:${ports.ws}/` };

  // `maxExpires` (seconds) caps the registrations this run grants.
  k.start = async ({ maxExpires } = {}) => {
    const work = join(folder, `run${++run}`);
    mkdirSync(work);
    k.ctl = join(work, "ctl.sock");
    const args = [
      "-f", join(here, "kamailio.cfg"), "-DD", "-E", "-w", work, "-Y", work,
      "-A", `WS_PORT=${ports.ws}`, "-A", `WSS_PORT=${ports.wss}`, "-A", `UDP_PORT=${ports.udp}`,
      "-A", `TLS_CERT="${cert.pem}"`, "-A", `TLS_KEY="${cert.key}"`,
      "-A", `CTL_SOCKET="unix:${k.ctl}"`, "-A", `DB_URL="text://${db}"`,
      ...(maxExpires ? ["-A", `MAX_EXPIRES=${Number(maxExpires)}`] : []),
    ];
    // Its own process group, so that stopping it reaches every child.
    const child = spawn("kamailio", args, { detached: true, stdio: ["ignore", "ignore", "pipe"] });
    k.log = "";
    child.stderr.on("data", (d) => (k.log += d));
    k.child = child;
    k.exited = new Promise((resolve) => child.once("exit", resolve));
    for (;;) {
      if (child.exitCode !== null) throw new Error(`kamailio ended:\n${k.log}`);
      if ((await accepts(ports.ws)) && existsSync(k.ctl)) return;
      await sleep(50);
    }
  };

  k.stop = async () => {
    const child = k.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    process.kill(-child.pid, "SIGTERM");
    const done = await Promise.race([k.exited.then(() => true), sleep(10000).then(() => false)]);
    if (!done) {
      process.kill(-child.pid, "SIGKILL");
      await k.exited;
    }
  };

  k.restart = async (options) => {
    await k.stop();
    await k.start(options);
  };

  const kamcmd = (...args) => execFileSync("kamcmd", ["-s", `unix:${k.ctl}`, ...args]).toString();
  // The next `n` REGISTER requests are refused with 500.
  k.refuseRegistrations = (n) => kamcmd("pv.shvSet", "refuse_register", "int", String(n));
  // How many of those refusals are still to come.
  k.refusalsLeft = () => Number((kamcmd("pv.shvGet", "refuse_register").match(/value:\s*(\d+)/) || [])[1]);

  // The registered contacts of one user, from the location table.
  k.contacts = (user) => {
    const dump = kamcmd("ul.dump");
    const at = dump.indexOf(`AoR: ${user}`);
    if (at < 0) return 0;
    const next = dump.indexOf("AoR: ", at + 5);
    return (dump.slice(at, next < 0 ? undefined : next).match(/Contact: /g) || []).length;
  };

  // The Call-IDs of one user's registrations: a new one means the phone
  // registered afresh rather than refreshing what it had.
  k.callIds = (user) => {
    const dump = kamcmd("ul.dump");
    const at = dump.indexOf(`AoR: ${user}`);
    if (at < 0) return [];
    const next = dump.indexOf("AoR: ", at + 5);
    return [...dump.slice(at, next < 0 ? undefined : next).matchAll(/Call-ID: (\S+)/g)].map((m) => m[1]);
  };

  // Sends one call from outside (plain SIP over UDP) with sipp; answers its exit code.
  k.sipp = (scenario, service) =>
    new Promise((resolve) => {
      const p = spawn("sipp", [
        `127.0.0.1:${ports.udp}`, "-sf", join(here, scenario), "-s", service, "-i", "127.0.0.1", "-p", "0",
        "-m", "1", "-timeout", "60", "-nostdin", "-trace_err", "-error_file", join(folder, "sipp-errors.log"),
      ], { stdio: "ignore", cwd: folder });
      p.once("exit", (code) => resolve(code));
    });

  k.cleanup = async () => {
    await k.stop();
    rmSync(folder, { recursive: true, force: true });
  };

  await k.start();
  return k;
}
