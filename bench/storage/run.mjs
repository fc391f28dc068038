// Plugin storage with 90 MB of files already stored, in one headless Chromium
// page, timed from the plugin's call to its answer, medians of 7:
// - storage.set of 1 MB and fs.writeFile of 10 MB, each against a bare
//   IndexedDB put of the same data in that page;
// - fs.listDir over 15,000 entries against the same public entries echoed
//   over a bare MessageChannel to a sandboxed frame.
// Run: node bench/storage/run.mjs [runs]   (in a private network namespace:
// the test harness starts the launcher on its fixed port)
import { openHarness, ready } from '../../tests/support/browser.mjs';
import { install, mapArg, putRows } from '../../tests/support/plugins.mjs';

const RUNS = Number(process.argv[2] || 7);
const MB = 1024 * 1024;
const ID = 'org.example.shelf';
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const text = (value) => new TextEncoder().encode(value);
const STAMP = '2026-01-01T00:00:00.000Z';

const files = new Map([
  ['index.html', text('<!doctype html><p>shelf</p>')],
  ['manifest.json', text(JSON.stringify({ schemaVersion: 1, id: ID, name: 'מדף', version: '1.0.0', entrypoint: 'index.html' }))],
]);

/** 15,000 small entries in one folder, and nine 10 MB files whose bytes the page writes itself. */
function seededFs() {
  const fs = new Map([['many', { path: 'many', name: 'many', type: 'directory', size: 0, modified: STAMP, bytes: null }]]);
  for (let i = 0; i < 15000; i++) {
    const path = `many/ספר ${i}.txt`;
    fs.set(path, { path, name: `ספר ${i}.txt`, type: 'file', size: 0, modified: STAMP, bytes: null });
  }
  for (let i = 0; i < 9; i++) fs.set(`big${i}.bin`, { path: `big${i}.bin`, name: `big${i}.bin`, type: 'file', size: 10 * MB, modified: STAMP, bytes: null });
  return fs;
}

const h = await openHarness();
try {
  const page = await (await h.browser.newContext()).newPage();
  await page.goto(h.probeUrl);
  await ready(page);
  await putRows(page, [['state', ID, { kv: mapArg(new Map()), local: mapArg(new Map()), fs: mapArg(seededFs()) }]]);
  await page.evaluate(async (id) => {
    const bytes = new Uint8Array(10 * 1024 * 1024).fill(1);
    await window.lumora.store.write(...Array.from({ length: 9 }, (_, i) => ['state', `${id}/big${i}.bin`, bytes]));
  }, ID);
  const m = await install(page, files);
  await page.evaluate((id) => window.lumora.actions.handleAction('launch', id), m.id);
  await page.waitForFunction((id) => window.lumora.page.sessions.get(id)?.ready, m.id);
  const frame = await (await page.$('#frames iframe')).contentFrame();

  const timed = (method, payload) => frame.evaluate(async ([method, payload]) => {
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
  const listing = await frame.evaluate(async () => (await Kerenta.call('fs.listDir', { path: 'many' })).data.entries);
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
    times.set.push(await timed('storage.set', { key: 'page', value: oneMB }));
    times.setBare.push(await barePut('text'));
    times.write.push(await timed('fs.writeFile', { path: 'notes/current.txt', content: tenMB }));
    times.writeBare.push(await barePut('bytes'));
    times.list.push(await timed('fs.listDir', { path: 'many' }));
    times.listBare.push(await bareList());
  }
  const used = await frame.evaluate(async () => (await Kerenta.call('fs.listDir', {})).data.usedBytes);
  console.log(`plugin storage with ${(used / MB).toFixed(0)} MB of files and 15,000 entries, medians of ${RUNS}:`);
  for (const [name, ours, bare, what] of [
    ['storage.set 1 MB', 'set', 'setBare', 'bare IndexedDB put'],
    ['fs.writeFile 10 MB', 'write', 'writeBare', 'bare IndexedDB put'],
    ['fs.listDir 15,000 entries', 'list', 'listBare', 'bare MessageChannel echo'],
  ]) {
    const a = median(times[ours]);
    const b = median(times[bare]);
    console.log(`  ${name}: ${a.toFixed(1)} ms, ${what} ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (target ≤ 3)`);
  }
} finally {
  await h.close();
}
