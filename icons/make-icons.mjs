// Draws the program's icon: a copper disc (194, 112, 61) with a white "D"
// mark, anti-aliased by supersampling. `render(size)` gives raw RGBA pixels;
// run as a script it writes the bundle icons beside this file.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const COPPER = [194, 112, 61];

// Coverage tests in a unit square (0..1 on both axes).
function inDisc(x, y) {
  const dx = x - 0.5, dy = y - 0.5;
  return dx * dx + dy * dy <= 0.5 * 0.5;
}
function inMark(x, y) {
  // Upright stroke of the D.
  if (x >= 0.30 && x <= 0.42 && y >= 0.25 && y <= 0.75) return true;
  // Its bowl: a half ring to the right of the stroke.
  const dx = x - 0.42, dy = y - 0.5;
  const r = Math.sqrt(dx * dx + dy * dy);
  return dx >= 0 && r <= 0.25 && r >= 0.13;
}

export function render(size) {
  const out = new Uint8Array(size * size * 4);
  const n = 8; // samples per axis
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let disc = 0, mark = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = (px + (sx + 0.5) / n) / size;
          const y = (py + (sy + 0.5) / n) / size;
          if (inDisc(x, y)) {
            disc++;
            if (inMark(x, y)) mark++;
          }
        }
      }
      const total = n * n;
      const a = disc / total;
      const i = (py * size + px) * 4;
      if (disc === 0) continue; // transparent corners
      const w = mark / disc; // share of white inside the covered part
      out[i] = Math.round(COPPER[0] * (1 - w) + 255 * w);
      out[i + 1] = Math.round(COPPER[1] * (1 - w) + 255 * w);
      out[i + 2] = Math.round(COPPER[2] * (1 - w) + 255 * w);
      out[i + 3] = Math.round(a * 255);
    }
  }
  return out;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
export function png(size) {
  const rgba = render(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, y * size * 4, size * 4).copy(raw, y * (size * 4 + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An icon group of PNG images (the Windows format, for the bundle list).
function ico(sizes) {
  const images = sizes.map(png);
  const head = Buffer.alloc(6 + 16 * sizes.length);
  head.writeUInt16LE(0, 0); head.writeUInt16LE(1, 2); head.writeUInt16LE(sizes.length, 4);
  let offset = head.length;
  sizes.forEach((s, k) => {
    const e = 6 + 16 * k;
    head[e] = s >= 256 ? 0 : s; head[e + 1] = s >= 256 ? 0 : s;
    head.writeUInt16LE(1, e + 4); head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(images[k].length, e + 8); head.writeUInt32LE(offset, e + 12);
    offset += images[k].length;
  });
  return Buffer.concat([head, ...images]);
}
function icns() {
  const parts = [['ic07', png(128)], ['ic08', png(256)]].map(([t, d]) => {
    const h = Buffer.alloc(8); h.write(t, 0, 'ascii'); h.writeUInt32BE(d.length + 8, 4);
    return Buffer.concat([h, d]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8); h.write('icns', 0, 'ascii'); h.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([h, body]);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = path.dirname(fileURLToPath(import.meta.url));
  writeFileSync(path.join(dir, '16x16.png'), png(16));
  writeFileSync(path.join(dir, '32x32.png'), png(32));
  writeFileSync(path.join(dir, '48x48.png'), png(48));
  writeFileSync(path.join(dir, '128x128.png'), png(128));
  writeFileSync(path.join(dir, '128x128@2x.png'), png(256));
  writeFileSync(path.join(dir, 'icon.ico'), ico([16, 24, 32, 48, 64, 256]));
  writeFileSync(path.join(dir, 'icon.icns'), icns());
}
