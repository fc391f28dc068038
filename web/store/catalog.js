// @ts-check
// The store's catalog as the page keeps it, and every store address: pure
// rules over a parsed catalog, the plugin table and the connection mode.
import { check, plain } from '../foundation/helpers.js';
import { page } from '../foundation/page.js';
import { ID_PATTERN, RELEASE_PATTERN, official, templeId } from '../packages/manifest.js';
import { captions } from './snapshot.js';

export const storeId = /^[a-f0-9]{24}$/;

const SHA = /^[0-9a-f]{64}$/i;
const MAX_ENTRIES = 4000;
/** The application version the catalog is asked for. */
const APP_VERSION = '0.9.99';
/** A tag every carried row has, which says nothing about the plugin itself. */
const LOOK_TAG = 'מראה תואם לקרנטה';

const BAD_STRUCTURE = 'מבנה קטלוג לא תקין';
const NO_ROWS = 'החנות לא החזירה תוספים זמינים';
const BAD_ADDRESS = 'כתובת חנות לא תקינה';
const NO_VERSION = 'הגרסה חסרה';
const BAD_DOWNLOAD = 'פרטי ההורדה אינם תקינים';

/**
 * @typedef {{ id: string, uid: string, name: string, version: string, author: string, size: number,
 *   description: string, long: string, tags: string[], sha: string, rating: number, ratings: number,
 *   count: number, requiresNetwork: boolean, service: boolean, canInstall: boolean, hasImage: boolean }} StoreRow
 */

/** Negative when release a is older than b, 0 when equal, positive when newer. @param {string} a @param {string} b */
export function compareRelease(a, b) {
  const left = String(a).split(/[.+-]/);
  const right = String(b).split(/[.+-]/);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const difference = part(left[i]) - part(right[i]);
    if (difference) return difference;
  }
  return 0;
}

/** A version part as a number; missing, empty or not a number counts as 0. @param {string | undefined} text */
function part(text) {
  const n = Number(text);
  return text && Number.isFinite(n) ? n : 0;
}

/** A member as a number: numbers and numeric strings, else 0. @param {unknown} value */
function amount(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value !== 'string' || !value.trim()) return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The package hash the catalog gives for the entry's own version: the matching
 * element of `versions`, else the entry's own unless it is not the latest.
 * Undefined when none is given.
 * @param {Record<string, any>} entry
 */
function releaseHash(entry) {
  const versions = Array.isArray(entry.versions) ? entry.versions : [];
  const match = versions.find((v) => v !== null && typeof v === 'object' && v.version === entry.version);
  if (match) return match.sha256;
  return entry.isLatestVersion === false ? undefined : entry.sha256;
}

/** @param {unknown} value */
const absent = (value) => value === undefined || value === null || value === '';

/** @param {unknown} value */
const present = (value) => !absent(value) && value !== 0 && value !== false;

/** @param {Record<string, any>} entry @param {string} sha @returns {StoreRow} */
function rowOf(entry, sha) {
  const service = entry.hasService === true;
  return {
    id: entry.id,
    uid: typeof entry.pluginUid === 'string' ? entry.pluginUid : '',
    name: plain(entry.name, 85),
    version: plain(entry.version, 64),
    author: plain(entry.author, 90),
    size: amount(entry.pluginFileSize),
    description: plain(entry.shortDescription, 320) || plain(entry.description, 320),
    long: plain(entry.description, 1800),
    tags: Array.isArray(entry.tags) ? entry.tags.slice(0, 16).map((tag) => plain(tag, 42)).filter(Boolean) : [],
    sha,
    rating: amount(entry.ratingAvg),
    ratings: amount(entry.ratingCount),
    count: amount(entry.downloadCount),
    requiresNetwork: entry.requiresNetwork === true,
    service,
    canInstall: !service && entry.supportsDirectInstall === true && sha !== '',
    hasImage: present(entry.image),
  };
}

/**
 * The store rows of a parsed catalog, in catalog order. Member names must
 * match exactly; entries that break a rule are left out, the first of two
 * with one ID wins.
 * @param {unknown} data @returns {StoreRow[]}
 */
export function convertCatalog(data) {
  check(Array.isArray(data) && data.length <= MAX_ENTRIES, BAD_STRUCTURE);
  /** @type {StoreRow[]} */
  const rows = [];
  const seen = new Set();
  for (const entry of data) {
    if (entry === null || typeof entry !== 'object') continue;
    if (typeof entry.id !== 'string' || !storeId.test(entry.id) || seen.has(entry.id)) continue;
    if (!plain(entry.name) || !RELEASE_PATTERN.test(plain(entry.version, 64))) continue;
    const hash = releaseHash(entry);
    if (!absent(hash) && !(typeof hash === 'string' && SHA.test(hash))) continue;
    if (typeof entry.pluginUid === 'string' && entry.pluginUid !== '' && !ID_PATTERN.test(entry.pluginUid)) continue;
    seen.add(entry.id);
    rows.push(rowOf(entry, absent(hash) ? '' : String(hash).toLowerCase()));
  }
  check(rows.length > 0, NO_ROWS);
  return rows;
}

/** The store's own download address of a row's version. @param {StoreRow} row */
export function downloadAddress(row) {
  check(row && storeId.test(row.id) && RELEASE_PATTERN.test(row.version), BAD_DOWNLOAD);
  return `${official}/api/plugins/${row.id}/download?version=${encodeURIComponent(row.version)}`;
}

/**
 * The address to fetch in the current mode: the catalog (no ID), a store
 * icon ('image') or a row's package ('download').
 * @param {string} id @param {'' | 'image' | 'download'} part @param {StoreRow} [row]
 */
export function apiAddress(id, part, row) {
  check(id === '' ? part === '' : storeId.test(id) && (part === 'image' || part === 'download'), BAD_ADDRESS);
  if (part === 'download') check(row && row.id === id && RELEASE_PATTERN.test(row.version), NO_VERSION);
  if (page.withLauncher) {
    if (!id) return '/store/catalog';
    // The launcher compares the version byte for byte, so it goes unescaped.
    return part === 'image' ? `/store/icon/${id}` : `/store/package/${id}/${row?.version}`;
  }
  if (!id) return `${official}/api/plugins?appVersion=${APP_VERSION}`;
  return part === 'image' ? `${official}/api/plugins/${id}/image` : downloadAddress(/** @type {StoreRow} */ (row));
}

/**
 * Options of every store request: no redirects, credentials, referrer or
 * cache; the session header only towards the launcher.
 * @param {AbortSignal} signal @returns {RequestInit}
 */
export function connectionOptions(signal) {
  return {
    method: 'GET',
    mode: page.withLauncher ? 'same-origin' : 'cors',
    ...(page.withLauncher ? { headers: { 'X-Lumora-Session': page.launcherKey } } : {}),
    redirect: 'error',
    credentials: 'omit',
    referrerPolicy: 'no-referrer',
    cache: 'no-store',
    signal,
  };
}

/** The store's web page of a row, or of the whole store. @param {StoreRow} [row] */
export const storeLink = (row) => `${official}/plugins/${row ? row.id : 'all'}`;

const TEMPLE_CAPTION = 'סיור בתלת־ממד בבית הראשון ובבית השני. פתיחת ספרים בקרנטה אינה זמינה כאן.';

/** A short fallback description of a row. @param {StoreRow} row */
export function shopCaption(row) {
  if (row.uid === templeId) return TEMPLE_CAPTION;
  if (Object.hasOwn(captions, row.id)) return captions[row.id];
  const tags = row.tags.filter((tag) => tag !== LOOK_TAG).slice(0, 4);
  if (tags.length) return tags.join(' • ');
  return row.count > 0 ? `${row.count.toLocaleString('he-IL')} הורדות מחנות קרנטה` : 'תוסף מחנות קרנטה';
}

/**
 * The installed plugin a row stands for: the one with the row's plugin ID,
 * else the first installed from the store under the row's store ID.
 * @param {StoreRow} row
 */
export function installedFor(row) {
  if (row.uid && page.plugins.has(row.uid)) return page.plugins.get(row.uid);
  for (const record of page.plugins.values()) if (record.storeId === row.id) return record;
  return undefined;
}

/** @param {StoreRow} row */
export function hasUpdate(row) {
  const record = installedFor(row);
  return Boolean(record) && compareRelease(row.version, record.version) > 0;
}
