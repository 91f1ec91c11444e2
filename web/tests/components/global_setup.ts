// Builds what the component tests serve, once per test run and before any
// test starts, in one private folder that goes away with the run. The folder
// lies under node_modules so that the framework's build step still finds the
// packages it imports.
//
// DORMELUX_BUILT_PAGE names a page built from these same sources already
// (scripts/test passes the one `make test` just built into build/): it is
// served as it stands instead of being built a second time.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { buildFixture, buildPage } from './page_build';

export default async function setup(project: TestProject) {
  const cache = resolve(__dirname, '..', '..', 'node_modules', '.cache');
  mkdirSync(cache, { recursive: true });
  const dir = mkdtempSync(join(cache, 'dormelux-page-'));
  const given = process.env.DORMELUX_BUILT_PAGE;
  if (given && !existsSync(join(given, 'index.html'))) throw new Error(`DORMELUX_BUILT_PAGE: no page in ${given}`);
  const page = given ? resolve(given) : join(dir, 'page');
  const fixture = join(dir, 'fixture');
  try {
    await Promise.all([given ? null : buildPage(page, join(dir, 'page.work')), buildFixture(fixture)]);
  } catch (err) {
    rmSync(dir, { recursive: true, force: true });
    throw err;
  }
  project.provide('builtPage', page);
  project.provide('builtFixture', fixture);
  return () => rmSync(dir, { recursive: true, force: true });
}

declare module 'vitest' {
  export interface ProvidedContext {
    builtPage: string;
    builtFixture: string;
  }
}
