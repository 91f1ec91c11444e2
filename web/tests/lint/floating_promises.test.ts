// Every promise in the page's sources is awaited, returned, caught or marked
// `void` on purpose: one left floating would lose its error, so a failed save
// or a refused change would go unseen.
import { describe, expect, it } from 'vitest';
import { ESLint } from 'eslint';
import { join, relative } from 'node:path';

const web = join(__dirname, '..', '..');

describe('page sources', () => {
  it('leave no promise floating', async () => {
    const eslint = new ESLint({ cwd: web });
    const results = await eslint.lintFiles(['src/**/*.ts', 'src/**/*.svelte']);
    const problems = results.flatMap((r) =>
      r.messages.map((m) => `${relative(web, r.filePath)}:${m.line}: ${m.ruleId ?? ''} ${m.message}`)
    );
    expect(problems).toEqual([]);
  }, 300_000);
});
