// Backup export and restore of 200 MB of private data (two plugins, each with
// ten 10 MB files at its 100 MB quota) in one headless page opened from disk,
// against floors in the same page that do what the format cannot avoid:
// - export: read the same state records, base64 of each file with the
//   browser's converter into one Blob, saved by the same kind of download;
// - restore: read that file back and parse it, un64 of each text, one
//   transaction putting the same records.
// Export runs from the click to the finished download; restore from the file's
// choice to the review's commit (every box ticked as soon as it opens). Medians
// of several rounds; peak renderer and browser RSS (every 50 ms) beside each.
//   node bench/backup/run.mjs [rounds]
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, ready, root } from '../../tests/support/browser.mjs';
import { act, bundleOf, emptyPage, fillState, install, renamed } from '../../tests/support/plugins.mjs';
import { render } from '../../web/build.mjs';

const rounds = Number(process.argv[2] ?? 3);
const out = join(root, 'bench', 'out', 'backup');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const IDS = ['org.example.checksums', 'org.example.checksums.copy'];
const DONE = 'ההתקנה הושלמה';
const MB = 1024 * 1024;

/** The page with its modules reachable, so the floors use the same store and converters. */
async function prepare() {
  mkdirSync(out, { recursive: true });
  const entry = join(out, 'entry.js');
  const web = (name) => JSON.stringify(join(root, 'web', name));
  writeFileSync(entry, [
    `import ${web('main.js')};`,
    `import * as store from ${web('foundation/store.js')};`,
    `import * as storage from ${web('runtime/storage.js')};`,
    `import { un64 } from ${web('foundation/helpers.js')};`,
    `import { storeBundle } from ${web('runtime/bundles.js')};`,
    // window.lumora as the probe page has it, for the shared fill.
    'window.lumora = { store, storage };',
    'window.bench = { read: store.read, write: store.write, stateChanges: storage.stateChanges, un64, storeBundle };',
  ].join('\n'));
  const html = join(out, 'page.html');
  writeFileSync(html, await render({ entry }));
  return pathToFileURL(html).href;
}

/** Resident bytes of a process, 0 once it is gone. */
function rss(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

/** Peak RSS of the renderer processes and of the browser process (every 50 ms) while `work` runs. */
async function peaks(cdp, work) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const of = (type) => processInfo.filter((p) => p.type === type).map((p) => p.id);
  const renderers = of('renderer');
  const browsers = of('browser');
  const peak = { renderer: 0, browser: 0 };
  const sample = () => {
    for (const pid of renderers) peak.renderer = Math.max(peak.renderer, rss(pid));
    for (const pid of browsers) peak.browser = Math.max(peak.browser, rss(pid));
  };
  sample();
  const timer = setInterval(sample, 50);
  try {
    const ms = await work();
    sample();
    return { ms, ...peak };
  } finally {
    clearInterval(timer);
  }
}


/** An empty database with the two plugins installed and filled to their quota. */
async function fill(page) {
  await emptyPage(page);
  const shelf = bundleOf('checksums');
  for (const [n, id] of IDS.entries()) {
    await install(page, renamed(shelf, id, `טביעות ${n}`));
    await fillState(page, id, { count: 10, size: 10 * MB, seed: n, kv: [['מפתח', { n }]], local: [['שפה', 'עברית']] });
  }
}

/** From the start to the finished download. */
async function downloaded(page, start) {
  const begin = performance.now();
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), start()]);
  await download.path();
  return { ms: performance.now() - begin, download };
}

// Trusted clicks, as a user's: the browser blocks repeated downloads a script starts alone.
async function exportOwn(page) {
  await act(page, 'backup');
  return downloaded(page, () => page.click('#modal [data-act="export"]'));
}

/** The export floor: the same records read, each file's base64 from the native converter, one Blob, one download. */
async function exportFloor(page) {
  await page.evaluate((ids) => {
    const button = document.createElement('button');
    button.id = 'benchExport';
    button.textContent = 'floor';
    button.style.cssText = 'position:fixed;top:0;left:0;z-index:99999';
    button.onclick = async () => {
      button.remove();
      const { read } = window.bench;
      const parts = ['{"plugins":['];
      for (const id of ids) {
        const row = await read('state', id);
        parts.push(`{"id":${JSON.stringify(id)},"data":{`);
        let first = true;
        for (const entry of row.fs.values()) {
          if (entry.type !== 'file') continue;
          const bytes = await read('state', `${id}/${entry.path}`);
          parts.push(`${first ? '' : ','}${JSON.stringify(`files/${entry.path}`)}:"`, bytes.toBase64(), '"');
          first = false;
        }
        parts.push('}}', id === ids[ids.length - 1] ? '' : ',');
      }
      parts.push(']}');
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(parts, { type: 'application/json' }));
      link.download = 'floor.json';
      link.click();
    };
    document.body.append(button);
  }, IDS);
  return downloaded(page, () => page.click('#benchExport'));
}

/** From the file's choice to the commit, every box of the review ticked as soon as it opens. */
async function restoreOwn(page, path) {
  await page.evaluate((done) => {
    window.mark = {};
    document.querySelector('#files').value = '';
    document.querySelector('#files').addEventListener('change', () => { window.mark.change = performance.now(); }, { capture: true, once: true });
    new MutationObserver((_list, observer) => {
      if (!window.mark.review && document.querySelector('#modal h2')?.textContent === 'אישור התקנה') {
        window.mark.review = performance.now();
        for (const box of document.querySelectorAll('#modal input[type="checkbox"]:not(:checked):not(:disabled)')) box.click();
        document.querySelector('#ok').click();
      }
      if (document.querySelector('#toast')?.textContent.startsWith(done)) {
        window.mark.done = performance.now();
        observer.disconnect();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, DONE);
  await page.setInputFiles('#files', path);
  await page.waitForFunction(() => window.mark.done, null, { timeout: Number(process.env.BENCH_WAIT ?? 300000), polling: 50 }).catch(async (error) => {
    console.error(await page.evaluate(() => [JSON.stringify(window.mark), document.querySelector('#modal')?.textContent.slice(0, 300), document.querySelector('#toast')?.textContent]));
    throw error;
  });
  const mark = await page.evaluate(() => window.mark);
  return { review: mark.review - mark.change, done: mark.done - mark.change };
}

/** The restore floor: the file read and parsed whole, un64 of each text, one transaction of the same records. */
async function restoreFloor(page, path) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'benchInput';
    document.body.append(input);
  });
  await page.setInputFiles('#benchInput', path);
  return page.evaluate(async () => {
    const { write, un64, stateChanges, storeBundle } = window.bench;
    const input = document.querySelector('#benchInput');
    const start = performance.now();
    const backup = JSON.parse(await input.files[0].text());
    const changes = [];
    for (const row of backup.plugins) {
      const files = new Map(Object.entries(row.files).map(([name, text]) => [name, un64(text)]));
      const fs = new Map();
      for (const [name, text] of Object.entries(row.data)) {
        const bytes = un64(text);
        const at = name.slice('files/'.length);
        fs.set(at, { path: at, name: at.split('/').pop(), type: 'file', size: bytes.length, modified: '', bytes });
      }
      const kv = new Map(row.kvStore.map((pair) => [pair.key, JSON.parse(pair.value_json)]));
      changes.push(['meta', row.id, { id: row.id, fav: row.fav }]);
      if (files.size) changes.push(['bundles', row.id, storeBundle(files)]);
      if (fs.size || kv.size) changes.push(...stateChanges(row.id, { kv, fs, local: new Map(row.local) }));
    }
    await write(...changes);
    input.remove();
    return performance.now() - start;
  });
}

const url = await prepare();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(url);
  await ready(page);
  const cdp = await browser.newBrowserCDPSession();
  const pageCdp = await page.context().newCDPSession(page);
  await fill(page);
  const got = { export: [], exportFloor: [], restore: [], review: [], restoreFloor: [] };
  const mem = { export: [], exportFloor: [], restore: [], restoreFloor: [] };
  const keep = (name, result) => mem[name].push([result.renderer, result.browser]);
  // One untimed export first: its file is what every restore reads, from the system's cache.
  const backup = join(out, 'Lumora-bench.json');
  const { download: kept } = await exportOwn(page);
  // The picker reads .json files as backups; the download itself is named by a number.
  await kept.saveAs(backup);
  await kept.delete();
  for (let i = 0; i < rounds; i++) {
    for (const [name, run] of [['export', exportOwn], ['exportFloor', exportFloor]]) {
      // The last file's Blob must be gone first: a context keeps blobs in memory only, and a
      // second one past the browser's limit comes out broken, its download cancelled.
      await page.reload();
      await ready(page);
      await pageCdp.send('HeapProfiler.collectGarbage');
      const result = await peaks(cdp, async () => {
        const { ms, download } = await run(page);
        await download.delete();
        return ms;
      });
      got[name].push(result.ms);
      keep(name, result);
    }
  }
  for (let i = 0; i < rounds; i++) {
    await emptyPage(page);
    const own = await peaks(cdp, () => restoreOwn(page, backup));
    got.restore.push(own.ms.done);
    got.review.push(own.ms.review);
    keep('restore', own);
    await emptyPage(page);
    const floor = await peaks(cdp, () => restoreFloor(page, backup));
    got.restoreFloor.push(floor.ms);
    keep('restoreFloor', floor);
  }
  rmSync(backup);
  const m = Object.fromEntries(Object.entries(got).map(([k, list]) => [k, median(list)]));
  const peak = (name, at) => median(mem[name].map((pair) => pair[at]));
  const mb = (n) => `${(n / 1048576).toFixed(0)} MB`;
  console.log(`backup of 200 MB of private files (two plugins × ten 10 MB files), medians of ${rounds}:`);
  console.log(`  export: ${m.export.toFixed(0)} ms, floor ${m.exportFloor.toFixed(0)} ms, ratio ${(m.export / m.exportFloor).toFixed(2)} (target ≤ 1.5)`);
  console.log(`  restore: ${m.restore.toFixed(0)} ms (review open after ${m.review.toFixed(0)} ms), floor ${m.restoreFloor.toFixed(0)} ms, ratio ${(m.restore / m.restoreFloor).toFixed(2)} (target ≤ 1.5)`);
  for (const [name, floor] of [['export', 'exportFloor'], ['restore', 'restoreFloor']]) {
    for (const [at, what] of [[0, 'renderer'], [1, 'browser']]) {
      const a = peak(name, at);
      const b = peak(floor, at);
      console.log(`  ${name} peak ${what} RSS ${mb(a)}, floor ${mb(b)}, ratio ${(a / b).toFixed(2)} (target ≤ 1.3)`);
    }
  }
} finally {
  await browser.close();
  rmSync(join(out, 'entry.js'), { force: true });
}
