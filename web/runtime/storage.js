// @ts-check
// A plugin's private space: the key-value store, the mirror of its
// localStorage, its private files and the files the user hands it. Every
// change is made on a copy and becomes the session's state only once it is
// written, so a failed write never leaves memory ahead of the database.
//
// Layout in the state store: the row under the plugin id holds kv, local and
// the file entries without their bytes; each file's bytes have a row of their
// own under id + "/" + path (no plugin id holds a slash), so a change writes
// only what changed. A row that still holds bytes inline loads as it is, and
// its next save moves them out.
import { MB, b64, dec, enc, idOf, json, plain, un64 } from '../foundation/helpers.js';
import { html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { emptyState, keyRange, read, write } from '../foundation/store.js';
import { cancel, closeModal, modal, ok } from '../foundation/ui.js';
import { safePath } from '../packages/zip.js';
import { fault, invalid } from './envelope.js';

export const fsQuota = 100 * MB;
export const MAX_ENTRIES = 15000;
const ONE_FILE = 10 * MB;
const KV_QUOTA = 40 * MB;
const KEY_MAX = 4096;
const LOCAL_LIMIT = 5 * MB;

const CLOSED = 'התוסף נסגר';
const SAVE_FAILED = 'השמירה בדפדפן נכשלה';
const KV_FULL = 'מכסת האחסון מלאה';
const OUTSIDE = 'הנתיב חורג מהמרחב הפרטי';
const NO_FOLDER = 'התיקייה אינה קיימת';
const NO_FILE = 'הקובץ אינו קיים';
const TOO_LARGE = 'הקובץ גדול מדי';
const WRITE_LIMIT = 'כתיבה מוגבלת ל־10 מגה־בתים';
const ENTRIES_FULL = 'מכסת הקבצים מלאה';
const SPACE_FULL = 'חריגה ממכסת הקבצים';
const TAKEN = 'הנתיב תפוס';
const NOT_EMPTY = 'התיקייה אינה ריקה';
const READ_ONLY = 'בחירת קובץ לקריאה בלבד';
const PICK_LIMIT = 'מותר לבחור קובץ עד 10 מגה־בתים';
const CHOOSE_AGAIN = 'יש לבחור את הקובץ מחדש';

/** @typedef {import('./bridge.js').Session} Session */
/** @typedef {{ path: string, name: string, type: 'file' | 'directory', size: number, modified?: string, bytes: Uint8Array | null }} Entry */
/** @typedef {{ kv: Map<string, any>, fs: Map<string, Entry>, local: Map<string, string> }} State */
/** @typedef {[string, any, any?]} Change */

/** @param {string} id @param {string} path */
const bytesKey = (id, path) => `${id}/${path}`;

/** Every bytes row of a plugin: the keys from id + "/" up to id + "0", the next character. @param {string} id */
const bytesRows = (id) => keyRange(`${id}/`, `${id}0`);

/**
 * A plugin's stored state, an empty one when none is stored. File bytes stay
 * in their rows unless `withBytes` (a backup) asks for them.
 * @param {string} id @param {boolean} [withBytes] @returns {Promise<State>}
 */
export async function loadState(id, withBytes = false) {
  const row = await read('state', id);
  if (!row) return emptyState();
  /** @type {State} */
  const state = { kv: row.kv ?? new Map(), fs: row.fs ?? new Map(), local: row.local ?? new Map() };
  if (withBytes) {
    await Promise.all([...state.fs.values()].filter((entry) => entry.type === 'file' && !entry.bytes).map(async (entry) => {
      entry.bytes = (await read('state', bytesKey(id, entry.path))) ?? new Uint8Array(0);
    }));
  }
  return state;
}

/** The changes that remove a plugin's whole state. @param {string} id @returns {Change[]} */
export const dropState = (id) => [['state', id], ['state', bytesRows(id)]];

/** The changes that replace a plugin's whole state by `state` (bytes inline, as a backup holds them). @param {string} id @param {State} state @returns {Change[]} */
export function stateChanges(id, state) {
  const { row, rows } = split(id, state);
  return [...dropState(id), ['state', id, row], ...rows];
}

/**
 * The id row of a state and the rows of the bytes it still holds inline.
 * @param {string} id @param {State} state
 */
function split(id, state) {
  /** @type {Change[]} */
  const rows = [];
  for (const entry of state.fs.values()) if (entry.bytes) rows.push(['state', bytesKey(id, entry.path), entry.bytes]);
  if (!rows.length) return { row: state, rows };
  const fs = new Map([...state.fs].map(([path, entry]) => [path, { ...entry, bytes: null }]));
  return { row: { kv: state.kv, fs, local: state.local }, rows };
}

/**
 * Saves a state and makes it the session's, answering only once it is
 * written. A closed session saves nothing. A failed write puts the stored
 * copy into the session; if even that cannot be read, the session keeps the
 * state from before the change, which is no worse than what is stored.
 * @param {Session} session @param {State} [next] @param {Change[]} [extra] further rows of the same change
 */
export async function persist(session, next = session.state, extra = []) {
  if (session.closed) fault('error.forbidden', CLOSED);
  const id = session.m.id;
  const { row, rows } = split(id, next);
  try {
    await write(['state', id, row], ...rows, ...extra);
  } catch {
    try {
      session.state = await loadState(id);
    } catch {
      // As said: the state from before the change stays.
    }
    fault('error.storage', SAVE_FAILED);
  }
  if (rows.length) for (const entry of next.fs.values()) entry.bytes = null;
  session.state = next;
}

/** Whether a "local" message's pairs may be kept: pairs of texts, 5 MB of JSON at most. @param {unknown} pairs */
export const localOK = (pairs) => Array.isArray(pairs)
  && pairs.every((pair) => Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string')
  && json(pairs).length <= LOCAL_LIMIT;

/** @param {Session} session @param {[string, string][]} pairs */
export const saveLocal = (session, pairs) => persist(session, { ...session.state, local: new Map(pairs) });

// The key-value quota is the length of the JSON text of all pairs as one
// array: 2 brackets, each pair's own text and the commas between them. Each
// map keeps its pairs' lengths, so no call writes the whole text.
/** @type {WeakMap<Map<string, any>, { lengths: Map<string, number>, sum: number }>} */
const kvSizes = new WeakMap();

/** @param {Map<string, any>} kv */
function sizesOf(kv) {
  let sizes = kvSizes.get(kv);
  if (!sizes) {
    const lengths = new Map([...kv].map(([key, value]) => [key, json([key, value]).length]));
    sizes = { lengths, sum: [...lengths.values()].reduce((a, b) => a + b, 0) };
    kvSizes.set(kv, sizes);
  }
  return sizes;
}

/** @param {number} count @param {number} sum */
export const pairsLength = (count, sum) => 2 + sum + Math.max(0, count - 1);

/**
 * A copy of kv with one key set (or, without a value, removed), and its sizes.
 * @param {Map<string, any>} kv @param {string} key @param {unknown} [value]
 */
export function withPair(kv, key, value) {
  const { lengths, sum } = sizesOf(kv);
  const next = new Map(kv);
  const nextLengths = new Map(lengths);
  let total = sum - (lengths.get(key) ?? 0);
  if (value === undefined) {
    next.delete(key);
    nextLengths.delete(key);
  } else {
    const size = json([key, value]).length;
    next.set(key, value);
    nextLengths.set(key, size);
    total += size;
  }
  kvSizes.set(next, { lengths: nextLengths, sum: total });
  return { kv: next, length: pairsLength(next.size, total) };
}

/** @param {Record<string, any>} payload */
function keyOf(payload) {
  const { key } = payload;
  if (typeof key !== 'string' || key.length > KEY_MAX) invalid();
  return key;
}

/** The storage.* methods. @type {Record<string, (session: Session, payload: Record<string, any>) => unknown>} */
export const kvMethods = {
  'storage.list': (session) => [...session.state.kv.keys()].sort(),
  'storage.get': (session, payload) => {
    const key = keyOf(payload);
    return session.state.kv.has(key) ? session.state.kv.get(key) : null;
  },
  'storage.set': async (session, payload) => {
    const key = keyOf(payload);
    if (payload.value == null) invalid();
    const { kv, length } = withPair(session.state.kv, key, payload.value);
    if (length > KV_QUOTA) fault('error.quota_exceeded', KV_FULL);
    await persist(session, { ...session.state, kv });
    return true;
  },
  'storage.remove': async (session, payload) => {
    const { kv } = withPair(session.state.kv, keyOf(payload));
    await persist(session, { ...session.state, kv });
    return true;
  },
};

/** @param {State} state */
export const used = (state) => {
  let total = 0;
  for (const entry of state.fs.values()) total += entry.size;
  return total;
};

/** @type {Entry} */
const ROOT = { path: '', name: '', type: 'directory', size: 0, bytes: null };

/** An entry as plugins see it; the root has no time. @param {Entry} entry */
export function publicFile({ path, name, type, size, modified }) {
  return modified === undefined ? { path, name, type, size } : { path, name, type, size, modified };
}

/**
 * Creates the folders along a path and, with bytes, the file at its end;
 * every check comes before the first change. One time stamp for the call.
 * @param {State} state @param {string} path @param {Uint8Array} [bytes]
 */
export function putVirtual(state, path, bytes) {
  const { fs } = state;
  if (fs.size > MAX_ENTRIES) fault('error.quota_exceeded', ENTRIES_FULL);
  if (bytes && used(state) - (fs.get(path)?.size ?? 0) + bytes.length > fsQuota) fault('error.quota_exceeded', SPACE_FULL);
  const parts = path.split('/');
  const paths = parts.map((_, i) => parts.slice(0, i + 1).join('/'));
  paths.forEach((partial, i) => {
    const type = fs.get(partial)?.type;
    const end = i === paths.length - 1 && bytes;
    if (end ? type === 'directory' : type === 'file') invalid(TAKEN);
  });
  const modified = new Date().toISOString();
  paths.forEach((partial, i) => {
    const name = parts[i];
    if (i === paths.length - 1 && bytes) fs.set(partial, { path: partial, name, type: 'file', size: bytes.length, modified, bytes });
    else if (!fs.has(partial)) fs.set(partial, { path: partial, name, type: 'directory', size: 0, modified, bytes: null });
  });
}

/** @param {unknown} path */
function privatePath(path) {
  try {
    return Boolean(safePath(path));
  } catch {
    return false;
  }
}

/** @param {string} path */
const parentOf = (path) => path.slice(0, Math.max(0, path.lastIndexOf('/')));

// Made once: a collator per comparison would dominate a listing of thousands.
const collator = new Intl.Collator('he');

/** A copy of the state whose file map may change. @param {State} state */
const forFiles = (state) => ({ ...state, fs: new Map(state.fs) });

/** @param {Session} session @param {Entry} entry @returns {Promise<Uint8Array>} */
async function bytesOf(session, entry) {
  return entry.bytes ?? (await read('state', bytesKey(session.m.id, entry.path))) ?? new Uint8Array(0);
}

/**
 * UTF-8 bytes of a text. encodeInto into a buffer of the text's length is
 * about twice as fast as encode, and is the whole answer when every character
 * took one byte; otherwise a buffer with room for three bytes each is cut down.
 * @param {string} text
 */
function utf8(text) {
  const exact = new Uint8Array(text.length);
  if (enc.encodeInto(text, exact).read === text.length) return exact;
  const room = new Uint8Array(text.length * 3);
  return room.slice(0, enc.encodeInto(text, room).written);
}

/** The bytes a write gives, refused past 10 MB. @param {unknown} content @param {string} encoding */
function encoded(content, encoding) {
  if (typeof content !== 'string') invalid();
  // Every UTF-16 unit takes at least one byte, so a longer text is too large before it is encoded.
  if (encoding === 'utf8' && content.length > ONE_FILE) fault('error.too_large', WRITE_LIMIT);
  if (encoding === 'utf8') return utf8(content);
  try {
    return un64(content);
  } catch {
    return invalid();
  }
}

/** @typedef {(session: Session, path: string, entry: Entry | undefined, encoding: string, payload: Record<string, any>) => unknown} FileMethod */

/** @type {Record<string, FileMethod>} */
const fileMethods = {
  'fs.stat': (session, path, entry) => (entry ? { exists: true, ...publicFile(entry) } : { exists: false }),
  'fs.listDir': (session, path, entry) => {
    if (entry?.type !== 'directory') fault('error.not_found', NO_FOLDER);
    const entries = [...session.state.fs.values()].filter((e) => parentOf(e.path) === path)
      .sort((a, b) => (a.type === b.type ? collator.compare(a.name, b.name) : a.type === 'directory' ? -1 : 1))
      .map(publicFile);
    return { path, entries, usedBytes: used(session.state), quotaBytes: fsQuota };
  },
  'fs.readFile': async (session, path, entry, encoding) => {
    if (entry?.type !== 'file') fault('error.not_found', NO_FILE);
    if (entry.size > ONE_FILE) fault('error.too_large', TOO_LARGE);
    const bytes = await bytesOf(session, entry);
    return { path, size: entry.size, encoding, content: encoding === 'utf8' ? dec.decode(bytes) : b64(bytes) };
  },
  'fs.makeDir': async (session, path) => {
    const next = forFiles(session.state);
    putVirtual(next, path);
    await persist(session, next);
    return true;
  },
  'fs.writeFile': async (session, path, entry, encoding, payload) => {
    let bytes = encoded(payload.content, encoding);
    if (bytes.length > ONE_FILE) fault('error.too_large', WRITE_LIMIT);
    if (payload.append && entry?.type === 'file') {
      const old = await bytesOf(session, entry);
      const joined = new Uint8Array(old.length + bytes.length);
      joined.set(old);
      joined.set(bytes, old.length);
      bytes = joined;
    }
    const next = forFiles(session.state);
    putVirtual(next, path, bytes);
    await persist(session, next);
    return { path, size: bytes.length, usedBytes: used(next), quotaBytes: fsQuota };
  },
  'fs.deleteEntry': async (session, path, entry, encoding, payload) => {
    if (!entry) return false;
    const below = [...session.state.fs.keys()].filter((p) => p.startsWith(`${path}/`));
    if (below.length && payload.recursive !== true) invalid(NOT_EMPTY);
    const next = forFiles(session.state);
    /** @type {Change[]} */
    const drops = [];
    for (const p of [path, ...below]) {
      if (next.fs.get(p)?.type === 'file') drops.push(['state', bytesKey(session.m.id, p)]);
      next.fs.delete(p);
    }
    await persist(session, next, drops);
    return true;
  },
};

/**
 * The six private-file methods: the path is checked first, then the encoding.
 * @param {Session} session @param {string} method @param {Record<string, any>} payload
 */
export function vfs(session, method, payload) {
  const path = payload.path ?? '';
  const root = path === '' && (method === 'fs.stat' || method === 'fs.listDir');
  if (!root && !privatePath(path)) fault('error.forbidden', OUTSIDE);
  const encoding = payload.encoding ?? 'utf8';
  if (encoding !== 'utf8' && encoding !== 'base64') invalid();
  return fileMethods[method](session, path, path === '' ? ROOT : session.state.fs.get(path), encoding, payload);
}

export const vfsMethods = Object.keys(fileMethods);

/** The accept list of the chooser: plain extensions only. @param {unknown} extensions */
export const acceptList = (extensions) => (Array.isArray(extensions) ? extensions : [])
  .filter((ext) => typeof ext === 'string' && /^[A-Za-z0-9]{1,10}$/.test(ext)).map((ext) => `.${ext}`).join(',');

/**
 * The one-time chooser: the file the user hands over, or nothing when the
 * dialog is cancelled or closed.
 * @param {{ name: string }} m @param {Record<string, any>} payload @returns {Promise<File | undefined>}
 */
export function chooseUserFile(m, payload) {
  return new Promise((resolve) => {
    modal('אישור קריאה חד־פעמי', html`<p>התוסף <b>${isolate(m.name)}</b> יקבל עותק של הקובץ שבחרת. אפשר לבחור עד 10 מגה־בתים.</p>
      <input type="file" id="pickFile" accept="${acceptList(payload.extensions)}">`, html`${cancel()}${ok('מסירה לתוסף')}`);
    const input = /** @type {HTMLInputElement} */ (document.querySelector('#pickFile'));
    const hand = /** @type {HTMLButtonElement} */ (document.querySelector('#ok'));
    hand.disabled = true;
    input.onchange = () => {
      hand.disabled = !input.files?.length;
    };
    page.cancelModal = () => resolve(undefined);
    hand.onclick = () => {
      const file = input.files?.[0];
      page.cancelModal = null;
      closeModal();
      resolve(file);
    };
  });
}

/** @param {Session} session @param {Record<string, any>} payload */
function picked(session, payload) {
  const entry = typeof payload.token === 'string' ? session.files.get(payload.token) : undefined;
  if (!entry) fault('error.not_found', CHOOSE_AGAIN);
  return entry;
}

/** The picked-file methods; the bridge has checked that the user works in the session. @type {Record<string, (session: Session, payload: Record<string, any>) => unknown>} */
export const pickMethods = {
  'fs.pickUserFile': async (session, payload) => {
    if (payload.access != null && payload.access !== 'read') fault('error.forbidden', READ_ONLY);
    const file = await chooseUserFile(session.m, payload);
    if (!file || session.closed) return { cancelled: true };
    if (file.size > ONE_FILE) fault('error.too_large', PICK_LIMIT);
    const token = idOf();
    const info = { token, name: plain(file.name, 255), size: file.size, url: `data:application/octet-stream;base64,${b64(new Uint8Array(await file.arrayBuffer()))}` };
    session.files.set(token, { info, file });
    return { ...info, cancelled: false, access: 'read' };
  },
  'fs.readTextFile': async (session, payload) => dec.decode(await picked(session, payload).file.arrayBuffer()),
  'fs.resolveFileUrl': (session, payload) => picked(session, payload).info,
  'fs.revokeFile': (session, payload) => {
    picked(session, payload);
    session.files.delete(payload.token);
    return true;
  },
};
