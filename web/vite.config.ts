import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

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
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    environment: './tests/support/client_env.ts',
    testTimeout: 30000,
    hookTimeout: 120000,
    globalSetup: ['./tests/components/global_setup.ts'],
    // Svelte's client runtime, not its server one, so effects run in tests.
    server: { deps: { inline: [/svelte/] } }
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
