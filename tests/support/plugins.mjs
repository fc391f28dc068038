// Test plugins installed the way the page keeps them: a plugin record in
// `meta` and the files in `bundles` of the page's database, written with
// IndexedDB itself, so it works on the served page as on the probe page.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { readMeta, knownGrants } from '../../web/packages/manifest.js';
import { root, ready, presented } from './browser.mjs';

/** A plugin folder under tests/fixtures/plugins as path → bytes. */
export function bundleOf(name) {
  const dir = join(root, 'tests', 'fixtures', 'plugins', name);
  const files = new Map();
  const walk = (at) => {
    for (const entry of readdirSync(at)) {
      const path = join(at, entry);
      if (statSync(path).isDirectory()) walk(path);
      else files.set(relative(dir, path).split(sep).join('/'), new Uint8Array(readFileSync(path)));
    }
  };
  walk(dir);
  return files;
}

/** A plugin's package under another identifier and name, as a second publisher would ship it. */
export function renamed(files, id, name) {
  const copy = new Map(files);
  const manifest = JSON.parse(Buffer.from(files.get('manifest.json')).toString('utf8'));
  copy.set('manifest.json', new TextEncoder().encode(JSON.stringify({ ...manifest, id, name })));
  return copy;
}

/** Writes rows [store, key, value] into the page's database; values cross as structured data. */
export function putRows(page, rows) {
  return page.evaluate((rows) => new Promise((resolve, reject) => {
    const request = indexedDB.open('lumora-local-v1', 1);
    request.onupgradeneeded = () => {
      for (const name of ['meta', 'bundles', 'state', 'prefs']) request.result.createObjectStore(name);
    };
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const tx = db.transaction([...new Set(rows.map(([store]) => store))], 'readwrite');
      const revive = (value) => {
        if (value?.$bytes !== undefined) return Uint8Array.from(atob(value.$bytes), (c) => c.charCodeAt(0));
        if (value?.$map) return new Map(value.$map.map(([k, v]) => [k, revive(v)]));
        if (value && typeof value === 'object' && !Array.isArray(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(v)]));
        return value;
      };
      for (const [store, key, value] of rows) tx.objectStore(store).put(revive(value), key);
      tx.oncomplete = () => {
        db.close();
        resolve();
      };
      tx.onabort = () => reject(tx.error);
    };
  }), rows);
}

/** Bytes and maps in a form page.evaluate can carry; putRows turns them back. */
export const bytesArg = (bytes) => ({ $bytes: Buffer.from(bytes).toString('base64') });
export const mapArg = (map, value = (v) => v) => ({ $map: [...map].map(([k, v]) => [k, value(v)]) });

/** Deletes the page's database and starts the page afresh, as on a new computer. */
export async function emptyPage(page) {
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase('lumora-local-v1');
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  }));
  await page.reload();
  await ready(page);
}

/**
 * Installs a plugin's files with its record (from its manifest) and reloads
 * the page so that start-up reads it. `grants` ticks optional permissions;
 * `edit` changes the record first.
 */
export async function install(page, files, { grants = [], edit = (m) => m } = {}) {
  const record = edit(readMeta(files));
  record.grants = knownGrants(record, grants);
  await putRows(page, [['meta', record.id, record], ['bundles', record.id, mapArg(files, bytesArg)]]);
  await page.reload();
  await ready(page);
  return record;
}

/** Runs a page action the way a click on one of its buttons does. */
export function act(page, action, id) {
  return page.evaluate(([action, id]) => {
    const button = document.createElement('button');
    button.dataset.act = action;
    if (id) button.dataset.id = id;
    document.body.append(button);
    button.click();
    button.remove();
  }, [action, id]);
}

/** Launches a plugin through its action and gives its frame once the plugin has started. */
export async function open(page, m) {
  await act(page, 'launch', m.id);
  const element = await page.waitForSelector(`#frames iframe[title="${m.name}"]`, { state: 'attached' });
  const frame = await element.contentFrame();
  await frame.waitForFunction(() => window.Kerenta?._booted === true);
  // Input into the frame goes by the host's picture, which may still show the view the tab replaced.
  await presented(page);
  return frame;
}

/**
 * Waits until the host has heard the plugin's "ready" (a probe page's session), which
 * comes after the plugin booted: only then does the host tell it of being hidden or shown.
 */
export const heardReady = (page, id) => page.waitForFunction((id) => window.lumora.page.sessions.get(id)?.ready === true, id);

/**
 * Gives a stored plugin `count` private files of `size` bytes of noise under
 * maps/ (no two alike, `seed` picks them) and the key and local pairs, written
 * through the page's own storage functions (window.lumora, as the probe page
 * exposes them). Answers each file's SHA-256 by path.
 */
export const fillState = (page, id, { count, size, seed = 1, kv = [], local = [] }) => page.evaluate(async ({ id, count, size, seed, kv, local }) => {
  const { storage, store } = window.lumora;
  const hex = (digest) => [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  // xorshift32: fast enough for hundreds of megabytes.
  const noise = (start) => {
    const words = new Uint32Array(size / 4);
    let x = start;
    for (let i = 0; i < words.length; i++) {
      x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
      words[i] = x;
    }
    return new Uint8Array(words.buffer);
  };
  const state = { kv: new Map(kv), local: new Map(local), fs: new Map() };
  const hashes = {};
  for (let i = 0; i < count; i++) {
    const path = `maps/חלק ${i}.bin`;
    const bytes = noise(0x9e3779b9 ^ (seed * 64 + i + 1));
    storage.putVirtual(state, path, bytes);
    hashes[path] = hex(await crypto.subtle.digest('SHA-256', bytes));
  }
  await store.write(...storage.stateChanges(id, state));
  return hashes;
}, { id, count, size, seed, kv, local });
