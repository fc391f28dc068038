// @ts-check
// Gathers plugins from whatever the user hands the page: package files, a
// folder (a Kerenta installation, one plugin's folder, a folder of packages or
// of backups) or dropped files. Finds the plugin roots, builds each bundle
// under size limits, reads each manifest, and fills one import batch that the
// review shows. Nothing is stored here.
import { MB, check, plain } from '../foundation/helpers.js';
import { readMeta } from './manifest.js';
import { safePath, unzip } from './zip.js';

/**
 * A file's content: bytes from an archive, or anything that knows its size and
 * reads its bytes on demand (a browser file).
 * @typedef {Uint8Array | { size: number, arrayBuffer(): Promise<ArrayBuffer> }} Content
 */
/** @typedef {Map<string, Content>} Entries path → content, in the order given */
/** @typedef {Map<string, Uint8Array>} Bundle */
/**
 * @typedef {{ m: any, files?: Bundle, state: any, builtin: boolean }} Item
 * @typedef {{ items: Item[], errors: string[], layouts?: any, source?: string, receipt?: string }} Batch
 */

const FILE_LIMIT = 100 * MB;
const PLUGIN_LIMIT = 200 * MB;
const CALL_LIMIT = 600 * MB;
const MAX_FILES = 12000;
const MANIFEST = 'manifest.json';

const BAD_PATH = 'נתיב קובץ לא תקין';
const DUPLICATE = 'שם קובץ כפול';
const TOO_BIG = 'תוסף גדול מדי. נסו לייבא תיקיות בנפרד';
const NO_PLUGIN = 'לא נמצא תוסף. בחר את תיקיית installed או ארכיון תוסף';
const NO_MANIFEST = 'חסר manifest.json';
const OTHER_ID = 'מזהה התוסף שונה מהמזהה בגיבוי';
const SAME_ID = 'מזהה כפול בבחירה. נלקח העותק הראשון של ';
const UNREADABLE = 'לא ניתן לקרוא את הקובץ';

// Folders that never hold a plugin root (any letter case).
const NOT_ROOTS = new Set(['__macosx', '.git', 'node_modules', '.dart_tool', '.staging']);
// Folders left out of a bundle (letter case as written).
const LEFT_OUT = /(?:^|\/)(?:\.git|node_modules|__MACOSX)\//;
const PACKAGE = /\.krnplugin$/i;

/** @returns {Batch} */
export const newBatch = () => ({ items: [], errors: [] });

/**
 * The plugin roots of `entries`: path prefixes ending in "/", or "" for a
 * manifest at the top. Nested roots belong to the outer one.
 * @param {Entries} entries @returns {string[]}
 */
export function sources(entries) {
  const paths = [...entries.keys()].filter((path) => !path.split('/').some((part) => NOT_ROOTS.has(part.toLowerCase())));
  const manifests = paths.filter((path) => path.split('/').at(-1) === MANIFEST);
  const installed = manifests.filter(installedLayout);
  let candidates = installed.length ? installed : manifests;
  if (!installed.length && candidates.some(live)) candidates = candidates.filter(live);
  // Array.prototype.sort is stable, so equal lengths keep their input order.
  const roots = candidates.map((path) => path.slice(0, -MANIFEST.length)).sort((a, b) => a.length - b.length);
  /** @type {string[]} */
  const kept = [];
  for (const root of roots) if (!kept.some((outer) => root.startsWith(outer))) kept.push(root);
  return kept;
}

/** …/installed/<plugin>/current/manifest.json, a Kerenta installation. @param {string} path */
function installedLayout(path) {
  const parts = path.split('/');
  return parts.length >= 4 && parts.at(-4) === 'installed' && parts.at(-2) === 'current';
}

/** One plugin's Kerenta folder, whose current subfolder is the live version. @param {string} path */
const live = (path) => path.split('/').at(-2) === 'current';

/** @param {Content} content */
const sizeOf = (content) => (content instanceof Uint8Array ? content.length : content.size);

/** @param {Content} content @returns {Promise<Uint8Array>} */
async function bytesOf(content) {
  if (content instanceof Uint8Array) return content;
  try {
    return new Uint8Array(await content.arrayBuffer());
  } catch (error) {
    throw unreadable(error);
  }
}

/**
 * The browser's read failures (a dropped folder, a file gone since it was
 * chosen) carry English texts; the user gets the page's own line instead.
 * @param {any} error
 */
const unreadable = (error) => (error instanceof DOMException ? new Error(UNREADABLE) : error);

/**
 * Finds the plugins in `entries` and adds an item or an error line for each to
 * `batch`. `source` names a root that has no path of its own. Raises only when
 * there is neither a plugin root nor a package file.
 * @param {Entries} entries @param {Batch} batch @param {string} source
 */
export async function collect(entries, batch, source) {
  const roots = sources(entries);
  if (!roots.length) return collectPackages(entries, batch);
  const call = { total: 0 };
  for (const root of roots) {
    try {
      record(batch, await bundleOf(entries, root, call));
    } catch (error) {
      issue(batch, root || source, error);
    }
  }
}

/**
 * The files under `root`, keyed relative to it. Sizes are checked before any
 * bytes are read, so large unrelated files cost nothing.
 * @param {Entries} entries @param {string} root @param {{ total: number }} call
 */
async function bundleOf(entries, root, call) {
  /** @type {Bundle} */
  const bundle = new Map();
  const keys = new Set();
  let total = 0;
  for (const [path, content] of entries) {
    if (!path.startsWith(root) || LEFT_OUT.test(path)) continue;
    const inner = safePath(path.slice(root.length));
    const key = inner.normalize('NFC').toLowerCase();
    check(!keys.has(key), DUPLICATE);
    keys.add(key);
    const size = sizeOf(content);
    total += size;
    call.total += size;
    check(total <= PLUGIN_LIMIT && size <= FILE_LIMIT && call.total <= CALL_LIMIT && bundle.size < MAX_FILES, TOO_BIG);
    bundle.set(inner, await bytesOf(content));
  }
  return bundle;
}

/**
 * Without a plugin root: each package file one level down, each alone.
 * @param {Entries} entries @param {Batch} batch
 */
async function collectPackages(entries, batch) {
  const packages = [...entries].filter(([path]) => PACKAGE.test(path));
  check(packages.length, NO_PLUGIN);
  for (const [path, content] of packages) {
    try {
      const inner = await unzip(/** @type {Blob | Uint8Array} */ (content));
      check(sources(inner).length, NO_MANIFEST);
      await collect(inner, batch, path);
    } catch (error) {
      issue(batch, path, unreadable(error));
    }
  }
}

/**
 * Reads the bundle's manifest and adds the plugin to the batch. `matchId` is
 * the identifier a backup row expects; `rest` is that row, whose favourite
 * and disabled marks come over when exactly true.
 * @param {Batch} batch @param {Bundle} files @param {any} [state] @param {string} [matchId] @param {any} [rest]
 */
export function record(batch, files, state = null, matchId = undefined, rest = {}) {
  const m = readMeta(files);
  check(matchId == null || matchId === m.id, OTHER_ID);
  check(!batch.items.some((item) => item.m.id === m.id), SAME_ID + m.name);
  m.fav = rest?.fav === true;
  m.disabled = rest?.disabled === true;
  batch.items.push({ m, files, state, builtin: false });
}

/**
 * Adds one error line: the item's name, an em dash and what went wrong.
 * @param {Batch} batch @param {string} name @param {any} error
 */
export function issue(batch, name, error) {
  const message = plain(error?.message, 200) || UNREADABLE;
  batch.errors.push(`${plain(name, 120)} — ${message}`);
}
