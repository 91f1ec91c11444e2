import { sveltekit } from '@sveltejs/kit/vite';
import { availableParallelism } from 'node:os';
import { configDefaults, defineConfig } from 'vitest/config';

// Every component test file drives a Chromium of its own: running more of
// them at once than there are cores for them only makes each one slower,
// yet one at a time leaves even two cores idle while its page waits. (The
// count honours the processor set the run is pinned to.)
const cores = availableParallelism();
const workers = Math.max(Math.min(2, cores), Math.floor(cores / 2));

// Chromium 102 is the engine the program ships with: nothing newer may reach it.
export default defineConfig({
  plugins: [sveltekit()],
  build: {
    target: 'chrome102',
    modulePreload: { polyfill: false },
    // Plugin timing notes are noise in the program's build output.
    rolldownOptions: { checks: { pluginTimings: false } }
  },
  test: {
    environment: './tests/support/client_env.ts',
    maxWorkers: workers,
    // Svelte's client runtime, not its server one, so effects run in tests.
    server: { deps: { inline: [/svelte/] } },
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
          exclude: [...configDefaults.exclude, 'tests/components/**'],
          testTimeout: 30_000
        }
      },
      {
        // The built page in Chromium. Tests wait for states; these limits
        // only end a test that hangs, on a machine that may be busy.
        extends: true,
        test: {
          name: 'components',
          include: ['tests/components/**/*.test.ts'],
          globalSetup: ['./tests/components/global_setup.ts'],
          testTimeout: 180_000,
          hookTimeout: 240_000
        }
      }
    ]
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
