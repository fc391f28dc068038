// Switching tabs among 8 running plugins whose pages hold about 3,000 nodes:
// from the click on a tab to the next paint of the frame it shows, against a
// bare page that toggles `hidden` on 8 sandboxed frames of the same documents.
// Sandboxed frames are drawn by a renderer process other than the host's, so
// the host's next frame says little about the shown frame: before each switch
// the frame to be shown is asked for the end of its own next rendering (an
// animation frame, then a task), which it does not get while hidden. Both
// clocks count from the same monotonic time (timeOrigin + now). Also printed:
// the host's own next frame, and the page's frames toggled like the bare
// page's, which tells the frames' cost from the host's redraws. Medians over
// RUNS rounds of the 8 tabs; page and bare page alternate round by round.
//   node bench/page/tabs.mjs [runs]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ready } from '../../tests/support/browser.mjs';
import { act, bytesArg, mapArg, putRows } from '../../tests/support/plugins.mjs';
import { knownGrants, readMeta } from '../../web/packages/manifest.js';
import { benchOut, openUnthrottled, writePage } from '../support/page.mjs';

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

const file = await writePage();
const bare = join(benchOut, 'frames.html');
const srcdoc = entry(`<script>${build}</script>`).replace(/&/g, '&amp;').replace(/"/g, '&quot;');
writeFileSync(bare, `<!doctype html><meta charset="utf-8"><style>body{margin:0}iframe{position:absolute;inset:0;width:100%;height:100%;border:0}</style>${
  Array.from({ length: TABS }, (_, i) => `<iframe sandbox="allow-scripts" srcdoc="${srcdoc}"${i ? ' hidden' : ''}></iframe>`).join('')}`);

const { browser, context, page } = await openUnthrottled(file);
try {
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
  const pageFrames = await Promise.all(ids.map(async (_, i) => (await page.$(`#frames iframe[title="שורות ${i}"]`)).contentFrame()));
  const bareFrames = await Promise.all((await other.$$('iframe')).map((element) => element.contentFrame()));
  for (const frame of bareFrames) await frame.waitForFunction(() => document.querySelectorAll('main *').length >= 3000);

  // One switch: `how` names a tab to click, or the frame of `selector` to show by toggling `hidden`.
  const show = (p, how) => p.evaluate(async ({ tab, selector, index }) => {
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    await nextFrame();
    const t = performance.now();
    if (tab) document.querySelector(`#tabs [data-id="${tab}"] .name`).click();
    else document.querySelectorAll(selector).forEach((frame, j) => { frame.hidden = j !== index; });
    await nextFrame();
    return { start: performance.timeOrigin + t, host: performance.now() - t };
  }, how);
  const early = { count: 0 };
  /** Shows `frame` by `how`: the host's next frame and the shown frame's next paint, from the click. */
  async function timed(p, frame, how) {
    await frame.evaluate(() => {
      window.painted = new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.timeOrigin + performance.now()), 0)));
    });
    const { start, host } = await show(p, how);
    const shown = await frame.evaluate(() => window.painted) - start;
    if (shown < 0) early.count++;
    return { host, shown };
  }
  const times = { page: [], direct: [], bare: [] };
  const round = async (name, p, frames, how) => {
    for (const [index, frame] of frames.entries()) times[name].push(await timed(p, frame, how(index)));
  };
  for (let run = 0; run < RUNS; run++) {
    await page.bringToFront();
    await round('page', page, pageFrames, (index) => ({ tab: ids[index] }));
    await round('direct', page, pageFrames, (index) => ({ selector: '#frames iframe', index }));
    await other.bringToFront();
    await round('bare', other, bareFrames, (index) => ({ selector: 'iframe', index }));
  }
  const med = (name, key) => median(times[name].map((t) => t[key]));
  const row = (label, name) => `${label.padEnd(44)}${med(name, 'shown').toFixed(1).padStart(8)} ms${med(name, 'host').toFixed(1).padStart(10)} ms`;
  console.log(`${TABS} running plugins of ~3,000 nodes, ${RUNS} rounds, medians of ${RUNS * TABS} switches`);
  console.log(`${''.padEnd(44)}shown frame painted  host's next frame`);
  console.log(row('page: click on a tab', 'page'));
  console.log(row('page: its frames\' hidden toggled directly', 'direct'));
  console.log(row('bare: hidden toggled on 8 sandboxed frames', 'bare'));
  console.log(`ratio page/bare: shown frame ${(med('page', 'shown') / med('bare', 'shown')).toFixed(2)} (target ≤ 1.5), host ${(med('page', 'host') / med('bare', 'host')).toFixed(2)}`);
  if (early.count) console.log(`${early.count} switches painted before the click: a hidden frame kept rendering`);
} finally {
  await browser.close();
}
