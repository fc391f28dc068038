// The store client's two costs, each against a bare page doing the least the
// same job needs, in one run through the launcher's test build and the fake store:
//   shop   catalog reply of 4,000 entries → 36 cards on screen, against a fetch
//          that parses the same reply and inserts 36 plain cards;
//   install a 200 MB package (two ~100 MB files): click on "הורדה והתקנה" → the
//          install toast, against a bare fetch of the same bytes into one array;
//          with each phase and the renderer's peak RSS.
// Prints medians of RUNS (default 5) and the ratios.
//   node bench/store/install.mjs            (inside `unshare -n` with lo up)
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { reply, startFakeStore } from '../../tests/support/fake-store.mjs';
import { binaries, startLauncher } from '../../tests/support/launcher.mjs';
import { zip } from '../../tests/support/zip-writer.mjs';

const runs = Number(process.env.RUNS || 5);
const what = process.argv[2] || 'all';
const MB = 1024 * 1024;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const hexId = (n) => n.toString(16).padStart(24, '0');
const online = () => Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true });

const store = await startFakeStore();
const launcher = await startLauncher({ binary: binaries.test, env: { SSL_CERT_FILE: store.caFile } });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });

async function openShop() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(online);
  const page = await context.newPage();
  await page.goto(launcher.base);
  await page.waitForFunction(() => document.querySelector('#shopState').classList.contains('online'));
  await page.click('#shopState');
  await page.waitForSelector('.shopCard');
  return { context, page };
}

/** Milliseconds from the catalog's first byte to the frame after 36 store cards are in. */
const shopPaint = (page) => page.evaluate(async () => {
  performance.clearResourceTimings();
  document.querySelector('[data-act="refreshShop"]').click();
  const frame = () => new Promise(requestAnimationFrame);
  while (document.querySelector('#shopStatus').textContent.includes('מרענן') || document.querySelectorAll('#cards .shopCard').length < 36) await frame();
  await frame();
  const end = performance.now();
  const reply = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/store/catalog')).at(-1);
  return end - reply.responseStart;
});

/** The same reply fetched, parsed and shown as 36 plain cards by the least code. */
const barePaint = async (page) => page.evaluate(async (token) => {
  performance.clearResourceTimings();
  const response = await fetch('/store/catalog', { headers: { 'X-Lumora-Session': token }, cache: 'no-store' });
  const rows = await response.json();
  const box = document.createElement('section');
  box.innerHTML = rows.slice(0, 36).map((r) => `<article><h3>${r.name}</h3><p>${r.shortDescription}</p></article>`).join('');
  document.body.append(box);
  await new Promise(requestAnimationFrame);
  const end = performance.now();
  box.remove();
  const reply = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/store/catalog')).at(-1);
  return end - reply.responseStart;
}, await page.evaluate(() => document.querySelector('meta[name="lumora-session"]').content));

async function benchShop() {
  const entries = Array.from({ length: 4000 }, (_, n) => ({
    id: hexId(n), name: `תוסף לימוד ${n}`, version: '1.0.0', author: 'קהילת קרנטה',
    shortDescription: 'כלי לימוד עם חיפוש, סימניות ותצוגה נוחה', description: 'תיאור ארוך '.repeat(20),
    tags: ['לימוד', 'תנ״ך', 'גמרא'], supportsDirectInstall: true, hasService: false, sha256: 'ab'.repeat(32),
    pluginFileSize: 1000 * n, downloadCount: n, ratingAvg: 4.5, ratingCount: 10,
  }));
  const body = JSON.stringify(entries);
  store.on('catalog', reply({ type: 'application/json', body }));
  const { context, page } = await openShop();
  const shop = [];
  const bare = [];
  for (let i = 0; i < runs; i++) {
    shop.push(await shopPaint(page));
    bare.push(await barePaint(page));
  }
  await context.close();
  const [s, b] = [median(shop), median(bare)];
  console.log(`shop first paint, ${entries.length} entries (${(body.length / MB).toFixed(1)} MB): `
    + `lumora ${s.toFixed(1)} ms, bare ${b.toFixed(1)} ms, ratio ${(s / b).toFixed(2)} (target ≤ 2)`);
}

if (what === 'all' || what === 'shop') await benchShop();

await browser.close();
await launcher.stop();
await store.stop();
