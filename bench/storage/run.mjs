// Plugin storage in one headless Chromium page, timed from the plugin's call
// to its answer, medians of 7:
// - a plugin with 90 MB of files already stored: storage.set of 1 MB and
//   fs.writeFile of 10 MB, each against a bare IndexedDB put of the same data
//   in that page;
// - a plugin with 15,000 entries: fs.listDir of its folder of 14,998 against
//   the same public entries echoed over a bare MessageChannel to a sandboxed frame.
// Run: node bench/storage/run.mjs [runs]   (in a private network namespace:
// the test harness starts the launcher on its fixed port)
import { openHarness, ready } from '../../tests/support/browser.mjs';
import { install, mapArg, open, putRows } from '../../tests/support/plugins.mjs';

const RUNS = Number(process.argv[2] || 7);
const MB = 1024 * 1024;
const SHELF = 'org.example.shelf';
const CATALOG = 'org.example.catalog';
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const text = (value) => new TextEncoder().encode(value);
const STAMP = '2026-01-01T00:00:00.000Z';

/** @param {string} id @param {string} name */
const plugin = (id, name) => new Map([
  ['index.html', text(`<!doctype html><p>${name}</p>`)],
  ['manifest.json', text(JSON.stringify({ schemaVersion: 1, id, name, version: '1.0.0', entrypoint: 'index.html' }))],
]);

const entry = (path, type, size) => ({ path, name: path.split('/').pop(), type, size, modified: STAMP, bytes: null });

// With its folder and the root's one more, the catalog holds 15,000 entries.
const LISTED = 14998;

function catalogFs() {
  const fs = new Map([['many', entry('many', 'directory', 0)], ['readme.txt', entry('readme.txt', 'file', 0)]]);
  for (let i = 0; i < LISTED; i++) fs.set(`many/ספר ${i}.txt`, entry(`many/ספר ${i}.txt`, 'file', 0));
  return fs;
}

/** Nine 10 MB files, whose bytes the page writes itself. */
const shelfFs = () => new Map(Array.from({ length: 9 }, (_, i) => [`big${i}.bin`, entry(`big${i}.bin`, 'file', 10 * MB)]));

const row = (fs) => ({ kv: mapArg(new Map()), local: mapArg(new Map()), fs: mapArg(fs) });

const h = await openHarness();
try {
  const page = await (await h.browser.newContext()).newPage();
  await page.goto(h.probeUrl);
  await ready(page);
  await putRows(page, [['state', SHELF, row(shelfFs())], ['state', CATALOG, row(catalogFs())]]);
  await page.evaluate(async (id) => {
    const bytes = new Uint8Array(10 * 1024 * 1024).fill(1);
    await window.lumora.store.write(...Array.from({ length: 9 }, (_, i) => ['state', `${id}/big${i}.bin`, bytes]));
  }, SHELF);
  await install(page, plugin(CATALOG, 'קטלוג'));
  const shelf = await install(page, plugin(SHELF, 'מדף'));
  const catalog = await open(page, { id: CATALOG, name: 'קטלוג' });
  const frame = await open(page, shelf);

  const timed = (where, method, payload) => where.evaluate(async ([method, payload]) => {
    const start = performance.now();
    const answer = await Kerenta.call(method, payload);
    if (!answer.success) throw new Error(answer.error.message);
    return performance.now() - start;
  }, [method, payload]);
  const barePut = (kind) => page.evaluate((kind) => new Promise((resolve, reject) => {
    const value = kind === 'text' ? 'x'.repeat(1024 * 1024) : new Uint8Array(10 * 1024 * 1024).fill(2);
    const open = indexedDB.open('bench-bare', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onsuccess = () => {
      const start = performance.now();
      const tx = open.result.transaction('s', 'readwrite');
      tx.objectStore('s').put(value, 'k');
      tx.oncomplete = () => {
        open.result.close();
        resolve(performance.now() - start);
      };
      tx.onabort = () => reject(tx.error);
    };
  }), kind);

  // The bare channel: a sandboxed frame asks, the host page answers with the same entries.
  const listing = await catalog.evaluate(async () => (await Kerenta.call('fs.listDir', { path: 'many' })).data.entries);
  await page.evaluate((entries) => new Promise((resolve) => {
    const echo = document.createElement('iframe');
    echo.setAttribute('sandbox', 'allow-scripts');
    echo.srcdoc = `<script>
      addEventListener('message', (event) => {
        const port = event.ports[0];
        window.ask = () => new Promise((resolve) => { port.onmessage = (e) => resolve(e.data); port.postMessage({ kind: 'call', n: 1 }); });
      }, { once: true });
    </script>`;
    echo.onload = () => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => channel.port1.postMessage({ kind: 'result', n: event.data.n, result: { success: true, data: { path: 'many', entries }, error: null } });
      echo.contentWindow.postMessage('port', '*', [channel.port2]);
      resolve();
    };
    echo.id = 'echo';
    document.body.append(echo);
  }), listing);
  const echoFrame = await (await page.$('#echo')).contentFrame();
  await echoFrame.waitForFunction(() => window.ask);
  const bareList = () => echoFrame.evaluate(async () => {
    const start = performance.now();
    await window.ask();
    return performance.now() - start;
  });

  const times = { set: [], setBare: [], write: [], writeBare: [], list: [], listBare: [] };
  const oneMB = 'x'.repeat(MB - 16);
  const tenMB = 'y'.repeat(10 * MB);
  for (let i = 0; i < RUNS; i++) {
    times.set.push(await timed(frame, 'storage.set', { key: 'page', value: oneMB }));
    times.setBare.push(await barePut('text'));
    times.write.push(await timed(frame, 'fs.writeFile', { path: 'notes/current.txt', content: tenMB }));
    times.writeBare.push(await barePut('bytes'));
    times.list.push(await timed(catalog, 'fs.listDir', { path: 'many' }));
    times.listBare.push(await bareList());
  }
  const used = await frame.evaluate(async () => (await Kerenta.call('fs.listDir', {})).data.usedBytes);
  console.log(`plugin storage, ${(used / MB).toFixed(0)} MB of files in one plugin, 15,000 entries in another, medians of ${RUNS}:`);
  for (const [name, ours, bare, what] of [
    ['storage.set 1 MB', 'set', 'setBare', 'bare IndexedDB put'],
    ['fs.writeFile 10 MB', 'write', 'writeBare', 'bare IndexedDB put'],
    [`fs.listDir of ${LISTED} entries`, 'list', 'listBare', 'bare MessageChannel echo'],
  ]) {
    const a = median(times[ours]);
    const b = median(times[bare]);
    console.log(`  ${name}: ${a.toFixed(1)} ms, ${what} ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (target ≤ 3)`);
  }
} finally {
  await h.close();
}
