// The page is compiled into the program: a static, client-only build of one
// route, written to build/ at the repository root where the embed step reads it.
import adapter from '@sveltejs/adapter-static';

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
    // A fixed name keeps the inline start script, and so its policy hash, stable.
    version: { name: 'dormelux', pollInterval: 0 }
  },
  compilerOptions: { runes: true }
};
