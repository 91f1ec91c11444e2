// A desktop panel for the end-to-end tests, on the desktop session's bus.
import { spawn, execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import path from 'node:path';
import { xwindowPath } from './harness.mjs';

const trayHostPath = process.env.DORMELUX_TRAY_HOST ?? path.join(path.dirname(xwindowPath), 'tray_host');

// A desktop panel on the session bus (tests/shell/tray_host.cpp): its tray
// and its notification service, until stop().
export async function startPanel() {
  const child = spawn(trayHostPath, [], { stdio: ['ignore', 'pipe', 'pipe'] });
  const items = [];
  const notifications = [];
  let ready;
  const isReady = new Promise((r) => (ready = r));
  let out = '';
  child.stdout.on('data', (d) => {
    out += d.toString();
    let nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      const line = out.slice(0, nl);
      out = out.slice(nl + 1);
      if (line === 'ready') ready();
      else if (line.startsWith('item ')) items.push(line.slice(5));
      else if (line.startsWith('notify ')) {
        const [appIcon, desktopEntry, ...summary] = line.slice(7).split(' ');
        notifications.push({ appIcon, desktopEntry, summary: summary.join(' ') });
      }
    }
  });
  const exited = new Promise((r) => child.once('exit', r));
  await Promise.race([isReady, exited.then(() => Promise.reject(new Error('the tray host ended')))]);
  return {
    items,
    notifications,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// `gdbus call` with the method's arguments after "--" (a "-1" is no option).
const gdbus = (dest, objectPath, method, ...args) =>
  execFileSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, '--', ...args],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// What a panel does on a click on a menu item: reads the icon's menu from
// the item and sends the item's "clicked" event.
export function clickTrayMenuItem(service, label) {
  const menuPath = /objectpath '([^']+)'/.exec(
    gdbus(service, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu'),
  )[1];
  const layout = gdbus(service, menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []');
  const item = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout);
  assert.ok(item, `the tray menu has "${label}": ${layout}`);
  gdbus(service, menuPath, 'com.canonical.dbusmenu.Event', item[1], '"clicked"', '<0>', '0');
}
