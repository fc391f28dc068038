// Opening a saved desk of four plugins (about 3 MB and 150 files each, the
// first two paired) against opening the same four one by one from their cards,
// in headless Chromium on the page opened from disk. Desk: from the click on
// its open button until all four are ready and the pair's next frame is drawn.
// Cards: each card's click until that plugin is ready, summed (the way home
// between them is not counted). A fresh page per run, the two alternating;
// medians of RUNS.
//   node bench/desks/run.mjs [runs]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, ready, root } from '../../tests/support/browser.mjs';
import { bytesArg, mapArg, putRows } from '../../tests/support/plugins.mjs';
import { knownGrants, readMeta } from '../../web/packages/manifest.js';
import { render } from '../../web/build.mjs';
import { heavyPlugin } from '../support/heavy.mjs';

const RUNS = Number(process.argv[2] || 5);
const PLUGINS = 4;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const out = join(root, 'bench', 'out', 'desks');

/** 150 files, about 3 MB, every one used by the page, its styles or its modules. */
const plugin = (n) => heavyPlugin({
  id: `org.bench.desk${n}`, name: `כלי ${n}`, modules: 40, sheets: 30, pictures: 78, padding: 8000, pictureBytes: 32 * 1024,
});

/** The page, with its state and actions reachable for the measures. */
async function build() {
  mkdirSync(out, { recursive: true });
  const entry = join(out, 'entry.js');
  const web = (name) => JSON.stringify(join(root, 'web', name));
  writeFileSync(entry, [
    `import ${web('main.js')};`,
    `import { page } from ${web('foundation/page.js')};`,
    'window.bench = { page };',
  ].join('\n'));
  const html = join(out, 'page.html');
  writeFileSync(html, await render({ entry }));
  return pathToFileURL(html).href;
}

/** The four plugins as records and the desk that holds them, the first two side by side. */
function rows() {
  const list = [];
  const ids = [];
  for (let n = 0; n < PLUGINS; n++) {
    const files = plugin(n);
    const m = readMeta(files);
    ids.push(m.id);
    list.push(['meta', m.id, { ...m, grants: knownGrants(m, []) }], ['bundles', m.id, mapArg(files, bytesArg)]);
  }
  list.push(['prefs', 'desks', [{ name: 'ארבעה', ids, groups: [{ a: ids[0], b: ids[1], size: 50 }], active: ids[0] }]]);
  return { list, ids };
}

async function fresh(context, url, measure) {
  const page = await context.newPage();
  try {
    await page.goto(url);
    await ready(page);
    return await measure(page);
  } finally {
    await page.close();
  }
}

// Polls every millisecond until `test` holds; a run that stalls fails after a minute.
function until(test) {
  const end = performance.now() + 60000;
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (test()) resolve(undefined);
      else if (performance.now() > end) reject(new Error('no end in a minute'));
      else setTimeout(poll, 1);
    };
    poll();
  });
}

/** The desk: its open button clicked until every session is ready and the pair's frame is drawn. */
const desk = (context, url, ids) => fresh(context, url, async (page) => {
  await page.click('[data-act=desks]');
  await page.waitForSelector('#modal .deskRow[data-id="0"] [data-act=openDesk]');
  return page.evaluate(async (ids) => {
    const { page: state } = window.bench;
    const start = performance.now();
    document.querySelector('#modal .deskRow[data-id="0"] [data-act=openDesk]').click();
    await window.until(() => !state.busy && state.sideId === ids[1] && ids.every((id) => state.sessions.get(id)?.ready));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - start;
  }, ids);
});

/** The cards: each card's click until its session is ready, summed. */
const cards = (context, url, ids) => fresh(context, url, (page) => page.evaluate(async (ids) => {
  const { page: state } = window.bench;
  let sum = 0;
  for (const id of ids) {
    document.querySelector('[data-act=home]').click();
    const start = performance.now();
    document.querySelector(`#cards .card[data-id="${id}"]`).click();
    await window.until(() => state.sessions.get(id)?.ready);
    sum += performance.now() - start;
  }
  return sum;
}, ids));

const url = await build();
const { list, ids } = rows();
// Frames come as fast as they are drawn, so the measure is not the display's refresh.
const browser = await launchBrowser(['--disable-gpu-vsync', '--disable-frame-rate-limit']);
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(`window.until = ${until}`);
  await fresh(context, url, (page) => putRows(page, list));
  const times = { desk: [], cards: [] };
  // One unmeasured round of each, so neither pays the first reads of the database alone.
  await desk(context, url, ids);
  await cards(context, url, ids);
  for (let run = 0; run < RUNS; run++) {
    times.desk.push(await desk(context, url, ids));
    times.cards.push(await cards(context, url, ids));
  }
  const [d, c] = [median(times.desk), median(times.cards)];
  console.log(`${PLUGINS} plugins of 150 files, ~3 MB each, first two paired; ${RUNS} runs, fresh page each`);
  console.log(`desk: click to all ready and the pair drawn   median ${d.toFixed(1)} ms  (${times.desk.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`cards: each click to ready, summed            median ${c.toFixed(1)} ms  (${times.cards.map((t) => t.toFixed(0)).join(' ')})`);
  console.log(`ratio ${(d / c).toFixed(2)} (target ≤ 1.0)`);
} finally {
  await browser.close();
}
