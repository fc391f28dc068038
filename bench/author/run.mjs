// Author mode: from a file's change in a plugin's folder to the restarted
// plugin's first paint, for a generated 500-file, 20 MB plugin run from a
// folder of the origin's private file system (the page is served from a
// loopback server, since that file system needs an http origin). Against a
// bare page that hears of the same change, re-reads the same folder whole and
// reloads a plain frame of the same files served from memory. Both plugins
// tell their first paint after load from the next animation frame. Fresh
// context per run, interleaved, medians. Target: at most 1.5 × the bare page
// and under 400 ms.
// Run: node bench/author/run.mjs [runs]
import { createReadStream, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { ready, root } from '../../tests/support/browser.mjs';
import { render } from '../../web/build.mjs';
import { heavyPlugin } from '../support/heavy.mjs';
import { benchOut } from '../support/page.mjs';

const RUNS = Number(process.argv[2] || 7);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const text = (value) => new TextEncoder().encode(value);
const ID = 'org.example.heavy';

// Tells the first paint after load: to the host through the bridge, or to the bare page.
const paint = (edition) => text(`const EDITION = ${JSON.stringify(edition)};
const told = () => requestAnimationFrame(() => (window.Kerenta ? Kerenta.call('ui.setTabInfo', { title: EDITION }) : parent.postMessage(EDITION, '*')));
if (document.readyState === 'complete') told(); else addEventListener('load', told, { once: true });
`);

function plugin() {
  const files = heavyPlugin({ id: ID, name: 'כבד', modules: 150, sheets: 100, pictures: 247, padding: 4000, pictureBytes: 80 * 1024 });
  const index = new TextDecoder().decode(files.get('index.html')).replace('</head>', '<script type="module" src="js/paint.js"></script></head>');
  files.set('index.html', text(index));
  files.set('js/paint.js', paint('e0'));
  return files;
}

/** The probe page, a blank page and the plugin's files (under /plain/) from one loopback origin. */
async function serve(files) {
  mkdirSync(benchOut, { recursive: true });
  const probe = join(benchOut, 'author-probe.html');
  const entry = join(benchOut, 'author-entry.js');
  const web = (name) => JSON.stringify(join(root, 'web', name));
  writeFileSync(entry, `import ${web('main.js')};\nimport { page } from ${web('foundation/page.js')};\nimport * as actions from ${web('foundation/dispatch.js')};\nwindow.lumora = { page, actions };\n`);
  writeFileSync(probe, await render({ entry }));
  const types = { html: 'text/html; charset=utf-8', js: 'text/javascript', css: 'text/css', png: 'image/png', json: 'application/json' };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const headers = { 'cache-control': 'no-store' };
    if (path === '/probe.html') {
      response.writeHead(200, { ...headers, 'content-type': types.html });
      return createReadStream(probe).pipe(response);
    }
    if (path === '/bare.html') return response.writeHead(200, { ...headers, 'content-type': types.html }).end('<!doctype html><title>bare</title>');
    const body = path.startsWith('/plain/') && files.get(path.slice('/plain/'.length));
    if (!body) return response.writeHead(404).end();
    response.writeHead(200, { ...headers, 'content-type': types[path.split('.').pop()] ?? 'application/octet-stream', 'content-length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** Copies the served files into the folder `heavy` of the page's private file system. */
const fillFolder = (page, paths) => page.evaluate(async (paths) => {
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('heavy', { create: true });
  await Promise.all(paths.map(async (path) => {
    const parts = path.split('/');
    let dir = root;
    for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
    const bytes = await (await fetch(`/plain/${path}`)).arrayBuffer();
    const writable = await (await dir.getFileHandle(parts.at(-1), { create: true })).createWritable();
    await writable.write(bytes);
    await writable.close();
  }));
}, paths);

/** Gives the page `editPaint`(source): writes the new paint.js and gives the time at which the file has changed. */
const defineEdit = (page) => page.evaluate(() => {
  window.editPaint = async (source) => {
    const js = await (await (await navigator.storage.getDirectory()).getDirectoryHandle('heavy')).getDirectoryHandle('js');
    const writable = await (await js.getFileHandle('paint.js')).createWritable();
    await writable.write(source);
    await writable.close();
    return performance.now();
  };
});

async function fresh(browser, fn) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    return await fn(await context.newPage());
  } finally {
    await context.close();
  }
}

const lumora = (browser, base, files, edition) => fresh(browser, async (page) => {
  await page.goto(`${base}/probe.html`);
  await ready(page);
  files.set('js/paint.js', paint('e0'));
  await fillFolder(page, [...files.keys()]);
  await page.evaluate(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('heavy');
    window.lumora.page.author = true;
    window.lumora.actions.handleAction('develop', '');
  });
  await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'אישור התקנה');
  await page.click('#ok');
  await page.waitForSelector(`#cards .card[data-id="${ID}"]`);
  await page.evaluate((id) => window.lumora.actions.handleAction('launch', id), ID);
  await page.waitForFunction((id) => window.lumora.page.sessions.get(id)?.title === 'e0', ID);
  await defineEdit(page);
  const source = new TextDecoder().decode(paint(edition));
  return page.evaluate(async ([source, edition, id]) => {
    const painted = new Promise((resolve) => {
      const poll = () => (window.lumora.page.sessions.get(id)?.title === edition ? resolve(performance.now()) : setTimeout(poll, 1));
      poll();
    });
    const changed = await window.editPaint(source);
    return (await painted) - changed;
  }, [source, edition, ID]);
});

const bare = (browser, base, files, edition) => fresh(browser, async (page) => {
  await page.goto(`${base}/bare.html`);
  files.set('js/paint.js', paint('e0'));
  await fillFolder(page, [...files.keys()]);
  await page.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.style.cssText = 'width:100%;height:800px;border:0';
    addEventListener('message', function first(event) {
      if (event.data !== 'e0') return;
      removeEventListener('message', first);
      resolve();
    });
    frame.src = '/plain/index.html';
    document.body.append(frame);
    window.frame = frame;
  }));
  files.set('js/paint.js', paint(edition));
  await defineEdit(page);
  const source = new TextDecoder().decode(paint(edition));
  return page.evaluate(async ([source, edition]) => {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('heavy');
    /** The whole folder read again, every file's bytes, all files of a folder at once. */
    const reread = async (dir) => {
      const children = [];
      for await (const child of dir.values()) children.push(child);
      await Promise.all(children.map(async (child) => (child.kind === 'directory' ? reread(child) : (await child.getFile()).arrayBuffer())));
    };
    const painted = new Promise((resolve) => {
      addEventListener('message', (event) => { if (event.data === edition) resolve(performance.now()); });
    });
    const observer = new FileSystemObserver(async () => {
      observer.disconnect();
      await reread(root);
      window.frame.src = `/plain/index.html?${edition}`;
    });
    await observer.observe(root, { recursive: true });
    const changed = await window.editPaint(source);
    return (await painted) - changed;
  }, [source, edition]);
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu-vsync', '--disable-frame-rate-limit'],
});
const files = plugin();
const size = [...files.values()].reduce((n, bytes) => n + bytes.length, 0);
const server = await serve(files);
try {
  const times = { lumora: [], bare: [] };
  for (let run = 1; run <= RUNS; run++) {
    times.lumora.push(await lumora(browser, server.base, files, `e${run}`));
    times.bare.push(await bare(browser, server.base, files, `e${run}`));
  }
  const [l, b] = [median(times.lumora), median(times.bare)];
  console.log(`plugin: ${files.size} files, ${(size / 1048576).toFixed(1)} MB; ${RUNS} runs`);
  console.log(`change to first paint: lumora ${l.toFixed(0)} ms, bare page ${b.toFixed(0)} ms, ratio ${(l / b).toFixed(2)} (target ≤ 1.5 and < 400 ms)`);
  console.log(`lumora runs: ${times.lumora.map((t) => t.toFixed(0)).join(' ')}; bare runs: ${times.bare.map((t) => t.toFixed(0)).join(' ')}`);
} finally {
  await browser.close();
  await server.close();
}
