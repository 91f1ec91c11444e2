// Lint rules the type checker cannot state: a promise nobody awaits or
// catches loses its error, so a failed save would go unseen.
import tseslint from 'typescript-eslint';
import svelteParser from 'svelte-eslint-parser';
import svelteConfig from './svelte.config.js';

const rules = { '@typescript-eslint/no-floating-promises': 'error' };
const plugins = { '@typescript-eslint': tseslint.plugin };

export default [
  { ignores: ['.svelte-kit/**', 'node_modules/**', 'build/**'] },
  {
    files: ['src/**/*.ts'],
    languageOptions: { parser: tseslint.parser, parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    plugins,
    rules
  },
  {
    files: ['src/**/*.svelte'],
    languageOptions: {
      parser: svelteParser,
      parserOptions: { parser: tseslint.parser, projectService: true, extraFileExtensions: ['.svelte'], tsconfigRootDir: import.meta.dirname, svelteConfig }
    },
    plugins,
    rules
  }
];
