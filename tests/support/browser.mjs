// Browser test harness: one Chromium (Debian's) per test run, a fresh context
// per test.
//
// Suite contract. tests/web/browser/all.test.mjs is the only entry; it imports
// every tests/web/browser/*.browser.mjs and calls its default export inside a
// node:test `describe` named after the file:
//
//   export default function suite(h) {
//     h.test('what it shows', async ({ page, context }) => { ... });
//   }
//
// `h` holds:
//   test(name, fn)      a node:test test whose fn gets a new page in a new context;
//                       options { init } runs context.addInitScript(init) first,
//                       { context } are the context's options
//   store               the fake plugin store (tests/support/fake-store.mjs) the
//                       served page's launcher relays to; the store's public host
//                       resolves to it too, for the page from disk
//   targets             [{ name: 'file' | 'served', url }]: the built page opened
//                       from disk and, when the launcher is built, served by its
//                       test build
//   servedMissing       why the served page is left out (no test build), or undefined
//   fileUrl             the built page from disk
//   probeUrl            the same document whose script also exposes the page's
//                       modules as window.lumora ({ page, store, ui, helpers, actions, markup, hooks,
//                       sessions, bridge, bundles, storage, log })
//   loadModule(page, path, name = 'mod')
//                       bundles the module at `path` (relative to the repository)
//                       with esbuild and loads it into `page` (a blank file page
//                       when the page has no document yet), exports on window[name]
//   browser             the shared playwright Browser
// Screenshots and built files go to tests/out/ (ignored).
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { test as nodeTest } from 'node:test';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { render } from '../../web/build.mjs';
import { official } from '../../web/packages/manifest.js';
import { makeCertificates, startFakeStore, storePort } from './fake-store.mjs';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const out = join(root, 'tests', 'out', 'page');

const CHROMIUM_ARGS = [
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic',
  // The store's public host goes to the fake store; no other name leaves the machine.
  `--host-resolver-rules=MAP ${new URL(official).host}:443 127.0.0.1:${storePort}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
];

/** @param {string[]} [extra] further switches, e.g. --host-resolver-rules */
export const launchBrowser = (extra = []) => chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: [...CHROMIUM_ARGS, ...extra],
});

/** Builds the page, and its probe variant, into tests/out/page/. */
async function buildPages() {
  mkdirSync(out, { recursive: true });
  const file = join(out, 'lumora.html');
  writeFileSync(file, await render());
  const entry = join(out, 'probe-entry.js');
  const web = (name) => JSON.stringify(join(root, 'web', name));
  writeFileSync(entry, [
    `import ${web('main.js')};`,
    `import { page } from ${web('foundation/page.js')};`,
    `import * as store from ${web('foundation/store.js')};`,
    `import * as ui from ${web('foundation/ui.js')};`,
    `import * as helpers from ${web('foundation/helpers.js')};`,
    `import * as actions from ${web('foundation/dispatch.js')};`,
    `import * as markup from ${web('foundation/markup.js')};`,
    `import { hooks } from ${web('foundation/hooks.js')};`,
    `import * as sessions from ${web('runtime/sessions.js')};`,
    `import * as bridge from ${web('runtime/bridge.js')};`,
    `import * as bundles from ${web('runtime/bundles.js')};`,
    `import * as storage from ${web('runtime/storage.js')};`,
    `import * as log from ${web('runtime/log.js')};`,
    'window.lumora = { page, store, ui, helpers, actions, markup, hooks, sessions, bridge, bundles, storage, log };',
  ].join('\n'));
  const probe = join(out, 'probe.html');
  writeFileSync(probe, await render({ entry }));
  const blank = join(out, 'blank.html');
  writeFileSync(blank, '<!doctype html><meta charset="utf-8"><title>blank</title>');
  return { fileUrl: pathToFileURL(file).href, probeUrl: pathToFileURL(probe).href, blankUrl: pathToFileURL(blank).href };
}

/** Starts the fake store, and the launcher's test build relaying to it when that is built. */
async function startServed() {
  const store = await startFakeStore({ certificates: makeCertificates({ altName: `IP:127.0.0.1,DNS:${new URL(official).hostname}` }) });
  const { binaries, missingLauncher, startLauncher } = await import(pathToFileURL(join(root, 'tests', 'support', 'launcher.mjs')).href);
  const missing = missingLauncher(binaries.test);
  if (missing) return { store, missing };
  return { store, launcher: await startLauncher({ binary: binaries.test, env: { SSL_CERT_FILE: store.caFile } }) };
}

/** @param {import('playwright-core').Page} page @param {string} path @param {string} [name] */
async function loadInto(blankUrl, page, path, name = 'mod') {
  if (page.url() === 'about:blank') await page.goto(blankUrl);
  const { outputFiles } = await esbuild.build({
    entryPoints: [join(root, path)], bundle: true, format: 'iife', globalName: '__loaded',
    write: false, target: 'chrome120', charset: 'utf8',
  });
  await page.addScriptTag({ content: `${outputFiles[0].text}\nwindow[${JSON.stringify(name)}] = __loaded;` });
}

/**
 * Waits until the page has presented what it last drew: the browser routes input
 * by the last picture it has, so input sent before that can land on what was there.
 * Two animation frames are not enough: they only say that the drawing was handed
 * on, and the picture can come after them. So a dot is drawn, and the wait ends
 * with its element timing, which comes only once the frame with the dot, and so
 * everything drawn before it, has been presented.
 * @param {import('playwright-core').Page} page
 */
export const presented = (page) => page.evaluate(() => new Promise((resolve) => {
  const dot = document.createElement('i');
  const name = `presented-${performance.now()}`;
  dot.setAttribute('elementtiming', name);
  dot.setAttribute('aria-hidden', 'true');
  dot.textContent = '.';
  // Transparent or faded text is not timed; a dot of one pixel is.
  dot.style.cssText = 'position:fixed;top:0;left:0;font-size:1px;pointer-events:none';
  new PerformanceObserver((list, observer) => {
    if (!list.getEntries().some((entry) => /** @type {any} */ (entry).identifier === name)) return;
    observer.disconnect();
    dot.remove();
    resolve(undefined);
  }).observe({ type: 'element' });
  document.documentElement.append(dot);
})).catch(() => {});  // a page between documents has nothing to present

/**
 * Makes `click`, `check` and `uncheck` of the page's frames (the page's own and
 * its locators' go through its main frame), and the mouse's `dblclick` and
 * `down`, wait until the page has presented what it last drew. The browser
 * routes a click by the last picture it has of the page; just after a dialog
 * opens over a plugin's frame, the split grip has moved over one or a frame has
 * just been shown, under load, that picture can still show the old place, and
 * the click then lands beside its target.
 * @param {import('playwright-core').Page} page
 */
function inputOnPresented(page) {
  const afterPresented = (target, names) => {
    for (const name of names) {
      const input = target[name].bind(target);
      target[name] = async (...args) => {
        await presented(page);
        return input(...args);
      };
    }
  };
  afterPresented(page.mainFrame(), ['click', 'check', 'uncheck']);
  afterPresented(page.mouse, ['dblclick', 'down']);
  page.on('frameattached', (frame) => afterPresented(frame, ['click', 'check', 'uncheck']));
}

export async function openHarness() {
  const [browser, urls, { store, launcher, missing }] = await Promise.all([launchBrowser(), buildPages(), startServed()]);
  const targets = [{ name: 'file', url: urls.fileUrl }];
  if (launcher) targets.push({ name: 'served', url: new URL('/', launcher.base).href });

  // A test that hangs fails after five minutes instead of holding up the whole run.
  /** @param {string} name @param {(t: { page: import('playwright-core').Page, context: import('playwright-core').BrowserContext }) => Promise<void>} fn @param {{ init?: Function, context?: object }} [options] */
  const test = (name, fn, options = {}) => nodeTest(name, { timeout: 300_000 }, async () => {
    const context = await browser.newContext(options.context);
    try {
      if (options.init) await context.addInitScript(options.init);
      const page = await context.newPage();
      inputOnPresented(page);
      await fn({ page, context });
    } finally {
      await context.close();
    }
  });

  return {
    browser, test, targets, ...urls, launcher, store, servedMissing: missing,
    loadModule: (page, path, name) => loadInto(urls.blankUrl, page, path, name),
    async close() {
      await browser.close();
      await launcher?.stop();
      await store.stop();
    },
  };
}

/** Waits until the page's start-up has finished. @param {import('playwright-core').Page} page */
export const ready = (page) => page.waitForFunction(() => performance.getEntriesByName('lumora-ready').length > 0);
