// Plugin runtime, side by side in one headless Chromium:
// 1. click-to-ready of a generated 500-file, 20 MB plugin (the launch action
//    until the plugin is ready) against a plain iframe of the same files,
//    served from memory by a loopback HTTP server, until its load event;
// 2. round trips of app.getLocale from a plugin, one at a time and in bursts
//    of 300, against a bare MessageChannel echo with a sandboxed srcdoc frame.
// Fresh context per run, interleaved, medians.
// Run: node bench/runtime/run.mjs [runs]   (in a private network namespace:
// the test harness starts the launcher on its fixed port)
import { createServer } from 'node:http';
import { openHarness, ready } from '../../tests/support/browser.mjs';
import { install } from '../../tests/support/plugins.mjs';
import { heavyPlugin } from '../support/heavy.mjs';

const RUNS = Number(process.argv[2] || 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const text = (value) => new TextEncoder().encode(value);

/** 500 files, about 20 MB, every one used by the page, its styles or its modules. */
const generated = () => heavyPlugin({
  id: 'org.example.heavy', name: 'כבד', modules: 150, sheets: 100, pictures: 248, padding: 4000, pictureBytes: 80 * 1024,
});

/** Serves the files from memory on 127.0.0.1. */
async function serve(files) {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png', json: 'application/json' };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    const body = files.get(path);
    if (!body) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': types[path.split('.').pop()] ?? 'application/octet-stream', 'content-length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function fresh(h, fn) {
  const context = await h.browser.newContext();
  try {
    return await fn(await context.newPage());
  } finally {
    await context.close();
  }
}

const lumoraLaunch = (h, files) => fresh(h, async (page) => {
  await page.goto(h.probeUrl);
  await ready(page);
  const m = await install(page, files);
  return page.evaluate((id) => new Promise((resolve) => {
    const { actions, page: state } = window.lumora;
    const start = performance.now();
    actions.handleAction('launch', id);
    const poll = () => (state.sessions.get(id)?.ready ? resolve(performance.now() - start) : setTimeout(poll, 1));
    poll();
  }), m.id);
});

const plainFrame = (h, base) => fresh(h, async (page) => {
  await page.goto(h.blankUrl);
  return page.evaluate((src) => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    const start = performance.now();
    frame.onload = () => resolve(performance.now() - start);
    frame.src = src;
    document.body.append(frame);
  }), `${base}index.html`);
});

const ROUNDS = 3000;
const BURST = 300;

/** Round trips per second, one at a time and in bursts, measured inside the plugin. */
const pluginTrips = (h) => fresh(h, async (page) => {
  await page.goto(h.probeUrl);
  await ready(page);
  const files = new Map([['index.html', text('<!doctype html><p>echo</p>')],
    ['manifest.json', text(JSON.stringify({ schemaVersion: 1, id: 'org.example.echo', name: 'הד', version: '1.0.0', entrypoint: 'index.html' }))]]);
  const m = await install(page, files);
  await page.evaluate((id) => window.lumora.actions.handleAction('launch', id), m.id);
  await page.waitForFunction((id) => window.lumora.page.sessions.get(id)?.ready, m.id);
  const frame = await (await page.$('#frames iframe')).contentFrame();
  return frame.evaluate(async ([rounds, burst]) => {
    let start = performance.now();
    for (let i = 0; i < rounds; i++) await Kerenta.call('app.getLocale');
    const sequential = rounds / ((performance.now() - start) / 1000);
    start = performance.now();
    for (let i = 0; i < rounds / burst; i++) await Promise.all(Array.from({ length: burst }, () => Kerenta.call('app.getLocale')));
    return { sequential, bursts: rounds / ((performance.now() - start) / 1000) };
  }, [ROUNDS, BURST]);
});

/** The same over a bare channel: the host page echoes what a sandboxed srcdoc frame sends. */
const bareTrips = (h) => fresh(h, async (page) => {
  await page.goto(h.blankUrl);
  await page.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = `<script>
      addEventListener('message', (event) => {
        const port = event.ports[0];
        const waiting = new Map();
        let seq = 0;
        port.onmessage = (e) => { waiting.get(e.data.n)(e.data); waiting.delete(e.data.n); };
        window.call = () => new Promise((resolve) => { const n = ++seq; waiting.set(n, resolve); port.postMessage({ kind: 'call', n, method: 'app.getLocale', payload: {} }); });
      }, { once: true });
    </script>`;
    frame.onload = () => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => channel.port1.postMessage({ kind: 'result', n: event.data.n, result: { success: true, data: { locale: 'he-IL', language: 'he', textDirection: 'rtl' }, error: null } });
      frame.contentWindow.postMessage('port', '*', [channel.port2]);
      resolve();
    };
    document.body.append(frame);
  }));
  const frame = page.frames()[1];
  await frame.waitForFunction(() => window.call);
  return frame.evaluate(async ([rounds, burst]) => {
    let start = performance.now();
    for (let i = 0; i < rounds; i++) await window.call();
    const sequential = rounds / ((performance.now() - start) / 1000);
    start = performance.now();
    for (let i = 0; i < rounds / burst; i++) await Promise.all(Array.from({ length: burst }, () => window.call()));
    return { sequential, bursts: rounds / ((performance.now() - start) / 1000) };
  }, [ROUNDS, BURST]);
});

const h = await openHarness();
const files = generated();
const server = await serve(files);
try {
  const launch = { lumora: [], plain: [] };
  const trips = { lumora: [], bare: [] };
  for (let i = 0; i < RUNS; i++) {
    launch.lumora.push(await lumoraLaunch(h, files));
    launch.plain.push(await plainFrame(h, server.base));
    trips.lumora.push(await pluginTrips(h));
    trips.bare.push(await bareTrips(h));
  }
  const size = [...files.values()].reduce((n, bytes) => n + bytes.length, 0);
  const lumora = median(launch.lumora);
  const plain = median(launch.plain);
  console.log(`click-to-ready, ${files.size} files, ${(size / 1048576).toFixed(1)} MB, medians of ${RUNS}:`);
  console.log(`  lumora ${lumora.toFixed(0)} ms, plain iframe ${plain.toFixed(0)} ms, ratio ${(lumora / plain).toFixed(2)} (target ≤ 1.5)`);
  for (const kind of ['sequential', 'bursts']) {
    const ours = median(trips.lumora.map((t) => t[kind]));
    const bare = median(trips.bare.map((t) => t[kind]));
    console.log(`app.getLocale round trips/s, ${kind}: lumora ${ours.toFixed(0)}, bare channel ${bare.toFixed(0)}, ratio ${(ours / bare).toFixed(2)} (target ≥ 0.3)`);
  }
} finally {
  await server.close();
  await h.close();
}
