// Draws the hero picture, a library scene, as SVG and converts it to
// hero.webp with Debian's librsvg2-bin and webp tools. Build-time only: the
// result is committed. Run: node web/assets/make-hero.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Drawn on an 1800 × 600 plan, rendered at a larger scale for sharp wide screens.
const W = 1800;
const H = 600;
const SCALE = 4 / 3;
const QUALITY = '92';

// A fixed-seed generator, so every run draws the same picture.
let seed = 20240611;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];
const spines = ['#7b3f22', '#9c5a2c', '#5e3a1e', '#a8742f', '#6d2e24', '#3f4a3a', '#56633f', '#2f3d4f', '#8a6a3c', '#b38950', '#4b2c1c', '#7a5230'];

function book(x, base, width, height) {
  const color = pick(spines);
  const bands = random() < 0.6
    ? `<rect x="${x}" y="${base - height + 10}" width="${width}" height="3" fill="#e8c98a" opacity=".7"/><rect x="${x}" y="${base - 16}" width="${width}" height="3" fill="#e8c98a" opacity=".7"/>`
    : '';
  return `<rect x="${x}" y="${base - height}" width="${width}" height="${height}" rx="2" fill="${color}"/>`
    + `<rect x="${x}" y="${base - height}" width="${Math.max(2, width * 0.25)}" height="${height}" fill="#fff" opacity=".08"/>${bands}`;
}

function shelfRow(left, right, base, tallest) {
  const parts = [];
  let x = left;
  while (x < right - 14) {
    const width = 12 + Math.floor(random() * 16);
    const height = tallest - Math.floor(random() * 34);
    if (random() < 0.06) {
      // A leaning book fills a gap now and then.
      parts.push(`<g transform="rotate(-14 ${x} ${base})">${book(x, base, width, height)}</g>`);
      x += width + 18;
    } else {
      parts.push(book(x, base, Math.min(width, right - x), height));
      x += width + 1;
    }
  }
  return parts.join('') + `<rect x="${left - 10}" y="${base}" width="${right - left + 20}" height="14" fill="#5a3a1f"/>`
    + `<rect x="${left - 10}" y="${base + 14}" width="${right - left + 20}" height="6" fill="#3a2412" opacity=".5"/>`;
}

function bookcase(left, right) {
  const rows = [150, 285, 420, 555];
  return `<rect x="${left - 22}" y="20" width="${right - left + 44}" height="${H}" fill="#4a2f18"/>`
    + `<rect x="${left - 8}" y="34" width="${right - left + 16}" height="${H}" fill="#2c1b0e"/>`
    + rows.map((base) => shelfRow(left, right, base, 112)).join('');
}

function windowArch(cx) {
  const w = 260;
  const top = 70;
  const panes = [];
  for (let i = 1; i < 4; i++) panes.push(`<line x1="${cx - w / 2 + (w / 4) * i}" y1="${top + 40}" x2="${cx - w / 2 + (w / 4) * i}" y2="470" stroke="#6b4524" stroke-width="6"/>`);
  for (let y = 200; y < 470; y += 90) panes.push(`<line x1="${cx - w / 2}" y1="${y}" x2="${cx + w / 2}" y2="${y}" stroke="#6b4524" stroke-width="6"/>`);
  return `<path d="M${cx - w / 2} 470V${top + w / 2}a${w / 2} ${w / 2} 0 0 1 ${w} 0V470z" fill="url(#sky)" stroke="#6b4524" stroke-width="14"/>${panes.join('')}`;
}

function table() {
  return `<ellipse cx="900" cy="585" rx="420" ry="30" fill="#000" opacity=".18"/>`
    + `<rect x="520" y="470" width="760" height="26" rx="6" fill="#6e4421"/>`
    + `<rect x="560" y="496" width="22" height="110" fill="#55331a"/><rect x="1218" y="496" width="22" height="110" fill="#55331a"/>`
    // An open book on the table.
    + `<path d="M760 468c40-18 90-20 140-4c50-16 100-14 140 4v-8c-40-20-90-22-140-6c-50-16-100-14-140 6z" fill="#e9dcc0"/>`
    + `<path d="M770 462c40-16 85-18 130-4v-52c-45-14-90-12-130 4zM900 458c45-14 90-12 130 4v-52c-40-16-85-18-130-4z" fill="#f8efd9" stroke="#cdb78f" stroke-width="2"/>`
    + Array.from({ length: 6 }, (_, i) => `<path d="M785 ${425 + i * 6}c30-10 70-11 100-3M915 ${422 + i * 6}c30-8 70-7 100 3" stroke="#b9a37c" stroke-width="1.5" fill="none"/>`).join('')
    + `<path d="M960 408v58l8-7 8 7v-56" fill="#9a2f24"/>`
    // A reading lamp.
    + `<path d="M1120 470h70l-10-12h-50z" fill="#3b2a16"/><path d="M1155 458l-30-110" stroke="#3b2a16" stroke-width="6"/>`
    + `<path d="M1085 360l80-40 20 40z" fill="#2f5a45"/><ellipse cx="1130" cy="380" rx="90" ry="60" fill="url(#glow)"/>`;
}

function scene() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W * SCALE}" height="${H * SCALE}" viewBox="0 0 ${W} ${H}">`
    + `<defs>`
    + `<linearGradient id="wall" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#e9d3ad"/><stop offset="1" stop-color="#d2b184"/></linearGradient>`
    + `<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f9ecd0"/><stop offset="1" stop-color="#f1cf98"/></linearGradient>`
    + `<radialGradient id="glow"><stop offset="0" stop-color="#fff2c4" stop-opacity=".75"/><stop offset="1" stop-color="#fff2c4" stop-opacity="0"/></radialGradient>`
    + `<radialGradient id="light" cx=".5" cy=".35" r=".6"><stop offset="0" stop-color="#fff7e2" stop-opacity=".55"/><stop offset="1" stop-color="#fff7e2" stop-opacity="0"/></radialGradient>`
    + `<filter id="grain" x="0" y="0" width="100%" height="100%"><feTurbulence type="fractalNoise" baseFrequency=".9" numOctaves="2" seed="7"/><feColorMatrix type="saturate" values="0"/><feComponentTransfer><feFuncA type="linear" slope=".52"/></feComponentTransfer><feBlend in2="SourceGraphic" mode="multiply"/></filter>`
    + `</defs>`
    + `<g filter="url(#grain)">`
    + `<rect width="${W}" height="${H}" fill="url(#wall)"/>`
    + bookcase(60, 560) + windowArch(900) + bookcase(1240, 1740)
    + `<rect y="560" width="${W}" height="40" fill="#8a5b31"/>`
    + table()
    + `<rect width="${W}" height="${H}" fill="url(#light)"/>`
    + `</g></svg>`;
}

const here = dirname(fileURLToPath(import.meta.url));
const tmp = mkdtempSync(join(tmpdir(), 'hero-'));
try {
  writeFileSync(join(tmp, 'hero.svg'), scene());
  execFileSync('rsvg-convert', ['-o', join(tmp, 'hero.png'), join(tmp, 'hero.svg')]);
  execFileSync('cwebp', ['-quiet', '-q', QUALITY, '-m', '6', join(tmp, 'hero.png'), '-o', join(here, 'hero.webp')]);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
