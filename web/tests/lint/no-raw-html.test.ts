// Server text reaches the page only as text: no raw-HTML rendering anywhere
// in the page's sources, whoever wrote them.
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = join(__dirname, '..', '..', 'src');

function sources(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sources(path));
    else if (/\.(svelte|ts|js|html)$/.test(name)) out.push(path);
  }
  return out;
}

describe('page sources', () => {
  it('never render raw HTML', () => {
    const offenders = sources(root)
      .filter((f) => !f.endsWith('.test.ts'))
      .filter((f) => {
        const text = readFileSync(f, 'utf8');
        return /\{@html\b/.test(text) || /\.innerHTML\s*=|insertAdjacentHTML|outerHTML\s*=/.test(text);
      })
      .map((f) => relative(root, f));
    expect(offenders).toEqual([]);
  });
});
