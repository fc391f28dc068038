// Installing a large package and a large folder through the page's own
// controls, in one headless page opened from disk, against floors measured in
// the same page: extraction alone, and extraction (or reading every file) plus
// one bare transaction putting the same bundle as the commit stores it.
// Medians of several rounds; peak renderer memory (sampled every 50 ms) beside
// each figure.
//   node bench/import/run.mjs [rounds]
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, root } from '../../tests/support/browser.mjs';
import { zip } from '../../tests/support/zip-writer.mjs';
import { inputs } from '../unzip/inputs.mjs';
import { unzip } from '../../web/packages/zip.js';
import { render } from '../../web/build.mjs';

const rounds = Number(process.argv[2] ?? 5);
const out = join(root, 'bench', 'out', 'import');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const manifest = (id) => JSON.stringify({ id, name: `בדיקה ${id}`, version: '1.0.0', entrypoint: 'index.html' });
const INDEX = '<!doctype html><title>bench</title><p>bench</p>';

/** The large package (the unzip benchmark's large input plus a manifest) and the mixed input as a plugin folder. */
async function prepare() {
  mkdirSync(out, { recursive: true });
  const sources = inputs();
  const pkg = join(out, 'large.krnplugin');
  if (!existsSync(pkg)) {
    const bundle = await unzip(readFileSync(sources.large));
    writeFileSync(pkg, zip([
      { name: 'manifest.json', data: manifest('bench.large') }, { name: 'index.html', data: INDEX },
      ...[...bundle].map(([name, data]) => ({ name, data, method: 8 })),
    ]));
  }
  const folder = join(out, 'mixed');
  if (!existsSync(folder)) {
    const bundle = await unzip(readFileSync(sources.mixed));
    for (const [path, data] of [['manifest.json', manifest('bench.folder')], ['index.html', INDEX], ...bundle]) {
      mkdirSync(dirname(join(folder, path)), { recursive: true });
      writeFileSync(join(folder, path), data);
    }
  }
  // The page with its modules reachable, so the floors run the same code the commit does.
  const entry = join(out, 'entry.js');
  const web = (name) => JSON.stringify(join(root, 'web', name));
  writeFileSync(entry, [
    `import ${web('main.js')};`,
    `import { page } from ${web('foundation/page.js')};`,
    `import { write } from ${web('foundation/store.js')};`,
    `import { unzip } from ${web('packages/zip.js')};`,
    `import { storeBundle } from ${web('runtime/bundles.js')};`,
    'window.bench = { page, write, unzip, storeBundle };',
  ].join('\n'));
  const html = join(out, 'page.html');
  writeFileSync(html, await render({ entry }));
  return { pkg, folder, url: pathToFileURL(html).href };
}

/** Resident bytes of a process, 0 once it is gone. */
function rss(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

/** Peak resident memory of this browser's renderer processes (every 50 ms) while `work` runs. */
async function peakRenderer(cdp, work) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const pids = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
  let peak = 0;
  const sample = () => { for (const pid of pids) peak = Math.max(peak, rss(pid)); };
  sample();
  const timer = setInterval(sample, 50);
  try {
    const ms = await work();
    sample();
    return { ms, peak };
  } finally {
    clearInterval(timer);
  }
}

/** Times from the input's change to the review, and to the card, for one install. */
async function install(page, selector, paths, id) {
  await page.evaluate(({ selector: s, id: plugin }) => {
    window.mark = {};
    // As the picker actions do: the same files chosen again must count as a change.
    document.querySelector(s).value = '';
    document.querySelector(s).addEventListener('change', () => { window.mark.change = performance.now(); }, { capture: true, once: true });
    new MutationObserver((_list, observer) => {
      if (!window.mark.review && document.querySelector('#modal h2')?.textContent === 'אישור התקנה') {
        window.mark.review = performance.now();
        document.querySelector('#ok').click();
      }
      if (window.mark.review && document.querySelector(`#cards [data-id="${plugin}"]`)) {
        window.mark.card = performance.now();
        observer.disconnect();
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  }, { selector, id });
  await page.setInputFiles(selector, paths);
  await page.waitForFunction(() => window.mark.card, null, { timeout: 120000, polling: 50 }).catch(async (error) => {
    console.error(await page.evaluate(() => [JSON.stringify(window.mark), document.querySelector('#modal').textContent.slice(0, 300)]));
    throw error;
  });
  const mark = await page.evaluate(() => window.mark);
  await page.evaluate((plugin) => {
    window.bench.page.plugins.delete(plugin);
    document.querySelector(`#cards [data-id="${plugin}"]`).remove();
    return window.bench.write(['meta', plugin], ['bundles', plugin]);
  }, id);
  return { review: mark.review - mark.change, card: mark.card - mark.change };
}

/** The floors: extraction, or reading every file, then one bare put of the stored bundle. */
async function floor(page, selector, paths, kind) {
  await page.evaluate((s) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    if (s === 'folder') input.webkitdirectory = true;
    input.id = 'benchInput';
    document.body.append(input);
  }, kind);
  await page.setInputFiles('#benchInput', paths);
  const times = await page.evaluate(async (s) => {
    const input = document.querySelector('#benchInput');
    const files = [...input.files];
    const start = performance.now();
    let bundle;
    if (s === 'folder') {
      // Reads kept in flight, as fast as the browser reads files (16, 32, 64 or
      // all at once come out alike); one after another takes about four times as long.
      const bytes = new Array(files.length);
      let next = 0;
      const reader = async () => {
        for (let i = next++; i < files.length; i = next++) bytes[i] = new Uint8Array(await files[i].arrayBuffer());
      };
      await Promise.all(Array.from({ length: 32 }, reader));
      bundle = new Map(files.map((file, i) => [file.webkitRelativePath, bytes[i]]));
    } else bundle = await window.bench.unzip(files[0]);
    const read = performance.now();
    await window.bench.write(['bundles', 'bench.floor', window.bench.storeBundle(bundle)]);
    const put = performance.now();
    input.remove();
    await window.bench.write(['bundles', 'bench.floor']);
    return { read: read - start, put: put - start };
  }, kind);
  return times;
}

const { pkg, folder, url } = await prepare();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('lumora-ready').length > 0);
  const cdp = await browser.newBrowserCDPSession();
  const rows = {
    package: { files: [pkg], selector: '#files', id: 'bench.large', kind: 'package' },
    folder: { files: folder, selector: '#folder', id: 'bench.folder', kind: 'folder' },
  };
  for (const [name, row] of Object.entries(rows)) {
    const got = { review: [], card: [], floorRead: [], floorPut: [], peakInstall: [], peakFloor: [] };
    // One untimed pass first, so every timed one finds the files in the system's cache.
    await floor(page, row.selector, row.files, row.kind);
    for (let i = 0; i < rounds; i++) {
      const a = await peakRenderer(cdp, () => install(page, row.selector, row.files, row.id));
      const b = await peakRenderer(cdp, () => floor(page, row.selector, row.files, row.kind));
      got.review.push(a.ms.review);
      got.card.push(a.ms.card);
      got.floorRead.push(b.ms.read);
      got.floorPut.push(b.ms.put);
      got.peakInstall.push(a.peak);
      got.peakFloor.push(b.peak);
    }
    const m = Object.fromEntries(Object.entries(got).map(([k, list]) => [k, median(list)]));
    const mb = (n) => `${(n / 1048576).toFixed(0)} MB`;
    console.log(`${name}: pick → review ${m.review.toFixed(0)} ms, floor (read) ${m.floorRead.toFixed(0)} ms, ratio ${(m.review / m.floorRead).toFixed(2)}`);
    console.log(`${name}: pick → card ${m.card.toFixed(0)} ms, floor (read + put) ${m.floorPut.toFixed(0)} ms, ratio ${(m.card / m.floorPut).toFixed(2)}`);
    console.log(`${name}: peak renderer RSS ${mb(m.peakInstall)}, floor ${mb(m.peakFloor)}, ratio ${(m.peakInstall / m.peakFloor).toFixed(2)}`);
  }
  console.log(`rounds ${rounds}; files in the folder: ${readdirSync(folder, { recursive: true }).length}`);
} finally {
  await browser.close();
}
