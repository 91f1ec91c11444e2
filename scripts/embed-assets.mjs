#!/usr/bin/env node
// Turns the front-end's build output into a C++ source holding the asset
// table: every file brotli-compressed, sorted by key, with its MIME type and
// plain size. The page's policy goes into index.html here, because the web
// view cannot be given response headers: the <meta> carries the manifest's
// directives plus the sha256 hashes of the inline scripts as they stand in
// the final bytes, so no other inline script can run.
//
//   embed-assets.mjs --src build --fallback src/shell/placeholder \
//                    --manifest manifest/manifest.json --out assets_table.cpp
import { readFileSync, writeFileSync, readdirSync, statSync, existsSync, mkdirSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { brotliCompressSync, constants as z } from 'node:zlib';
import path from 'node:path';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []),
);
for (const k of ['src', 'fallback', 'manifest', 'out']) {
  if (!args[k]) {
    console.error(`embed-assets: missing --${k}`);
    process.exit(2);
  }
}

const root = existsSync(path.join(args.src, 'index.html')) ? args.src : args.fallback;
const manifest = JSON.parse(readFileSync(args.manifest, 'utf8'));

const MIME = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.map': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.txt': 'text/plain',
};

function walk(dir, prefix = '') {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const full = path.join(dir, name);
    const key = `${prefix}/${name}`;
    if (statSync(full).isDirectory()) out.push(...walk(full, key));
    else out.push({ key, full });
  }
  return out;
}

const sha256b64 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

// Inline scripts: the exact text between the tags of every <script> without src.
export function inlineScripts(html) {
  const found = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script>/gi;
  for (let m; (m = re.exec(html)); ) if (!/\bsrc\s*=/i.test(m[1])) found.push(m[2]);
  return found;
}

const files = walk(root).map((f) => ({ ...f, bytes: readFileSync(f.full) }));

// Compressing at the highest quality takes seconds, and this step runs at
// every build: when the inputs are the ones the table was made from, the
// table stands as it is.
const inputs = createHash('sha256');
for (const part of [readFileSync(new URL(import.meta.url)), readFileSync(args.manifest), root === args.fallback ? 'fallback' : 'page']) {
  inputs.update(createHash('sha256').update(part).digest());
}
for (const f of files) inputs.update(createHash('sha256').update(f.key).update('\0').update(f.bytes).digest());
const digest = inputs.digest('hex');
const digestFile = `${args.out}.inputs`;
if (existsSync(args.out) && existsSync(digestFile) && readFileSync(digestFile, 'utf8') === digest) process.exit(0);
files.sort((a, b) => (Buffer.from(a.key) < Buffer.from(b.key) ? -1 : Buffer.from(a.key) > Buffer.from(b.key) ? 1 : 0));

const globalHashes = files.filter((f) => /\.m?js$/.test(f.key)).map((f) => sha256b64(f.bytes));
const pageHashes = {};

for (const f of files) {
  if (!f.key.endsWith('.html')) continue;
  let html = f.bytes.toString('utf8');
  if (/http-equiv\s*=\s*["']?content-security-policy/i.test(html)) {
    console.error(`embed-assets: ${f.key} already carries a policy`);
    process.exit(1);
  }
  const hashes = inlineScripts(html).map((s) => sha256b64(Buffer.from(s, 'utf8')));
  const directives = manifest.security.csp.map((d) => d.join(' '));
  const defaultSrc = manifest.security.csp.find((d) => d[0] === 'default-src').slice(1);
  directives.push(['script-src', ...defaultSrc, ...globalHashes, ...hashes].join(' '));
  const meta = `<meta http-equiv="Content-Security-Policy" content="${directives.join('; ')}">`;
  const at = html.search(/<head\b[^>]*>/i);
  if (at < 0) {
    console.error(`embed-assets: ${f.key} has no <head>`);
    process.exit(1);
  }
  const end = html.indexOf('>', at) + 1;
  html = html.slice(0, end) + meta + html.slice(end);
  // The hashes were taken from the script texts, which the insertion leaves as they are.
  if (inlineScripts(html).map((s) => sha256b64(Buffer.from(s, 'utf8'))).join() !== hashes.join()) {
    console.error('embed-assets: inline scripts changed while writing the policy');
    process.exit(1);
  }
  f.bytes = Buffer.from(html, 'utf8');
  pageHashes[f.key] = hashes;
}

const cstr = (s) => JSON.stringify(s); // keys and types are plain ASCII paths
let src = `// Generated from the front-end's build output; do not edit.\n`;
src += `// Source folder: ${path.basename(root)}; ${files.length} files.\n`;
src += `#include "lib/assets.hpp"\n\nnamespace dlx {\nnamespace {\n\n`;
files.forEach((f, i) => {
  const c = brotliCompressSync(f.bytes, {
    params: { [z.BROTLI_PARAM_QUALITY]: 11, [z.BROTLI_PARAM_SIZE_HINT]: f.bytes.length },
  });
  f.stored = c.length;
  const lines = [];
  for (let o = 0; o < c.length; o += 24) lines.push(Array.from(c.subarray(o, o + 24)).join(','));
  src += `const unsigned char asset_${i}[] = {\n${lines.join(',\n')}${c.length ? '' : '0'}\n};\n`;
});
src += `\nconst AssetEntry entries[] = {\n`;
files.forEach((f, i) => {
  const mime = MIME[path.extname(f.key).toLowerCase()] ?? 'application/octet-stream';
  src += `  {${cstr(f.key)}, ${cstr(mime)}, ${f.bytes.length}, {asset_${i}, ${f.stored}}},\n`;
});
src += `};\n\nconst std::string_view global_hashes[] = {\n${globalHashes.map((h) => `  ${cstr(h)},`).join('\n')}\n  ""};\n`;
const index = pageHashes['/index.html'] ?? [];
src += `const std::string_view index_hashes[] = {\n${index.map((h) => `  ${cstr(h)},`).join('\n')}\n  ""};\n\n}  // namespace\n\n`;
src += `const AssetBundle& compiled_assets() {\n`;
src += `  static const AssetBundle bundle{std::span<const AssetEntry>(entries),\n`;
src += `                                  std::span<const std::string_view>(global_hashes, ${globalHashes.length}),\n`;
src += `                                  std::span<const std::string_view>(index_hashes, ${index.length}),\n`;
src += `                                  ${root === args.fallback ? 'true' : 'false'}};\n  return bundle;\n}\n\n}  // namespace dlx\n`;

mkdirSync(path.dirname(args.out), { recursive: true });
// Rewrite only on change, so an unchanged page does not rebuild the program.
if (!existsSync(args.out) || readFileSync(args.out, 'utf8') !== src) writeFileSync(args.out, src);
writeFileSync(digestFile, digest);
