// Switching tabs among 8 running plugins whose pages hold about 3,000 nodes:
// from the click on a tab to the next frame, against a bare page that toggles
// `hidden` on 8 sandboxed frames of the same documents. Medians of RUNS rounds
// over the 8 tabs; the two alternate round by round. Also prints the page's own
// frames toggled like the bare page's, to tell the frames' cost from the redraws'.
//   node bench/page/tabs.mjs [runs]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { ready, root } from '../../tests/support/browser.mjs';
import { act, bytesArg, mapArg, putRows } from '../../tests/support/plugins.mjs';
import { knownGrants, readMeta } from '../../web/packages/manifest.js';
import { render } from '../../web/build.mjs';

const RUNS = Number(process.argv[2] || 30);
const TABS = 8;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const enc = new TextEncoder();

// A page of about 3,000 nodes: 600 rows of five elements each.
const build = `const list = document.querySelector('main');
for (let i = 0; i < 600; i++) {
  const row = document.createElement('p');
  row.innerHTML = '<b>' + i + '</b> <span>שורה</span> <i>פרק</i> <small>' + (i * 7) + '</small>';
  list.append(row);
}`;
const entry = (script) => `<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8"><title>rows</title></head><body><main></main>${script}</body></html>`;
const files = new Map([
  ['manifest.json', enc.encode(JSON.stringify({ schemaVersion: 1, id: 'org.bench.rows', name: 'שורות', version: '1.0.0', entrypoint: 'index.html', permissions: [] }))],
  ['index.html', enc.encode(entry('<script src="rows.js"></script>'))],
  ['rows.js', enc.encode(build)],
]);

const out = join(root, 'tests', 'out', 'bench');
mkdirSync(out, { recursive: true });
const file = join(out, 'lumora.html');
writeFileSync(file, await render());
const bare = join(out, 'frames.html');
const srcdoc = entry(`<script>${build}</script>`).replace(/&/g, '&amp;').replace(/"/g, '&quot;');
writeFileSync(bare, `<!doctype html><meta charset="utf-8"><style>body{margin:0}iframe{position:absolute;inset:0;width:100%;height:100%;border:0}</style>${
  Array.from({ length: TABS }, (_, i) => `<iframe sandbox="allow-scripts" srcdoc="${srcdoc}"${i ? ' hidden' : ''}></iframe>`).join('')}`);

// Frames come as fast as they are drawn, so the measure is not the display's refresh.
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu-vsync', '--disable-frame-rate-limit'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(file).href);
  await ready(page);
  const base = readMeta(files);
  const ids = Array.from({ length: TABS }, (_, i) => `org.bench.rows${i}`);
  await putRows(page, ids.flatMap((id, i) => [['meta', id, { ...base, id, name: `שורות ${i}`, grants: knownGrants(base, []) }], ['bundles', id, mapArg(files, bytesArg)]]));
  await page.reload();
  await ready(page);
  for (const [i, id] of ids.entries()) {
    await act(page, 'launch', id);
    const frame = await (await page.waitForSelector(`#frames iframe[title="שורות ${i}"]`, { state: 'attached' })).contentFrame();
    await frame.waitForFunction(() => window.Kerenta?._booted === true && document.querySelectorAll('main *').length >= 3000);
  }
  const other = await context.newPage();
  await other.goto(pathToFileURL(bare).href);
  await other.waitForFunction(() => document.querySelectorAll('iframe').length === 8);
  await other.waitForTimeout(500);

  const switchTabs = (p, ids) => p.evaluate(async (ids) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = [];
    for (const id of ids) {
      await frame();
      const t = performance.now();
      document.querySelector(`#tabs [data-id="${id}"] .name`).click();
      await frame();
      times.push(performance.now() - t);
    }
    return times;
  }, ids);
  // Shows each frame matched by `selector` in turn by toggling `hidden`, the least a switch costs.
  const showEach = (p, selector) => p.evaluate(async ([count, selector]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const frames = [...document.querySelectorAll(selector)];
    const times = [];
    for (let i = 0; i < count; i++) {
      await frame();
      const t = performance.now();
      frames.forEach((f, j) => { f.hidden = j !== i; });
      await frame();
      times.push(performance.now() - t);
    }
    return times;
  }, [TABS, selector]);
  const toggle = (p) => showEach(p, 'iframe');
  const direct = (p) => showEach(p, '#frames iframe');
  await page.bringToFront();
  const alone = median(await direct(page));
  const lumora = [];
  const plain = [];
  for (let run = 0; run < RUNS; run++) {
    await page.bringToFront();
    lumora.push(...await switchTabs(page, ids));
    await other.bringToFront();
    plain.push(...await toggle(other));
  }
  const [l, b] = [median(lumora), median(plain)];
  console.log(`${TABS} running plugins of ~3,000 nodes, ${RUNS} rounds`);
  console.log(`page: click on a tab to the next frame   median ${l.toFixed(2)} ms`);
  console.log(`bare: hidden toggled on 8 frames         median ${b.toFixed(2)} ms`);
  console.log(`the page's own frames toggled the same way median ${alone.toFixed(2)} ms (the frames' share of the cost)`);
  console.log(`ratio ${(l / b).toFixed(2)} (target ≤ 1.5)`);
} finally {
  await browser.close();
}
