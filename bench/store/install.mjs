// The store client's two costs, each against a bare page doing the least the
// same job needs, in one run through the launcher's test build and the fake store:
//   shop   catalog reply of 4,000 entries → 36 cards on screen, against a fetch
//          that parses the same reply and inserts 36 plain cards;
//   install packages of 50, 100 and 200 MB (two stored files of half that each):
//          click on "הורדה והתקנה" → the install toast, against a bare fetch of
//          the same bytes into one array; with each phase and the renderer's
//          peak RSS in it.
// Prints medians of RUNS (default 5) and the ratios; SIZES (in MB, default
// 50,100,200) picks the packages.
//   node bench/store/install.mjs            (inside `unshare -n` with lo up)
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { reply, startFakeStore } from '../../tests/support/fake-store.mjs';
import { binaries, startLauncher } from '../../tests/support/launcher.mjs';
import { zip } from '../../tests/support/zip-writer.mjs';

const runs = Number(process.env.RUNS || 5);
const sizes = (process.env.SIZES || '50,100,200').split(',').map(Number);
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

/** @param {string} pid */
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
  } catch {
    return '0';
  }
}

/** A renderer of this benchmark's own browser, not of another Chromium running beside it. @param {string} pid */
function isRenderer(pid) {
  try {
    if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) return false;
  } catch {
    return false;
  }
  const root = String(process.pid);
  for (let at = parentOf(pid); at !== '0' && at !== '1'; at = parentOf(at)) if (at === root) return true;
  return false;
}

/**
 * Resident memory of Chromium's largest renderer, sampled until `stop()`, which
 * gives the peak in MB over a span of wall-clock time (all of it by default).
 */
function sampleRenderers() {
  const samples = [];
  const pids = () => readdirSync('/proc').filter((pid) => /^\d+$/.test(pid) && isRenderer(pid));
  const sample = () => {
    let largest = 0;
    for (const pid of pids()) {
      try {
        largest = Math.max(largest, Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024);
      } catch { /* gone meanwhile */ }
    }
    samples.push([Date.now(), largest]);
  };
  sample();
  const timer = setInterval(sample, 25);
  return () => {
    clearInterval(timer);
    return (from = 0, to = Infinity) => Math.max(0, ...samples.filter(([at]) => at >= from && at <= to).map(([, mb]) => mb));
  };
}

/** Two files of about half of `mb` each that do not compress, stored as they are. @param {number} mb */
function bigPackage(mb) {
  const manifest = { id: 'org.example.big', name: 'חבילה גדולה', version: '1.0.0', entrypoint: 'index.html', author: 'מחבר' };
  return Buffer.from(zip([
    { name: 'manifest.json', data: JSON.stringify(manifest) },
    { name: 'index.html', data: '<!doctype html><meta charset="utf-8"><h1>גדול</h1>' },
    { name: 'data/one.bin', data: randomBytes((mb / 2) * MB - 4096) },
    { name: 'data/two.bin', data: randomBytes((mb / 2) * MB - 4096) },
  ]));
}

/** One install from the details dialog's button to the toast, with the times of its phases. */
async function installOnce(id) {
  const { context, page } = await openShop();
  await page.click(`[data-id="${id}"] h3`);
  const stop = sampleRenderers();
  const times = await page.evaluate(() => new Promise((resolve, reject) => {
    // Each phase ends at the first mutation that shows it, seen at once by an observer.
    const marks = {};
    const phases = [
      ['obtained', () => document.querySelector('#dlText')?.textContent.startsWith('בודק')],
      ['checked', () => document.querySelector('#modal h2')?.textContent === 'אישור התקנה'],
      ['done', () => document.querySelector('#toast').textContent.startsWith('ההתקנה הושלמה')],
    ];
    const watch = new MutationObserver(() => {
      for (const [name, seen] of phases) if (!marks[name] && seen()) marks[name] = performance.now();
      if (marks.checked && !marks.confirmed) {
        marks.confirmed = true;
        setTimeout(() => document.querySelector('#ok').click());
      }
      if (document.querySelector('#modal h2')?.textContent === 'ההתקנה לא בוצעה') reject(new Error(document.querySelector('#modal').textContent));
      if (marks.done) {
        watch.disconnect();
        const wall = (mark) => performance.timeOrigin + mark;
        resolve({
          download: marks.obtained - start, check: marks.checked - marks.obtained, commit: marks.done - marks.checked, total: marks.done - start,
          spans: [wall(start), wall(marks.obtained), wall(marks.checked), wall(marks.done)],
        });
      }
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    const start = performance.now();
    document.querySelector('#modal footer [data-act="getShop"]').click();
  }));
  const peak = stop();
  const [start, obtained, checked, done] = times.spans;
  Object.assign(times, {
    rss: peak(), rssIdle: peak(0, start), rssDownload: peak(start, obtained), rssCheck: peak(obtained, checked), rssCommit: peak(checked, done + 500),
  });
  await context.close();
  return times;
}

/** The same bytes through the launcher by a bare fetch into one array. */
async function bareOnce(id) {
  const { context, page } = await openShop();
  const stop = sampleRenderers();
  const total = await page.evaluate(async (path) => {
    const start = performance.now();
    const token = document.querySelector('meta[name="lumora-session"]').content;
    const response = await fetch(path, { headers: { 'X-Lumora-Session': token }, cache: 'no-store' });
    const reader = response.body.getReader();
    const chunks = [];
    let size = 0;
    for (let next = await reader.read(); !next.done; next = await reader.read()) {
      chunks.push(next.value);
      size += next.value.length;
    }
    const all = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) { all.set(chunk, at); at += chunk.length; }
    return performance.now() - start;
  }, `/store/package/${id}/1.0.0`);
  const rss = stop()();
  await context.close();
  return { total, rss };
}

async function benchInstall(mb) {
  const bytes = bigPackage(mb);
  const id = hexId(1);
  store.on('catalog', reply({ type: 'application/json', body: JSON.stringify([{
    id, pluginUid: 'org.example.big', name: 'חבילה גדולה', version: '1.0.0', author: 'מחבר', supportsDirectInstall: true,
    hasService: false, pluginFileSize: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex'),
  }]) }));
  store.on('package', reply({ type: 'application/octet-stream', body: bytes }));
  const installs = [];
  const bares = [];
  for (let i = 0; i < runs; i++) {
    installs.push(await installOnce(id));
    bares.push(await bareOnce(id));
  }
  const m = (list, key) => median(list.map((t) => t[key]));
  console.log(`install of ${(bytes.length / MB).toFixed(0)} MB: lumora ${m(installs, 'total').toFixed(0)} ms `
    + `(download ${m(installs, 'download').toFixed(0)}, check ${m(installs, 'check').toFixed(0)}, commit ${m(installs, 'commit').toFixed(0)}), `
    + `bare fetch ${m(bares, 'total').toFixed(0)} ms, ratio ${(m(installs, 'total') / m(bares, 'total')).toFixed(2)}; `
    + `renderer peak RSS ${m(installs, 'rss').toFixed(0)} MB (idle page ${m(installs, 'rssIdle').toFixed(0)}, download ${m(installs, 'rssDownload').toFixed(0)}, `
    + `check ${m(installs, 'rssCheck').toFixed(0)}, commit ${m(installs, 'rssCommit').toFixed(0)}) `
    + `against ${m(bares, 'rss').toFixed(0)} MB for the bare fetch, ratio ${(m(installs, 'rss') / m(bares, 'rss')).toFixed(2)} (target ≤ 1.2)`);
}

if (what === 'all' || what === 'shop') await benchShop();
if (what === 'all' || what === 'install') for (const mb of sizes) await benchInstall(mb);

await browser.close();
await launcher.stop();
await store.stop();
