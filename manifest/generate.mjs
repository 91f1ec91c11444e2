#!/usr/bin/env node
// Turns the manifest and the granted shell operations into a C++ source, so
// the program reads no configuration at run time.
//   generate.mjs --manifest manifest.json --permissions permissions.json --out manifest_data.cpp
import { readFileSync, writeFileSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { render } from '../icons/make-icons.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []),
);
const m = JSON.parse(readFileSync(args.manifest, 'utf8'));
const p = JSON.parse(readFileSync(args.permissions, 'utf8'));
const s = (v) => JSON.stringify(String(v));
const list = (xs) => `{${xs.map(s).join(', ')}}`;
const w = m.window;
const icon = render(16);

let out = `// Generated from manifest/manifest.json and manifest/permissions.json; do not edit.\n`;
out += `#include "lib/context.hpp"\n\nnamespace dlx {\n\n`;
out += `const Manifest& compiled_manifest() {\n  static const Manifest manifest{\n`;
out += `      {${s(m.productName)}, ${s(m.version)}, ${s(m.identifier)}},\n`;
const pk = m.package;
out += `      {${s(pk.name)}, ${s(pk.version)}, ${s(pk.authors)}, ${s(pk.description)}, ${s(pk.packageName)}},\n`;
out += `      {${s(w.label)}, ${!!w.create}, ${s(w.url)}, ${s(w.title)}, ${w.width | 0}, ${w.height | 0}, ${w.minWidth | 0}, ${w.minHeight | 0}, ${!!w.center}},\n`;
out += `      {${m.security.csp.map(list).join(',\n       ')}},\n`;
out += `      ${s(m.build.devUrl)},\n`;
out += `      ${list(m.icons.bundle)},\n`;
out += `      {16, 16, {${Array.from(icon).join(',')}}},\n`;
out += `      {${list(p.windows)}, ${p.context === 'local'}, ${list(p.grants)}, ${list(p.open_url_scope.allow)}, ${list(p.open_url_scope.deny)}}};\n`;
out += `  return manifest;\n}\n\n}  // namespace dlx\n`;

mkdirSync(path.dirname(args.out), { recursive: true });
if (!existsSync(args.out) || readFileSync(args.out, 'utf8') !== out) writeFileSync(args.out, out);
