// @ts-check
// Gathers plugins from whatever the user hands the page: package files, a
// folder (a Kerenta installation, one plugin's folder, a folder of packages or
// of backups) or dropped files. Finds the plugin roots, builds each bundle
// under size limits, reads each manifest, and fills one import batch that the
// review shows. Nothing is stored here.
import { $, MB, check, plain } from '../foundation/helpers.js';
import { hooks } from '../foundation/hooks.js';
import { NEW_TAB, html } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { closeModal, guard, loading, modal, option } from '../foundation/ui.js';
import { official } from './manifest.js';
import { FILE_LIMIT, MAX_FILES, PLUGIN_LIMIT, UNREADABLE, issue, newBatch, record } from './batch.js';
import { bounded, safePath, unzip } from './zip.js';
import { restore } from './backup.js';
import { review } from './review.js';

/**
 * A file's content: bytes from an archive, or anything that knows its size and
 * reads its bytes on demand (a browser file, which can also stream them).
 * @typedef {Uint8Array | { size: number, arrayBuffer(): Promise<ArrayBuffer>, stream?(): ReadableStream<Uint8Array> }} Content
 */
/** @typedef {Map<string, Content>} Entries path → content, in the order given */
/** @typedef {import('./batch.js').Bundle} Bundle */
/** @typedef {import('./batch.js').Batch} Batch */

const CALL_LIMIT = 600 * MB;
const MANIFEST = 'manifest.json';
// Asking a browser file for its size is a synchronous round trip to the
// browser (about half a millisecond), which for thousands of small files costs
// more than reading them, and one read waiting for the next leaves the
// browser's file threads idle. So the files of a plugin are read a few dozen
// ahead of the checks, each only up to SMALL_FILE bytes: a small file's bytes
// give its size; a larger one is checked by its size before it is read whole.
const READ_AHEAD = 32;
const SMALL_FILE = 1 * MB;

const DUPLICATE_NAME = 'שם קובץ כפול';
export const TOO_BIG = 'תוסף גדול מדי. נסו לייבא תיקיות בנפרד';
const NO_PLUGIN = 'לא נמצא תוסף. בחר את תיקיית installed או ארכיון תוסף';
const NO_MANIFEST = 'חסר manifest.json';
const WAITING = 'בדיקת קבצים והרשאות';
const WHOLE_IMPORT = 'ייבוא';
const FOLDER_SOURCE = 'תיקיית התוספים';

// Folders that never hold a plugin root (any letter case).
const NOT_ROOTS = new Set(['__macosx', '.git', 'node_modules', '.dart_tool', '.staging']);
// Folders left out of a bundle (letter case as written).
const LEFT_OUT = /(?:^|\/)(?:\.git|node_modules|__MACOSX)\//;
const PACKAGE = /\.krnplugin$/i;
const BACKUP_FILE = /\.(?:json|lumora)$/i;
const KERENTA_BACKUP = /^kerenta_backup.*\.json$/i;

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
 * The files under `root`, keyed relative to it, checked in input order as if
 * read one after another: each passes the size limits before it is taken, and
 * no file is read whole before its size passed them, so a large unrelated file
 * costs nothing and an oversized one at most its first SMALL_FILE bytes.
 * @param {Entries} entries @param {string} root @param {{ total: number }} call
 */
async function bundleOf(entries, root, call) {
  const { files, failure } = namesOf(entries, root);
  const early = readAhead(files.slice(0, MAX_FILES).map(([, content]) => content));
  /** @type {Bundle} */
  const bundle = new Map();
  let total = 0;
  for (const [index, [inner, content]] of files.entries()) {
    const bytes = await early(index);
    const size = bytes ? bytes.length : sizeOf(content);
    total += size;
    call.total += size;
    check(total <= PLUGIN_LIMIT && size <= FILE_LIMIT && call.total <= CALL_LIMIT && bundle.size < MAX_FILES, TOO_BIG);
    bundle.set(inner, bytes ?? await bytesOf(content));
  }
  if (failure) throw failure;
  return bundle;
}

/**
 * The files under `root` by their path relative to it, in input order, up to
 * the first one whose name fails (that failure comes after the files before it).
 * @param {Entries} entries @param {string} root
 * @returns {{ files: [string, Content][], failure?: unknown }}
 */
function namesOf(entries, root) {
  /** @type {[string, Content][]} */
  const files = [];
  const keys = new Set();
  for (const [path, content] of entries) {
    if (!path.startsWith(root) || LEFT_OUT.test(path)) continue;
    try {
      const inner = safePath(path.slice(root.length));
      const key = inner.normalize('NFC').toLowerCase();
      check(!keys.has(key), DUPLICATE_NAME);
      keys.add(key);
      files.push([inner, content]);
    } catch (failure) {
      return { files, failure };
    }
  }
  return { files };
}

/**
 * Reads `contents` up to READ_AHEAD ahead of the one asked for, each as far as
 * `small` does; gives each read once.
 * @param {Content[]} contents @returns {(index: number) => Promise<Uint8Array | undefined>}
 */
function readAhead(contents) {
  /** @type {(Promise<Uint8Array | undefined> | undefined)[]} */
  const reads = [];
  return (index) => {
    for (let next = reads.length; next < Math.min(contents.length, index + READ_AHEAD); next++) reads.push(small(contents[next]));
    const read = reads[index];
    reads[index] = undefined;
    return read ?? Promise.resolve(undefined);
  };
}

/**
 * The bytes of a content of at most SMALL_FILE bytes, read without asking its
 * size; undefined for a larger one, one that cannot stream, or a failed read,
 * which the size check and the whole read then decide.
 * @param {Content} content @returns {Promise<Uint8Array | undefined>}
 */
async function small(content) {
  if (content instanceof Uint8Array) return content;
  if (!content.stream) return undefined;
  try {
    return await bounded(content.stream(), SMALL_FILE);
  } catch {
    return undefined;
  }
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
 * From the folder input: a plugin folder, an installation, a folder of
 * packages, or, when none holds a plugin, the newest Kerenta backup in it.
 * @param {File[]} files @param {Batch} batch
 */
async function fromFolder(files, batch) {
  /** @type {Entries} */
  const entries = new Map(files.map((file) => [file.webkitRelativePath || file.name, file]));
  const backups = files.filter((file) => KERENTA_BACKUP.test(file.name)).sort((a, b) => b.lastModified - a.lastModified);
  if (backups.length && !sources(entries).length) {
    batch.source = plain(backups[0].name);
    await restore(backups[0], batch, entries);
  } else await collect(entries, batch, FOLDER_SOURCE);
}

/**
 * From the file input or a drop: each file alone, a backup or a package.
 * @param {File[]} files @param {Batch} batch
 */
async function fromFiles(files, batch) {
  for (const file of files) {
    try {
      if (BACKUP_FILE.test(file.name)) await restore(file, batch);
      else await collect(await unzip(file), batch, file.name);
    } catch (error) {
      issue(batch, file.name, unreadable(error));
    }
  }
}

/**
 * Imports chosen or dropped files and opens the review, also for an empty
 * batch.
 * @param {File[]} files @param {boolean} [dir] whether they came from the folder input
 */
export async function importFiles(files, dir = false) {
  if (files.length) await runImport((batch) => (dir ? fromFolder(files, batch) : fromFiles(files, batch)), dir ? 'chooseDir' : 'choose');
}

/**
 * Runs one import under the waiting dialog and opens the review of what it
 * found, also of an empty batch. One import at a time: nothing happens while
 * another long operation runs. A failure that escapes `fill` is one error line.
 * @param {(batch: Batch) => Promise<void>} fill
 * @param {Batch['again']} again the picker that chose, offered again when nothing can be installed
 */
export async function runImport(fill, again) {
  if (page.busy) return;
  page.busy = true;
  /** @type {Batch} */
  const batch = { ...newBatch(), again };
  loading(WAITING);
  try {
    await fill(batch);
  } catch (error) {
    issue(batch, WHOLE_IMPORT, error);
  } finally {
    page.busy = false;
    closeModal();
  }
  review(batch);
}

/** @param {string} selector */
function openPicker(selector) {
  closeModal();
  const input = /** @type {HTMLInputElement} */ ($(selector));
  // Cleared first, so choosing the same file again still counts as a change.
  input.value = '';
  input.click();
}

export const choose = () => openPicker('#files');
export const chooseDir = () => openPicker('#folder');

/** Beyond files, the install dialog offers the store while it is connected, a folder in author mode, and the packages the page carries. */
export function installPage() {
  modal('התקנת תוסף', html`
    ${page.shopReady ? option('shop', 'shop', 'חנות התוספים', 'חיפוש והתקנה ישירה מחנות קרנטה') : ''}
    ${option('choose', 'upload', 'בחירה מהמחשב', 'קובצי \u200e.krnplugin או ZIP, אחד או יותר')}
    ${option('import', 'folder', 'ייבוא מקרנטה', 'כל התוספים המותקנים, תיקיית תוסף או גיבוי')}
    ${hooks.developOffer()}
    <h3 class="among">כלולים בלומורה</h3>
    ${hooks.carriedOffers()}
    <p class="muted">אפשר גם לגרור קבצים אל מסך הבית. ההתקנה מתבצעת בדפדפן הזה.</p>
    <p><a href="${official}" ${NEW_TAB}>לחנות התוספים של קרנטה</a></p>`);
}

export function importPage() {
  modal('ייבוא מקרנטה', html`
    <p>ב־Windows אפשר לבחור את כל התוספים בפעם אחת. העתק את הנתיב הבא לשורת הכתובת בחלון בחירת התיקייה.</p>
    <code class="path" dir="ltr">%APPDATA%\\kerenta\\plugins\\installed</code>
    ${option('chooseDir', 'folder', 'בחירת תיקיית התוספים', 'לומורה תחפש בכל תיקיות המשנה את קובצי התוספים.')}
    <p class="muted">בגרסה ניידת חפש ליד התוכנה את <bdi dir="ltr">kerenta_data\\plugins\\installed</bdi>. הייבוא מעתיק את קובצי התוספים בלבד. תיקיית המקור נשארת ללא שינוי.</p>
    ${option('choose', 'backup', 'בחירת קובץ גיבוי', 'גיבוי JSON של קרנטה עם קבצים מוטמעים או של לומורה')}
    ${option('chooseDir', 'folder', 'בחירת תיקיית גיבויים', 'לגיבוי עם תיקיית store. ייבחר קובץ הגיבוי האחרון לפי זמן השינוי.')}
    <p class="tip">אם הדפדפן מציג הודעת העלאת קבצים, הבחירה מוסרת אותם לקריאה מקומית בלומורה. נתונים פרטיים מגיבוי ייובאו רק בסימון מפורש.</p>`);
}

const DROP_LINGER = 250;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let dropTime;

/** @param {DragEvent} event */
const carriesFiles = (event) => Boolean(event.dataTransfer?.types.includes('Files'));

/** Dropped files are taken only on the home view with no dialog open. */
const dropAllowed = () => !page.current && !(/** @type {HTMLDialogElement} */ ($('#modal')).open);

/** @param {boolean} shown */
function showLayer(shown) {
  /** @type {HTMLElement} */ ($('#droplayer')).hidden = !shown;
}

/** @param {DragEvent} event */
export function dragOver(event) {
  if (!carriesFiles(event)) return;
  // Accepted always, so a file dropped elsewhere never opens as a page.
  event.preventDefault();
  if (!dropAllowed()) return;
  showLayer(true);
  clearTimeout(dropTime);
  dropTime = setTimeout(() => showLayer(false), DROP_LINGER);
}

/** @param {DragEvent} event */
export function drop(event) {
  event.preventDefault();
  clearTimeout(dropTime);
  showLayer(false);
  const files = [...(event.dataTransfer?.files ?? [])];
  if (dropAllowed()) return importFiles(files);
}

/** The file inputs hand their files to the importer. */
export function bindFiles() {
  for (const [selector, dir] of /** @type {const} */ ([['#files', false], ['#folder', true]])) {
    const input = /** @type {HTMLInputElement} */ ($(selector));
    input.addEventListener('change', guard(() => importFiles([...(input.files ?? [])], dir)));
  }
}

/** The drop layer and dropped files. */
export function bindDrop() {
  window.addEventListener('dragover', dragOver);
  window.addEventListener('drop', guard(drop));
}
