// @ts-check
// Store packages into install batches: the download with its cap, progress and
// cancel, the checks against the catalog row, and the two packages the page
// carries, one of which installs itself on the first run.
import { MB, check, plain, sizeText, un64 } from '../foundation/helpers.js';
import { handleAction } from '../foundation/dispatch.js';
import { NEW_TAB, fill, html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { read, write } from '../foundation/store.js';
import { btn, cancel, closeModal, loading, modal, option } from '../foundation/ui.js';
import { templeEndpoint, templeId } from '../packages/manifest.js';
import { join, unzip } from '../packages/zip.js';
import { newBatch } from '../packages/batch.js';
import { collect } from '../packages/importer.js';
import { commitInstall, review } from '../packages/review.js';
import { convertCatalog, installedFor, storeLink } from './catalog.js';
import { failureKind, fetchShop, installable, overNetwork, shopRefresh } from './shop.js';
import { packed, snapshot } from './snapshot.js';

/** @typedef {import('./catalog.js').StoreRow} StoreRow */
/** @typedef {import('../packages/batch.js').Batch} Batch */

const LIMIT = 200 * MB;
const DOWNLOAD_MS = 150_000;
const HEX = /^[0-9a-f]{64}$/;
const FIRST_RUN = 'installed-temple-v1';
const NETWORK = 'network.access';

const WRONG_KIND = 'סוג התוסף אינו מתאים להתקנה ישירה';
const SIZE_DIFFERS = 'גודל הקובץ שונה מהרשום בחנות. יש לרענן את הקטלוג';
const NO_HASH = 'אין ערך SHA-256 תקין עבור גרסה זו';
const HASH_FAILED = 'בדיקת SHA-256 נכשלה. הקובץ לא יותקן. יש לרענן את הקטלוג';
const BAD_PACKAGE = 'חבילת התוסף לא תקינה';
const ID_DIFFERS = 'מזהה התוסף שונה מהמזהה בחנות';
const VERSION_CHANGED = 'הגרסה השתנתה מאז רענון הקטלוג. יש לרענן אותו';
const NAME_DIFFERS = 'שם התוסף שונה מהשם בחנות';
const UPDATE_ID = 'מזהה העדכון אינו תואם לתוסף המותקן';
const RECEIPT = 'החבילה תואמת לגרסה בקטלוג. בדיקת SHA-256 עברה בהצלחה.';
const ROW_TOO_BIG = 'החבילה גדולה ממגבלת 200 מגה־בתים';
const FILE_TOO_BIG = 'הקובץ גדול מדי';
const TIME_UP = 'זמן ההורדה הסתיים.';
const CANNOT_GET = 'לא ניתן לקבל את הקובץ. בדוק את החיבור ואת זמינות החנות.';
const ENDPOINT_DIFFERS = 'כתובת העדכון אינה תואמת';

/** @param {Uint8Array} bytes */
async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', /** @type {BufferSource} */ (bytes)));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The install batch of a package, once it is exactly what the row promised:
 * its size and hash, one plugin, and that plugin's ID, version and name.
 * @param {StoreRow} row @param {Uint8Array} bytes @returns {Promise<Batch>}
 */
export async function checkDownload(row, bytes) {
  check(installable(row), WRONG_KIND);
  // The size is checked first, so a wrong package costs no hashing.
  check(!(row.size > 0) || bytes.length === row.size, SIZE_DIFFERS);
  check(HEX.test(row.sha), NO_HASH);
  check((await sha256(bytes)) === row.sha, HASH_FAILED);
  /** @type {Batch} */
  const batch = newBatch();
  await collect(await unzip(bytes), batch, row.name);
  check(!batch.errors.length && batch.items.length === 1, batch.errors[0] || BAD_PACKAGE);
  const { m } = batch.items[0];
  if (row.uid) check(m.id === row.uid, ID_DIFFERS);
  check(m.version === row.version, VERSION_CHANGED);
  if (!row.uid) check(m.name === row.name, NAME_DIFFERS);
  const installed = installedFor(row);
  if (installed) check(installed.id === m.id, UPDATE_ID);
  m.storeId = row.id;
  m.storeHash = row.sha;
  batch.receipt = RECEIPT;
  return batch;
}

/** One download's progress: cancelled by the user, and whether all bytes arrived. */
class Run {
  cancelled = false;
  obtained = false;
  controller = new AbortController();
}

/** @param {string | import('../foundation/markup.js').Markup} text */
function dlText(text) {
  const line = document.getElementById('dlText');
  if (line) fill(line, html`${text}`);
}

/** @param {number} count @param {number} total */
function showProgress(count, total) {
  const bar = /** @type {HTMLProgressElement | null} */ (document.getElementById('dlProgress'));
  if (bar && total > 0) bar.value = Math.min(1, count / total);
  // One run, read left to right as the sizes are written.
  dlText(isolate(total > 0 ? `${sizeText(count)} / ${sizeText(total)}` : sizeText(count)));
}

// Room for the bytes of a body past its expected total, or of one without a total.
const SPARE = 1 * MB;

/**
 * A body read straight into its place: the browser fills one array of the
 * expected total, so no chunk is kept and no copy is left for the end. Bytes
 * past that total, or of a body without one, go into arrays of SPARE bytes,
 * joined once.
 */
class Gathered {
  count = 0;
  /** @type {Uint8Array[]} filled arrays, in order */
  full = [];
  at = 0;
  /** @param {number} total what is expected; a row's size may be any number */
  constructor(total) {
    /** @type {Uint8Array} the array being filled */
    this.space = new Uint8Array(total > 0 ? Math.floor(total) : SPARE);
  }

  /** Where the next read goes. */
  room() {
    if (this.at === this.space.length) {
      this.full.push(this.space);
      this.space = new Uint8Array(SPARE);
      this.at = 0;
    }
    return this.space.subarray(this.at);
  }

  /** Takes back the array a read has filled (and moved). @param {Uint8Array} filled */
  took(filled) {
    this.space = new Uint8Array(filled.buffer);
    this.at += filled.length;
    this.count += filled.length;
  }

  bytes() {
    const parts = [...this.full, this.space.subarray(0, this.at)].filter((part) => part.length);
    return join(parts, this.count);
  }
}

/**
 * The package's bytes, read chunk by chunk under the cap; undefined once the
 * user has cancelled.
 * @param {StoreRow} row @param {Run} run
 */
async function fetchPackage(row, run) {
  const response = await fetchShop(row.id, 'download', run.controller.signal, row);
  const declared = Number(response.headers.get('content-length'));
  const total = Number.isFinite(declared) && declared > 0 ? declared : row.size;
  check(total <= LIMIT, FILE_TOO_BIG);
  const reader = /** @type {ReadableStream<Uint8Array>} */ (response.body).getReader({ mode: 'byob' });
  const body = new Gathered(total);
  for (;;) {
    const { done, value } = await overNetwork(reader.read(body.room()));
    if (run.cancelled) return undefined;
    if (value) body.took(value);
    if (done) break;
    if (body.count > LIMIT) {
      await reader.cancel().catch(() => {});
      throw new Error(FILE_TOO_BIG);
    }
    showProgress(body.count, total);
  }
  run.obtained = true;
  dlText('בודק את שלמות החבילה ואת פרטי התוסף…');
  return body.bytes();
}

/**
 * Downloads a store row's package, checks it and opens the install review.
 * Nothing is stored before the review's confirm.
 * @param {StoreRow | undefined} row
 */
export async function downloadShop(row) {
  if (!row || !row.canInstall || page.busy || !page.shopReady) return;
  closeModal();
  const run = new Run();
  const timer = setTimeout(() => run.controller.abort(), DOWNLOAD_MS);
  modal(html`הורדת ${isolate(row.name)}`, html`<p>טוען את חבילת התוסף של קרנטה</p>
    <progress id="dlProgress" class="bar"></progress><p id="dlText"></p>`, cancel());
  page.cancelModal = () => {
    run.cancelled = true;
    run.controller.abort();
  };
  try {
    check(row.size <= LIMIT, ROW_TOO_BIG);
    const bytes = await fetchPackage(row, run);
    if (!bytes) return;
    const batch = await checkDownload(row, bytes);
    if (run.cancelled) return;
    page.cancelModal = null;
    closeModal();
    review(batch);
  } catch (error) {
    if (run.cancelled) return;
    page.cancelModal = null;
    closeModal();
    downloadFailed(row, run, error);
  } finally {
    clearTimeout(timer);
  }
}

/** @param {StoreRow} row @param {Run} run @param {any} error */
function downloadFailed(row, run, error) {
  const kind = failureKind(error);
  // A package that never arrived may mean the store or the launcher has gone.
  if (!run.obtained && kind !== 'other') shopRefresh(true);
  const text = kind === 'abort' ? TIME_UP : kind === 'network' ? CANNOT_GET : plain(error?.message) || CANNOT_GET;
  modal('ההתקנה לא בוצעה', html`<p>${text}</p><p><a href="${storeLink(row)}" ${NEW_TAB}>עמוד התוסף בחנות הרשמית</a></p>`,
    html`${cancel()}${btn('refreshShop', 'refresh', 'רענון החנות', 'primary')}`);
}

/** @type {StoreRow[] | undefined} */
let carriedRows;

/** The store rows of the carried packages, in snapshot order. */
export const carried = () => (carriedRows ??= convertCatalog(snapshot));

/** @param {StoreRow} row */
const carriedBytes = (row) => un64(packed[row.sha]);

/**
 * Installs the carried Temple once, on the first run, granted its network
 * target; the mark is written with it, so a later removal sticks.
 */
export async function prepareLocal() {
  if (await read('prefs', FIRST_RUN)) return;
  if (page.plugins.has(templeId)) return write(['prefs', FIRST_RUN, true]);
  const row = carried().find((r) => r.uid === templeId);
  check(row, BAD_PACKAGE);
  const batch = await checkDownload(row, carriedBytes(row));
  const [item] = batch.items;
  check(item.m.id === templeId && item.m.urls.length === 1 && item.m.urls[0] === templeEndpoint, ENDPOINT_DIFFERS);
  await commitInstall([{ item, perms: [NETWORK], restore: false }], [['prefs', FIRST_RUN, true]]);
}

/** The install dialog's offers of the carried packages. */
export function offlineOptions() {
  return html`${carried().map((row) => html`<div data-id="${row.id}">${option('localBundle', 'download', html`${row.name} • ${isolate(row.version)}`,
    installedFor(row) ? 'מותקן • פרטים והרשאות' : 'התקנה מחבילה כלולה ללא רשת')}</div>`)}`;
}

/** Opens the review of a carried package, or the details of the plugin it installed. @param {string} id */
export async function localBundle(id) {
  const row = carried().find((r) => r.id === id);
  if (!row) return;
  const record = installedFor(row);
  if (record) return handleAction('detail', record.id);
  if (page.busy) return;
  page.busy = true;
  try {
    loading('בדיקת החבילה המקומית');
    const batch = await checkDownload(row, carriedBytes(row));
    closeModal();
    review(batch);
  } finally {
    page.busy = false;
  }
}
