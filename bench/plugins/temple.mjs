// The 3D Temple under software rendering (headless Chromium, SwiftShader,
// 1280×800), against a WebGL 2 plugin that only clears its canvas, both
// installed and opened through the page the same way, side by side per run:
// - frame rate while the Temple orbits without pause (a held arrow key) against
//   the clearing plugin's free-running frame rate;
// - start time from the click on the card to the first drawn frame.
// Run: node bench/plugins/temple.mjs [runs]   (medians of 5 by default)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { carried, render } from '../../web/build.mjs';
import { unzip } from '../../web/packages/zip.js';
import { ready, root } from '../../tests/support/browser.mjs';
import { install } from '../../tests/support/plugins.mjs';

const RUNS = Number(process.argv[2] || 5);
const SECONDS = 3;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const outDir = join(root, 'bench', 'out');
mkdirSync(outDir, { recursive: true });
const pageFile = join(outDir, 'lumora.html');
writeFileSync(pageFile, await render());

const data = await carried({ out: join(outDir, 'plugins') });
const temple = await unzip(new Uint8Array(Buffer.from(data.packed[data.snapshot[0].sha256], 'base64')));
const clearDir = join(root, 'bench', 'plugins', 'clear');
const clear = new Map(['manifest.json', 'index.html'].map((name) => [name, new Uint8Array(readFileSync(join(clearDir, name)))]));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-first-run', '--disable-background-networking', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});

const sample = (frame) => frame.evaluate(() => ({ n: Number(document.querySelector('#view').dataset.frames ?? 0), t: performance.now() }));

/** Clicks the plugin's card and gives the milliseconds to its first frame, and its frame. */
async function start(page, m) {
  const t0 = Date.now();
  await page.click(`#cards .card[data-id="${m.id}"] [data-act=launch]`);
  const element = await page.waitForSelector(`#frames iframe[title="${m.name}"]`, { state: 'attached' });
  const frame = await element.contentFrame();
  await frame.waitForFunction(() => Number(document.querySelector('#view')?.dataset.frames) > 0, null, { polling: 5 });
  return { ms: Date.now() - t0, frame };
}

/** One run for one plugin in a fresh context: start time, then frames per second over a few seconds. */
async function run(files, moving) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(pageFile).href);
  await ready(page);
  const m = await install(page, files);
  const { ms, frame } = await start(page, m);
  await page.waitForTimeout(500);
  if (moving) {
    await frame.focus('#view');
    await page.keyboard.down('ArrowLeft');
  }
  await page.waitForTimeout(300);
  const a = await sample(frame);
  await page.waitForTimeout(SECONDS * 1000);
  const b = await sample(frame);
  if (moving) await page.keyboard.up('ArrowLeft');
  await context.close();
  return { ms, fps: ((b.n - a.n) * 1000) / (b.t - a.t) };
}

const results = { temple: [], clear: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    results.temple.push(await run(temple, true));
    results.clear.push(await run(clear, false));
  }
} finally {
  await browser.close();
}
const fps = Object.fromEntries(Object.entries(results).map(([k, list]) => [k, median(list.map((r) => r.fps))]));
const ms = Object.fromEntries(Object.entries(results).map(([k, list]) => [k, median(list.map((r) => r.ms))]));
console.log(`runs ${RUNS}, 1280×800, SwiftShader`);
console.log(`frame rate  Temple orbiting ${fps.temple.toFixed(1)} fps, clearing plugin ${fps.clear.toFixed(1)} fps, ratio ${(fps.temple / fps.clear).toFixed(2)} (target ≥ 0.5)`);
console.log(`start       Temple ${ms.temple} ms, clearing plugin ${ms.clear} ms, ratio ${(ms.temple / ms.clear).toFixed(2)} (target ≤ 2)`);
