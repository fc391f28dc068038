// Draws the carried plugins' 128 px icons from the pictures below with
// Debian's Chromium. Build-time only: the PNG files are committed.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));

const pictures = {
  // The sanctuary on its platform: steps, the tall porch with its doorway, two pillars.
  temple: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
    <defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8a5a1f"/><stop offset="1" stop-color="#5b3910"/></linearGradient></defs>
    <rect width="128" height="128" rx="28" fill="url(#g)"/>
    <g fill="#ffe7b1">
      <rect x="18" y="98" width="92" height="8" rx="2"/>
      <rect x="26" y="90" width="76" height="8" rx="2" opacity=".85"/>
      <rect x="46" y="30" width="36" height="60" rx="2"/>
      <rect x="32" y="52" width="64" height="38" rx="2" opacity=".75"/>
      <rect x="36" y="40" width="5" height="50" rx="2"/>
      <rect x="87" y="40" width="5" height="50" rx="2"/>
      <circle cx="38.5" cy="39" r="4.5"/><circle cx="89.5" cy="39" r="4.5"/>
    </g>
    <path d="M58 90V66a6 6 0 0 1 12 0v24z" fill="#5b3910"/>
    <rect x="50" y="24" width="28" height="6" rx="2" fill="#ffe7b1"/>
  </svg>`,
  // Two ears of wheat over a cup.
  grace: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
    <defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3d6b5c"/><stop offset="1" stop-color="#24463b"/></linearGradient></defs>
    <rect width="128" height="128" rx="28" fill="url(#g)"/>
    <g fill="none" stroke="#f6e3b4" stroke-width="4" stroke-linecap="round">
      <path d="M52 82C50 60 44 42 34 28"/><path d="M76 82C78 60 84 42 94 28"/>
    </g>
    <g fill="#f6e3b4">
      ${[0, 1, 2, 3].map((i) => `<ellipse cx="${38 + i * 3.2}" cy="${36 + i * 10}" rx="4" ry="7.5" transform="rotate(-38 ${38 + i * 3.2} ${36 + i * 10})"/>
      <ellipse cx="${48 + i * 1.6}" cy="${31 + i * 10}" rx="4" ry="7.5" transform="rotate(18 ${48 + i * 1.6} ${31 + i * 10})"/>
      <ellipse cx="${90 - i * 3.2}" cy="${36 + i * 10}" rx="4" ry="7.5" transform="rotate(38 ${90 - i * 3.2} ${36 + i * 10})"/>
      <ellipse cx="${80 - i * 1.6}" cy="${31 + i * 10}" rx="4" ry="7.5" transform="rotate(-18 ${80 - i * 1.6} ${31 + i * 10})"/>`).join('')}
      <path d="M40 80h48c0 14-9 22-20 23v7h10a3 3 0 0 1 0 6H50a3 3 0 0 1 0-6h10v-7c-11-1-20-9-20-23z"/>
    </g>
  </svg>`,
};

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
const page = await browser.newPage({ viewport: { width: 128, height: 128 } });
for (const [folder, svg] of Object.entries(pictures)) {
  await page.setContent(`<body style="margin:0;background:transparent">${svg.replace('<svg ', '<svg width="128" height="128" ')}</body>`);
  writeFileSync(join(here, folder, 'icon.png'), await page.screenshot({ omitBackground: true }));
}
await browser.close();
