// Builds the page (and the widget fixture) for the component tests, into
// folders of their own, never into build/. The global set-up does it once
// per test run, before any test starts, so that no test's time limit has to
// cover a build on a busy machine.
import { spawn } from 'node:child_process';
import { join, resolve } from 'node:path';

export const WEB_DIR = resolve(__dirname, '..', '..');

function cleanEnv(extra: Record<string, string>): Record<string, string> {
  // The test runner's variables would change the build.
  const env: Record<string, string> = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (v !== undefined && !k.startsWith('VITEST') && k !== 'NODE_ENV' && k !== 'TEST') env[k] = v;
  }
  return { ...env, ...extra };
}

function runVite(args: string[], env: Record<string, string>): Promise<void> {
  return new Promise((done, fail) => {
    // Output folders are private, so another build of the project running
    // now (vite's lock) is no conflict.
    const child = spawn(process.execPath, [join(WEB_DIR, 'node_modules', 'vite', 'bin', 'vite.js'), ...args, '--bypass-lock'], {
      cwd: WEB_DIR,
      env: cleanEnv(env),
      stdio: ['ignore', 'pipe', 'pipe']
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', fail);
    child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`vite ${args.join(' ')} failed (${code}):\n${output}`))));
  });
}

export function buildPage(out: string, work: string): Promise<void> {
  return runVite(['build'], { DORMELUX_WEB_OUT: out, DORMELUX_WEB_WORK: work });
}

export function buildFixture(out: string): Promise<void> {
  return runVite(['build', '--config', join(__dirname, 'fixture', 'vite.config.ts')], { DORMELUX_FIXTURE_OUT: out });
}
