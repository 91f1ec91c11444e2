import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

// Chromium 102 is the engine the program ships with: nothing newer may reach it.
export default defineConfig({
  plugins: [sveltekit()],
  build: { target: 'chrome102', modulePreload: { polyfill: false } },
  esbuild: { target: 'chrome102' },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
