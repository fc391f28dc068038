// @ts-check
// The page's one persistent store, the IndexedDB database lumora-local-v1,
// behind read and write, with an in-memory fallback keeping the same contract.
import { page } from './page.js';
import { toast } from './ui.js';

const NAME = 'lumora-local-v1';
export const STORES = ['meta', 'bundles', 'state', 'prefs'];

/** @type {IDBDatabase | undefined} the open connection; absent while the page runs on memory */
export let db;

/** @type {Record<string, Map<string, any>> | undefined} store name → key → value, only without a database */
export let mem;

/** Switches every later read and write to memory for the life of the page. */
export function useMemory() {
  mem = Object.fromEntries(STORES.map((name) => [name, new Map()]));
}

/** @returns {Promise<IDBDatabase>} */
export function openDB() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(NAME, 1);
    request.onupgradeneeded = () => {
      for (const name of STORES) request.result.createObjectStore(name);
    };
    request.onsuccess = () => {
      // Too late: the page already runs on memory, and must not mix the two.
      if (mem) {
        request.result.close();
        reject(new Error('האחסון נפתח באיחור'));
        return;
      }
      db = request.result;
      // Another page upgrading or deleting the database waits for this one to let go.
      db.onversionchange = () => db?.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error);
  });
}

/**
 * The value under key, or undefined; without a key, every value of the store.
 * @param {string} store @param {string} [key]
 */
export function read(store, key) {
  const stores = mem;
  if (!db && stores) return new Promise((resolve) => resolve(readMemory(stores, store, key)));
  return new Promise((resolve, reject) => {
    const request = useDb().transaction(store, 'readonly').objectStore(store)[key === undefined ? 'getAll' : 'get'](/** @type {string} */ (key));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** A range of text keys, from `lower` up to but not including `upper`, for deleting many keys at once. */
export class KeyRange {
  /** @param {string} lower @param {string} upper */
  constructor(lower, upper) {
    this.lower = lower;
    this.upper = upper;
  }
}

/** @param {string} lower @param {string} upper */
export const keyRange = (lower, upper) => new KeyRange(lower, upper);

/**
 * Applies the changes [store, key, value] in order, all or none; a change
 * without a value deletes its key, or every key of a KeyRange.
 * @param {...[string, string | KeyRange, any?]} changes
 * @returns {Promise<void>}
 */
export function write(...changes) {
  const stores = mem;
  // Applied at once, so a read started after this write sees it; a failure rejects.
  if (!db && stores) return new Promise((resolve) => resolve(writeMemory(stores, changes)));
  return new Promise((resolve, reject) => {
    const tx = useDb().transaction([...new Set(changes.map(([store]) => store))], 'readwrite');
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error || new Error('הכתיבה נכשלה'));
    try {
      for (const change of changes) {
        const target = tx.objectStore(change[0]);
        const key = change[1];
        if (key instanceof KeyRange) target.delete(IDBKeyRange.bound(key.lower, key.upper, false, true));
        else if (change.length < 3 || change[2] === undefined) target.delete(key);
        else target.put(change[2], key);
      }
    } catch (error) {
      // The abort event follows, but the caller gets the error that stopped the write.
      tx.onabort = null;
      tx.abort();
      reject(error);
    }
  });
}

function useDb() {
  if (!db) throw new Error('האחסון אינו זמין');
  return db;
}

/** @param {Record<string, Map<string, any>>} stores @param {string} store */
function memoryStore(stores, store) {
  const map = Object.hasOwn(stores, store) ? stores[store] : undefined;
  if (!map) throw new DOMException(`No object store named ${store}`, 'NotFoundError');
  return map;
}

/** @param {Record<string, Map<string, any>>} stores @param {string} store @param {string} [key] */
function readMemory(stores, store, key) {
  const map = memoryStore(stores, store);
  return structuredClone(key === undefined ? [...map.values()] : map.get(key));
}

/** @param {Record<string, Map<string, any>>} stores @param {[string, string | KeyRange, any?][]} changes */
function writeMemory(stores, changes) {
  // Copy every value first, so a value that cannot be copied changes nothing.
  /** @type {[Map<string, any>, string | KeyRange, any][]} */
  const copies = changes.map(([store, key, value]) => [memoryStore(stores, store), key, structuredClone(value)]);
  for (const [map, key, value] of copies) {
    if (key instanceof KeyRange) {
      for (const stored of [...map.keys()]) if (stored >= key.lower && stored < key.upper) map.delete(stored);
    } else if (value === undefined) map.delete(key);
    else map.set(key, value);
  }
}

/** A plugin's private data: storage pairs, virtual files and local-storage pairs. */
export const emptyState = () => ({ kv: new Map(), fs: new Map(), local: new Map() });

/**
 * Where a copy of the theme and layout choice waits beside the database: the
 * database can take seconds to answer, and the page's first script reads the
 * copy at once, so the first frame already shows the user's choice.
 */
export const SHOWN_KEY = 'lumora-shown';

/** The copy follows the stored choice; a page on memory keeps none. */
export function copyShown() {
  try {
    if (mem) localStorage.removeItem(SHOWN_KEY);
    else localStorage.setItem(SHOWN_KEY, JSON.stringify({ dark: page.dark, list: page.list }));
  } catch {
    // Without the copy the first frame shows the default until the database answers.
  }
}

/** The copied choice into the page-wide variables, before the database is asked. */
export function readShown() {
  try {
    const shown = JSON.parse(localStorage.getItem(SHOWN_KEY) ?? 'null');
    page.dark = shown?.dark === true;
    page.list = shown?.list === true;
  } catch {
    // No copy, or one that is not ours: the defaults stay.
  }
}

/** Saves the display preferences; a failure only shows a toast. */
export async function pref() {
  try {
    await write(['prefs', 'ui', { dark: page.dark, sort: page.sort, list: page.list, author: page.author }]);
    copyShown();
  } catch {
    toast('לא ניתן לשמור את העדפות התצוגה');
  }
}
