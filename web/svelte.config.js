// The page is compiled into the program: a static, client-only build of one
// route, written to build/ at the repository root where the embed step reads it.
import adapter from '@sveltejs/adapter-static';
import { readFileSync } from 'node:fs';

const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

// Component tests build a private copy elsewhere so they never touch build/.
const out = process.env.DORMELUX_WEB_OUT || '../build';
const work = process.env.DORMELUX_WEB_WORK || '.svelte-kit';

export default {
  kit: {
    outDir: work,
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: false }),
    // The page is served from the program's own scheme at its root.
    paths: { relative: false },
    // One script and one stylesheet, the stylesheet linked from the page's
    // head: it blocks the first paint, so that paint already has the theme.
    output: { bundleStrategy: 'single' },
    // The program's version, not a time stamp: the same sources give the same
    // inline start script, and so the same policy hash, at every build.
    version: { name: version, pollInterval: 0 }
  },
  compilerOptions: { runes: true }
};
