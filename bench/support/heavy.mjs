// A generated plugin whose every file is used: a chain of modules, style
// sheets that each name a picture, and the pictures in the page.
import { randomBytes } from 'node:crypto';

const text = (value) => new TextEncoder().encode(value);

// A 1 × 1 PNG; bytes after its end chunk are ignored by decoders.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');

/**
 * The files as path → bytes, with the entry `index.html` and `manifest.json`.
 * `padding` pads each module and sheet; `pictureBytes` follow each picture.
 */
export function heavyPlugin({ id, name, modules, sheets, pictures, padding, pictureBytes }) {
  const files = new Map();
  for (let i = 0; i < modules; i++) {
    const next = i + 1 < modules ? `import './m${i + 1}.js';\n` : '';
    files.set(`js/m${i}.js`, text(`${next}window.loaded = (window.loaded || 0) + 1;\n// ${'x'.repeat(padding)}\n`));
  }
  for (let i = 0; i < sheets; i++) files.set(`css/s${i}.css`, text(`.c${i} { background: url(../img/p${i}.png); }\n/* ${'y'.repeat(padding)} */\n`));
  for (let i = 0; i < pictures; i++) files.set(`img/p${i}.png`, new Uint8Array(Buffer.concat([PNG, randomBytes(pictureBytes)])));
  const links = [...Array(sheets).keys()].map((i) => `<link rel="stylesheet" href="css/s${i}.css">`).join('\n');
  const images = [...Array(pictures).keys()].map((i) => `<img src="img/p${i}.png" class="c${i % sheets}" width="1" height="1">`).join('\n');
  files.set('index.html', text(`<!doctype html><html><head><meta charset="utf-8">${links}<script type="module" src="js/m0.js"></script></head><body>${images}</body></html>`));
  files.set('manifest.json', text(JSON.stringify({ schemaVersion: 1, id, name, version: '1.0.0', entrypoint: 'index.html' })));
  return files;
}
