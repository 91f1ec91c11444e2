// One private folder per test run for the built page; the first component
// test that needs the page builds it there (see harness.ts), and it goes
// away with the run. It lies under node_modules so that the framework's
// build step still finds the packages it imports.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

export default function setup(project: TestProject) {
  const cache = resolve(__dirname, '..', '..', 'node_modules', '.cache');
  mkdirSync(cache, { recursive: true });
  const dir = mkdtempSync(join(cache, 'dormelux-page-'));
  project.provide('pageWorkDir', dir);
  return () => rmSync(dir, { recursive: true, force: true });
}

declare module 'vitest' {
  export interface ProvidedContext {
    pageWorkDir: string;
  }
}
