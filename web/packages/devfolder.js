// @ts-check
// Author mode: a plugin run from a folder on the user's disk. The folder is
// read like a folder import and reviewed like any install; its record keeps
// the folder's handle. While the plugin's tab is open, a change in the folder
// stores the new copy and restarts the session where it stood; new permissions
// or targets go through the review first, and a copy that no longer passes
// leaves the last good one stored and shows its error in the tab.
import { check } from '../foundation/helpers.js';
import { html } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { write } from '../foundation/store.js';
import { hooks } from '../foundation/hooks.js';
import { closeModal, option, toast } from '../foundation/ui.js';
import { theme, warning } from '../runtime/bridge.js';
import { placeOf, reopen, showInstead, stop, visibleSession } from '../runtime/sessions.js';
import { TOO_BIG, collect, runImport, sources } from './importer.js';
import { FILE_LIMIT, MAX_FILES, PLUGIN_LIMIT, issue, newBatch } from './batch.js';
import { installChanges, review } from './review.js';
import { developing, sameRequests } from './manifest.js';

// The check of sizes and modification times where the browser cannot report
// changes, and the pace at which reported changes are taken up.
const POLL_MS = 1000;
const SETTLE_MS = 10;
// Folders a folder import leaves out of every bundle; they are not walked.
const LEFT_OUT = new Set(['.git', 'node_modules', '__MACOSX']);
// A folder of more files than an import takes is not walked on: its check
// would cost more than the plugin it could hold.
const MAX_WALK = MAX_FILES + 1;

const ONE_PLUGIN = 'יש לבחור תיקייה של תוסף אחד';
const NO_MANIFEST = 'חסר manifest.json';
const OTHER_PLUGIN = 'התיקייה מכילה כעת תוסף אחר. יש לפתוח אותה מחדש';
const UNREADABLE = 'לא ניתן לקרוא את התיקייה';
const NOT_STORED = 'שמירת העותק החדש נכשלה. העותק הקודם נשאר שמור';

/**
 * @typedef {{ handle: any, root: string, stamp: string }} Folder the record's `folder`: the
 * directory handle, the plugin root inside it (from the folder's own name on) and the stamp of the stored copy
 * @typedef {{ stamp: string, due: boolean, observer?: any }} Watch
 */

/** @type {Map<string, Watch>} plugin id → the watch of its open session's folder */
const watched = new Map();
/** @type {ReturnType<typeof setInterval> | undefined} */
let ticker;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let soon;
let checking = false;
let again = false;

/** The install dialog's offer while author mode is on and the browser can pick folders. */
export const developOffer = () => (page.author && 'showDirectoryPicker' in window
  ? option('develop', 'folder', 'פיתוח תוסף מתיקייה', 'הפעלה מהתיקייה עצמה וטעינה מחדש בכל שינוי בקבצים')
  : '');

/** The action `develop`: a folder picked for reading only, then imported. */
export async function develop() {
  closeModal();
  let handle;
  try {
    handle = await /** @type {any} */ (window).showDirectoryPicker({ id: 'lumora-author', mode: 'read' });
  } catch (error) {
    // Closing the picker is no failure.
    if (error instanceof DOMException && error.name === 'AbortError') return;
    throw error;
  }
  await developFolder(handle);
}

/**
 * Reads a picked folder as a folder import of one plugin and opens the review;
 * the item keeps the folder for its record.
 * @param {any} handle a directory handle
 */
function developFolder(handle) {
  return runImport(async (batch) => {
    const entries = await readFolder(handle, `${handle.name}/`);
    const roots = sources(entries);
    check(roots.length === 1, roots.length ? ONE_PLUGIN : NO_MANIFEST);
    const own = under(entries, roots[0]);
    await collect(own, batch, handle.name);
    const stamp = await stampOf(own);
    for (const item of batch.items) item.m.folder = { handle, root: roots[0], stamp };
    startWatching();
  }, 'develop');
}

/** @param {Map<string, File>} entries @param {string} root */
const under = (entries, root) => new Map([...entries].filter(([path]) => path.startsWith(root)));

/**
 * The files of a folder under `root` (which begins with the folder's own
 * name) as import entries, keyed as the folder input keys them, in name order.
 * @param {any} handle @param {string} root @returns {Promise<Map<string, File>>}
 */
async function readFolder(handle, root) {
  let dir = handle;
  for (const name of root.split('/').slice(1, -1)) dir = await dir.getDirectoryHandle(name);
  /** @type {Map<string, File>} */
  const entries = new Map();
  await walk(dir, root, entries);
  return entries;
}

/** @param {any} dir @param {string} prefix @param {Map<string, File>} entries */
async function walk(dir, prefix, entries) {
  /** @type {[string, any][]} */
  const children = [];
  for await (const child of dir.values()) children.push([child.name, child]);
  children.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const files = children.filter(([, child]) => child.kind === 'file');
  check(entries.size + files.length <= MAX_WALK, TOO_BIG);
  // The browser answers each file on its own; asking for all at once keeps it busy.
  const read = await Promise.all(files.map(([, child]) => child.getFile()));
  files.forEach(([name], i) => entries.set(prefix + name, read[i]));
  for (const [name, child] of children) {
    if (child.kind === 'directory' && !LEFT_OUT.has(name)) await walk(child, `${prefix}${name}/`, entries);
  }
}

/**
 * The files' bytes, all read at once, when their sizes (known from the check)
 * keep to an import's limits; else the files themselves, for the import to
 * refuse without reading them whole.
 * @param {Map<string, File>} entries @returns {Promise<Map<string, File | Uint8Array>>}
 */
async function inMemory(entries) {
  const files = [...entries.values()];
  const total = files.reduce((sum, file) => sum + file.size, 0);
  if (files.length > MAX_FILES || total > PLUGIN_LIMIT || files.some((file) => file.size > FILE_LIMIT)) return entries;
  const bytes = await Promise.all(files.map(async (file) => new Uint8Array(await file.arrayBuffer())));
  return new Map([...entries.keys()].map((path, i) => [path, bytes[i]]));
}

/** What the change check compares: every path with its size and modification time, hashed. @param {Map<string, File>} entries */
async function stampOf(entries) {
  const text = [...entries].map(([path, file]) => `${path}\u0000${file.size}\u0000${file.lastModified}`).join('\n');
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** Whether the page may read a plugin's folder now; the answer is kept for its card. @param {any} m */
async function access(m) {
  let state = /** @type {PermissionState} */ ('denied');
  try {
    state = await m.folder.handle.queryPermission({ mode: 'read' });
  } catch {
    // A handle whose folder is gone answers nothing.
  }
  if (page.folderAccess.get(m.id) !== state) {
    page.folderAccess.set(m.id, state);
    hooks.renderCards();
  }
  return state === 'granted';
}

/** At start-up: what the browser allows for each plugin's folder, and the watch when one runs from a folder. */
export async function startAuthor() {
  const records = [...page.plugins.values()].filter(developing);
  await Promise.all(records.map(access));
  if (records.length) startWatching();
}

/**
 * The action `folderAccess`: asks the browser again for a plugin's folder,
 * inside the user's click, as it requires.
 * @param {string} id
 */
export async function askAccess(id) {
  const m = page.plugins.get(id);
  if (!m || !developing(m)) return;
  const state = await m.folder.handle.requestPermission({ mode: 'read' });
  page.folderAccess.set(id, state);
  hooks.renderCards();
  if (state === 'granted') {
    toast('הגישה לתיקייה אושרה');
    // A watch begun without access could not listen; the next one can.
    forget(id);
    checkSoon();
  } else toast('הדפדפן לא אישר את הגישה לתיקייה');
}

function startWatching() {
  ticker ??= setInterval(tick, POLL_MS);
}

/**
 * A plugin in development is watched from the moment its session opens, so
 * the browser's reports start at once and a change made while its tab was
 * closed is taken up now.
 * @param {string} id
 */
export function watchOpened(id) {
  const m = page.plugins.get(id);
  if (!m || !developing(m) || watched.has(id)) return;
  startWatching();
  due(id);
}

/** Takes up a reported change soon, after the writes that come with it. @param {string} id */
function due(id) {
  const watch = watched.get(id);
  if (watch) watch.due = true;
  checkSoon();
}

function checkSoon() {
  clearTimeout(soon);
  soon = setTimeout(tick, SETTLE_MS);
}

/**
 * One round: every open session of a plugin in development that the user can
 * see gets its folder checked (with an observer, only after it reported a
 * change). Nothing is checked while the page is hidden, busy or in a dialog.
 */
async function tick() {
  if (document.hidden) return;
  // A change reported during a round is taken up right after it.
  if (checking) {
    again = true;
    return;
  }
  checking = true;
  again = false;
  try {
    for (const id of watched.keys()) if (!page.sessions.has(id)) forget(id);
    for (const [id, session] of [...page.sessions]) {
      if (page.sessions.get(id) !== session || !developing(session.m) || !visibleSession(id) || page.busy || dialogOpen()) continue;
      const watch = watched.get(id) ?? await watchFor(session.m);
      if (watch.observer && !watch.due) continue;
      await checkFolder(id, watch);
    }
  } finally {
    checking = false;
  }
  if (again) checkSoon();
}

const dialogOpen = () => Boolean(/** @type {HTMLDialogElement | null} */ (document.querySelector('#modal'))?.open);

/** @param {string} id */
function forget(id) {
  watched.get(id)?.observer?.disconnect();
  watched.delete(id);
}

/**
 * A new watch starts from the stored copy's stamp, so a change made while the
 * tab was closed is taken up at once. It listens where the browser can report.
 * @param {any} m @returns {Promise<Watch>}
 */
async function watchFor(m) {
  /** @type {Watch} */
  const watch = { stamp: m.folder.stamp, due: true };
  watched.set(m.id, watch);
  const Observer = /** @type {any} */ (globalThis).FileSystemObserver;
  if (Observer) {
    try {
      const observer = new Observer(() => due(m.id));
      await observer.observe(m.folder.handle, { recursive: true });
      watch.observer = observer;
    } catch {
      // Without a report the sizes and times are checked every second.
    }
  }
  return watch;
}

/** @param {string} id @param {Watch} watch */
async function checkFolder(id, watch) {
  const m = page.plugins.get(id);
  watch.due = false;
  if (!m || !developing(m) || !(await access(m))) return;
  let entries;
  try {
    entries = await readFolder(m.folder.handle, m.folder.root);
  } catch (error) {
    // Shown once until the folder can be read again.
    if (watch.stamp === UNREADABLE) return;
    watch.stamp = UNREADABLE;
    return broken(id, error instanceof DOMException ? UNREADABLE : String(/** @type {any} */ (error)?.message || UNREADABLE));
  }
  const stamp = await stampOf(entries);
  if (stamp === watch.stamp) return;
  watch.stamp = stamp;
  await takeUp(m, entries, stamp);
}

/**
 * A changed folder: read like the first import; then the same requests are
 * stored and the session restarted, new ones reviewed first, a failure shown.
 * @param {any} m the stored record @param {Map<string, File>} entries @param {string} stamp
 */
async function takeUp(m, entries, stamp) {
  const batch = newBatch();
  try {
    await collect(await inMemory(entries), batch, m.folder.root);
  } catch (error) {
    issue(batch, m.folder.root, error);
  }
  const item = batch.items.find((found) => found.m.id === m.id);
  if (!item) return broken(m.id, batch.items.length ? OTHER_PLUGIN : batch.errors[0] ?? OTHER_PLUGIN);
  item.m.folder = { ...m.folder, stamp };
  const place = placeOf(m.id);
  if (!place) return;
  const after = () => reopen(place);
  if (!sameRequests(item.m, m)) return review({ items: [item], errors: [], after });
  if (!(await stop(m.id))) return;
  await storeAndReopen(m, item, place);
}

/**
 * Stores the new copy and opens the session again on it at once. Its old
 * session is closed and the new one is handed the files, so nothing running
 * sees the swap; should the store refuse the copy, the stored one stays the
 * plugin's record too, and the next change tries again.
 * @param {any} m the stored record @param {import('./batch.js').Item} item
 * @param {NonNullable<ReturnType<typeof placeOf>>} place
 */
async function storeAndReopen(m, item, place) {
  const { records: [record], changes } = installChanges([{ item, perms: m.grants, restore: false }]);
  page.plugins.set(m.id, record);
  const opening = reopen(place, item.files);
  // The changes are copied as the write starts, before the files move to the frame.
  const storing = write(...changes).then(() => true, () => false);
  const [stored] = await Promise.all([storing, opening]);
  if (stored) return;
  if (page.plugins.get(m.id) === record) page.plugins.set(m.id, m);
  // The opening time the new session wrote must not leave its record beside the old files.
  await write(['meta', m.id, m]).catch(() => {});
  toast(NOT_STORED);
}

/**
 * A copy that does not pass: its error takes the plugin's place in the tab,
 * unless the plugin holds unsaved changes, which it keeps; then the error
 * only joins its limitations. Nothing is stored.
 * @param {string} id @param {string} text
 */
function broken(id, text) {
  const session = page.sessions.get(id);
  if (!session) return;
  if (session.dirty) warning(session, text);
  else showInstead(id, brokenPage(session.m.name, text));
}

/**
 * The document the tab shows instead of a plugin whose copy failed: the page's
 * own text in the theme's colours, under a policy that allows no script.
 * @param {string} name @param {string} text
 */
function brokenPage(name, text) {
  const { colorScheme: c } = theme();
  const style = `body{font:16px/1.6 system-ui,sans-serif;margin:0;padding:32px;background:${c.surface};color:${c.onSurface}}`
    + `h1{font-size:20px;color:${c.error}}p{max-width:60ch}`;
  return html`<!doctype html><html lang="he" dir="rtl"><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'"><style>${style}</style>
<h1>לא ניתן לטעון את התוסף ${name} מהתיקייה</h1><p>${text}</p><p>העותק התקין האחרון נשמר. התוסף ייטען מחדש כשהקבצים יתוקנו.</p></html>`.text;
}

