// Draws app.ico: the launcher's icon group with a 16- and a 32-pixel image (32-bit DIBs).
// Run with `node launcher/resources/icon.mjs` after changing the drawing.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const night = [0x5f, 0x3a, 0x1f];  // BGR of #1f3a5f
const lamp = [0x3c, 0xc0, 0xf2];   // BGR of #f2c03c

// A rounded night-blue square holding a lamp-coloured disc, with soft edges.
function pixel(x, y, n) {
  const c = (n - 1) / 2;
  const r = n * 0.22;
  const dx = Math.max(Math.abs(x - c) - (c - r), 0);
  const dy = Math.max(Math.abs(y - c) - (c - r), 0);
  const square = Math.min(Math.max(r + 0.5 - Math.hypot(dx, dy), 0), 1);
  const disc = Math.min(Math.max(n * 0.26 + 0.5 - Math.hypot(x - c, y - c), 0), 1);
  const bgr = night.map((v, i) => Math.round(v + (lamp[i] - v) * disc));
  return [...bgr, Math.round(square * 255)];
}

function image(n) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(n, 4);
  header.writeInt32LE(n * 2, 8);  // colour and mask rows together
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(n * n * 4, 20);
  const colour = Buffer.alloc(n * n * 4);
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      // Rows run bottom-up.
      colour.set(pixel(x, n - 1 - y, n), (y * n + x) * 4);
    }
  }
  const mask = Buffer.alloc(Math.ceil(n / 32) * 4 * n);  // all opaque: alpha decides
  return Buffer.concat([header, colour, mask]);
}

const sizes = [16, 32];
const images = sizes.map(image);
const dir = Buffer.alloc(6 + 16 * sizes.length);
dir.writeUInt16LE(0, 0);
dir.writeUInt16LE(1, 2);
dir.writeUInt16LE(sizes.length, 4);
let offset = dir.length;
sizes.forEach((n, i) => {
  const at = 6 + 16 * i;
  dir.writeUInt8(n, at);
  dir.writeUInt8(n, at + 1);
  dir.writeUInt16LE(1, at + 4);
  dir.writeUInt16LE(32, at + 6);
  dir.writeUInt32LE(images[i].length, at + 8);
  dir.writeUInt32LE(offset, at + 12);
  offset += images[i].length;
});
writeFileSync(join(dirname(fileURLToPath(import.meta.url)), 'app.ico'), Buffer.concat([dir, ...images]));
