// Unit tests run in Node but must get the page's build of Svelte modules
// (client code, where effects run), not the server rendering of them.
import type { Environment } from 'vitest/environments';

export default {
  name: 'page-in-node',
  viteEnvironment: 'client',
  setup() {
    return { teardown() {} };
  }
} satisfies Environment;
