// @ts-check
// Backups: everything the page keeps, in one JSON file, and the way back. A
// backup can come close to 550 MB, more than one string can hold, so it is
// written as Blob parts (one plugin's data read at a time) and read through the
// streaming reader, one member at a time. Restoring only fills an import batch;
// the install review decides what is written.
import { MB, b64, un64, check, json } from '../foundation/helpers.js';
import { html } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { ask, closeModal, loading, modal, option, toast } from '../foundation/ui.js';
import { inflate, safePath } from './zip.js';
import { openDocument, records, valueAt, kindAt, jsonParts } from './jsonstream.js';
import { readBundle } from '../runtime/bundles.js';
import { MAX_ENTRIES, loadState, putVirtual } from '../runtime/storage.js';
import { emptyState } from '../foundation/store.js';
import { MAX_FILES, PLUGIN_LIMIT, issue, record } from './batch.js';
import { developing } from './manifest.js';

/** @typedef {import('./jsonstream.js').Span} Span */
/** @typedef {import('./jsonstream.js').Listed} Listed */
/** @typedef {import('./batch.js').Batch} Batch */
/** @typedef {import('./importer.js').Entries} Entries */

const FILE_LIMIT = 550 * MB;
const OBJECT_LIMIT = 100 * MB;
const DATA_LIMIT = 64 * MB;
// The longest member text read at once, as un64 allows.
const MEMBER_LIMIT = 150 * MB;
// Member names of one row that are looked at; a row is a handful of them.
const ROW_NAMES = 1000;
// Past the entry limit no more private files go in: the one after it fails the row.
const DATA_NAMES = MAX_ENTRIES + 2;
/** What is read of each row in the one pass over the list: enough names for every check to decide. @type {import('./jsonstream.js').Shape} */
const ROW_SHAPE = {
  names: ROW_NAMES,
  inner: new Map(/** @type {[string, import('./jsonstream.js').Rule][]} */ ([
    ['files', { names: MAX_FILES + 1 }],
    ['data', { names: DATA_NAMES, accept: (name) => name.startsWith('files/') }],
  ])),
};
// Spans of the rows kept while the whole file is checked; a list that needs more is read again after.
const ROWS_BUDGET = 100000;
const URL_LIFE_MS = 60000;
const REFERENCE = /^sha256:[0-9a-f]{64}$/;

const TOO_LARGE_TO_WRITE = 'הגיבוי גדול מדי';
const TOO_LARGE_FILE = 'קובץ הגיבוי גדול מדי';
const NO_PLUGINS = 'אין תוספים בגיבוי הזה';
const NO_ID = 'חסר מזהה בגיבוי';
const PLUGIN_TOO_LARGE = 'התוסף גדול מדי';
const DATA_TOO_LARGE = 'נתוני התוסף גדולים מדי';
const DUPLICATE_KEPT = 'תוסף כפול';
const SEPARATE_FILES = 'הגיבוי מפנה לקבצים נפרדים. בחר את תיקיית הגיבויים הכוללת את store';
const BAD_SIGNATURE = 'חתימת קובץ הגיבוי אינה תואמת';
const IN_DEVELOPMENT = 'תוסף בפיתוח: קובציו אינם בגיבוי. יש לפתוח את התיקייה שלו במצב מפתח ואז לשחזר את נתוניו';
const DEVELOPMENT_TIP = 'תוספים בפיתוח נשמרים בגיבוי בלי קובצי החבילה, שנמצאים בתיקייה שלהם. הנתונים הפרטיים שלהם נשמרים כרגיל.';

/** The backup and restore dialog. */
export function backupPage() {
  modal('גיבוי ושחזור', html`
    ${option('export', 'backup', 'שמירת גיבוי למחשב', 'תוספים, נתוני עבודה, מועדפים, הצמדות ושולחנות עבודה')}
    ${option('choose', 'upload', 'שחזור מגיבוי JSON', 'בחירת תוספים ונתונים לפני השחזור')}
    ${option('import', 'folder', 'ייבוא מקרנטה', 'תיקיות תוספים וגיבויים של קרנטה')}
    <p class="tip">הגיבוי אינו מוצפן ועשוי לכלול מידע אישי. שמור אותו במקום פרטי. יש לסגור את הלשוניות לפני גיבוי כדי לכלול שינויים אחרונים. הרשאות נוספות דורשות אישור מחדש בשחזור.</p>
    ${[...page.plugins.values()].some(developing) ? html`<p class="tip">${DEVELOPMENT_TIP}</p>` : ''}`);
}

/** The action `export`: asks first while plugins run, then offers the file. */
export async function exportAction() {
  closeModal();
  if (page.sessions.size > 0) {
    const go = await ask('יצירת גיבוי', html`<p>לשוניות פתוחות עשויות להכיל שינויים שטרם נשמרו. להמשיך בגיבוי של המידע שכבר נשמר?</p>`, 'המשך בגיבוי');
    if (!go) return;
  }
  loading('מכין את קובץ הגיבוי');
  const blob = await exportBackup();
  offer(blob, `Lumora-${new Date().toISOString().slice(0, 10)}.json`);
  closeModal();
  toast('קובץ הגיבוי הוכן להורדה');
}

/**
 * The own backup of everything stored, as one Blob whose bytes are those of
 * JSON.stringify of the whole backup.
 * @returns {Promise<Blob>}
 */
export async function exportBackup() {
  const layouts = { desks: page.desks ?? [], pins: [...(page.pinned ?? [])] };
  /** @type {BlobPart[]} */
  const parts = [`{"lumora":1,"created":${json(new Date().toISOString())},"layouts":${json(layouts)},"plugins":[`];
  let first = true;
  for (const m of page.plugins.values()) {
    if (!first) parts.push(',');
    first = false;
    // One plugin's texts at a time: the Blob takes them over and they can go.
    parts.push(new Blob(jsonParts(await backupRow(m), base64)));
  }
  parts.push(']}');
  const blob = new Blob(parts, { type: 'application/json' });
  // Counted in bytes, as the reader counts them.
  check(blob.size < FILE_LIMIT, TOO_LARGE_TO_WRITE);
  return blob;
}

/** @param {Uint8Array} bytes */
const base64 = (bytes) => b64(bytes);

/** One plugin's row: its marks, package files and private data. @param {any} m */
async function backupRow(m) {
  const state = await loadState(m.id, true);
  /** @type {Record<string, Uint8Array>} */
  const files = {};
  // A plugin in development has its files in its folder; only its data is kept here.
  const folder = developing(m);
  if (!m.builtin && !folder) for (const [path, bytes] of await readBundle(m.id)) files[path] = bytes;
  /** @type {Record<string, Uint8Array>} */
  const data = {};
  for (const entry of state.fs.values()) {
    if (entry.type === 'file') data[`files/${entry.path}`] = entry.bytes ?? new Uint8Array();
  }
  return {
    id: m.id,
    fav: Boolean(m.fav),
    ...(m.builtin ? {} : { disabled: Boolean(m.disabled) }),
    ...(folder ? { development: true } : {}),
    files,
    kvStore: [...state.kv].map(([key, value]) => ({ namespace: 'default', key, value_json: json(value) })),
    data,
    local: [...state.local],
  };
}

/** Offers the Blob as a download through a short-lived address. @param {Blob} blob @param {string} name */
function offer(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), URL_LIFE_MS);
}

/**
 * Reads a backup file into `batch`. Fails only for the whole file; a row's
 * failure becomes one error line.
 * @param {Blob & { name?: string }} file @param {Batch} batch @param {Entries} [entries] the chosen folder's files
 */
export async function restore(file, batch, entries) {
  check(file.size <= FILE_LIMIT, TOO_LARGE_FILE);
  const doc = await openDocument(file, { name: 'plugins', shape: ROW_SHAPE, budget: ROWS_BUDGET });
  const top = doc.kind === 'object' ? doc.members : new Map();
  const own = top.has('lumora') && (await valueAt(file, /** @type {Span} */ (top.get('lumora')))) === 1;
  const list = top.get('plugins');
  check(list && (await kindAt(file, list)) === 'array', NO_PLUGINS);
  const layouts = top.get('layouts');
  const items = batch.items.length;
  let rows = 0;
  for await (const listed of doc.rows ?? records(file, /** @type {Span} */ (list), ROW_SHAPE)) {
    rows += 1;
    /** @type {{ id: string }} */
    const row = { id: '' };
    try {
      await restoreRow(file, listed, own, batch, entries, row);
    } catch (error) {
      issue(batch, row.id || file.name || '', error);
    }
  }
  check(rows > 0, NO_PLUGINS);
  // Desks and pins come only with a backup that brought plugins.
  if (own && layouts && layouts.end - layouts.start <= MEMBER_LIMIT && batch.items.length > items) {
    batch.layouts = await valueAt(file, layouts);
  }
}

/**
 * One row, its checks in order: identifier, package files, private files,
 * keys, local pairs, the data size; then the item.
 * @param {Blob} file @param {Listed} listed @param {boolean} own @param {Batch} batch @param {Entries | undefined} entries
 * @param {{ id: string }} row receives the identifier as soon as it is known
 */
async function restoreRow(file, listed, own, batch, entries, row) {
  const fields = listed.members;
  const small = (/** @type {string} */ name) => memberValue(file, fields.get(name));
  const id = own ? await small('id') : (await small('installation'))?.plugin_id;
  check(typeof id === 'string' && id !== '', NO_ID);
  row.id = id;
  const bundle = await packageFiles(file, listed.inner.get('files'), entries);
  const state = emptyState();
  await privateFiles(file, listed.inner.get('data'), entries, state);
  await storageKeys(await memberValue(file, fields.get('kvStore'), DATA_TOO_LARGE), state);
  if (own) localPairs(await memberValue(file, fields.get('local'), DATA_TOO_LARGE), state);
  check(json([...state.kv]).length + json([...state.local]).length < DATA_LIMIT, DATA_TOO_LARGE);
  const offered = state.kv.size || state.fs.size || state.local.size ? state : null;
  const fav = own && (await small('fav')) === true;
  const kept = page.plugins.get(id);
  if (own && kept?.builtin) return keep(batch, { ...kept, fav }, offered, true);
  if (own && (await small('development')) === true) {
    // Its files are in its author's folder: only its data comes back, to the plugin run from there.
    check(kept && developing(kept), IN_DEVELOPMENT);
    return keep(batch, { ...kept, fav }, offered, false);
  }
  const rest = own ? { fav, disabled: await small('disabled') } : {};
  record(batch, bundle, offered, id, rest);
}

/**
 * A plugin that stays as it is here and takes only its marks and data from
 * the row: a built-in tool, or a plugin run from its folder. No bundle.
 * @param {Batch} batch @param {any} m @param {any} state @param {boolean} builtin
 */
function keep(batch, m, state, builtin) {
  check(!batch.items.some((item) => item.m.id === m.id), DUPLICATE_KEPT);
  batch.items.push({ m, state, builtin });
}

/**
 * A member's value, or undefined when the member is absent. A member longer
 * than one text may be fails with `tooLong`.
 * @param {Blob} file @param {Span | undefined} span @param {string} [tooLong]
 */
async function memberValue(file, span, tooLong = PLUGIN_TOO_LARGE) {
  if (!span) return undefined;
  check(span.end - span.start <= MEMBER_LIMIT, tooLong);
  return valueAt(file, span);
}

/** @param {Blob} file @param {Map<string, Span> | undefined} files the members of the row's files @param {Entries | undefined} entries */
async function packageFiles(file, files = new Map(), entries) {
  /** @type {Map<string, Uint8Array>} */
  const bundle = new Map();
  let total = 0;
  for (const [path, at] of files) {
    const bytes = await fromRef(await memberValue(file, at), entries);
    total += bytes.length;
    check(total <= PLUGIN_LIMIT && bundle.size < MAX_FILES, PLUGIN_TOO_LARGE);
    bundle.set(safePath(path), bytes);
  }
  return bundle;
}

/**
 * The private files under "files/", each put in as the plugin itself would
 * write it: parent folders made, the quota kept.
 * @param {Blob} file @param {Map<string, Span> | undefined} data the row's data members under "files/" @param {Entries | undefined} entries @param {any} state
 */
async function privateFiles(file, data = new Map(), entries, state) {
  for (const [name, at] of data) {
    const bytes = await fromRef(await memberValue(file, at), entries);
    putVirtual(state, safePath(name.slice('files/'.length)), bytes);
  }
}

/** Keys of the default namespace; a later row for a key replaces an earlier one. @param {unknown} rows @param {any} state */
async function storageKeys(rows, state) {
  if (!Array.isArray(rows)) return;
  for (const row of rows) {
    if (row?.namespace !== 'default' || typeof row.key !== 'string') continue;
    const value = JSON.parse(row.value_json);
    // A stored key never holds null; null takes the key away, as storage.set of nothing would.
    if (value === null) state.kv.delete(row.key);
    else state.kv.set(row.key, value);
  }
}

/** @param {unknown} pairs @param {any} state */
function localPairs(pairs, state) {
  if (!Array.isArray(pairs)) return;
  for (const pair of pairs) {
    if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string') state.local.set(pair[0], pair[1]);
  }
}

/**
 * The bytes of one file content: base64 text, or a reference to a compressed
 * object in the chosen folder's store/objects, checked against its hash.
 * @param {unknown} value @param {Entries} [entries]
 * @returns {Promise<Uint8Array>}
 */
export async function fromRef(value, entries) {
  if (typeof value !== 'string' || !REFERENCE.test(value)) return un64(value);
  const digits = value.slice('sha256:'.length);
  const suffix = `/store/objects/${digits.slice(0, 2)}/${digits}`;
  const object = entries && [...entries].find(([path]) => path.endsWith(suffix));
  check(object, SEPARATE_FILES);
  const content = object[1];
  const packed = content instanceof Blob || content instanceof Uint8Array ? content : new Uint8Array(await content.arrayBuffer());
  const bytes = await inflate(packed, 'gzip', OBJECT_LIMIT);
  check(await sha256(bytes) === digits, BAD_SIGNATURE);
  return bytes;
}

/** @param {Uint8Array} bytes */
async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', /** @type {BufferSource} */ (bytes)));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}
