// @ts-check
// The shop: how the page reaches the store, the catalog refresh, the header
// badge, the launcher ping, and the shop view with its details dialog and the
// fetch of its icons.
import { $, MB, b64, check, dec, now, plain, sizeText } from '../foundation/helpers.js';
import { NEW_TAB, html, iconHTML, fill, isolate, joined } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { btn, cancel, closeModal, ib, modal, toast } from '../foundation/ui.js';
import { hooks } from '../foundation/hooks.js';
import { bounded } from '../packages/zip.js';
import { blocked } from '../packages/manifest.js';
import { activate, drawTabs } from '../runtime/sessions.js';
import { goHome } from '../ui/home.js';
import { tile } from '../ui/marks.js';
import { showIcons, stopIcons } from './icons.js';
import {
  apiAddress, connectionOptions, convertCatalog, downloadAddress, hasUpdate, installedFor, shopCaption, storeLink,
} from './catalog.js';

/** @typedef {import('./catalog.js').StoreRow} StoreRow */

const REUSE_MS = 180_000;
const CATALOG_MS = 33_000;
const CATALOG_LIMIT = 12 * MB;
const PING_MS = 60_000;
const PING_LIMIT_MS = 7_000;
const ICON_MS = 8_500;
const ICON_LIMIT = 2 * MB;
const ICON_TYPE = /^image\/(png|jpeg|webp|gif)$/;
export const PAGE_SIZE = 36;

/** @type {Record<number, string>} */
const STATUS_TEXT = {
  403: 'יש לפתוח מחדש את לומורה דרך המפעיל.',
  404: 'גרסת התוסף השתנתה. יש לרענן את החנות.',
  413: 'חבילת התוסף גדולה מדי.',
  429: 'החנות עמוסה. אפשר לנסות שוב בעוד דקה.',
  502: 'החיבור לאתר קרנטה נכשל.',
  503: 'החנות אינה זמינה כעת.',
};
const TIMED_OUT = 'החנות לא הגיבה בזמן.';
const NO_CONNECTION = 'אין חיבור לחנות קרנטה.';
const NOT_JSON = 'החנות לא החזירה קטלוג תקין.';
const NOTHING_INSTALLABLE = 'לא נמצאו בחנות חבילות הניתנות להתקנה';
const NO_DIRECT = 'אין גישה ישירה להורדת התוסף';
const RESTART = 'יש לפתוח מחדש את Lumora.exe כדי להתחבר.';
const KEEP_USING = ' אפשר להמשיך להשתמש בתוספים המותקנים.';

// The failures of the network itself. A fetch or a body read reports one as a
// TypeError, the same type as a fault in the page's own code, which must not read
// "no connection" (nor send a download off to refresh the store).
const unreachable = new WeakSet();

/**
 * Awaits one network step of a store request (the fetch, a read of its body),
 * marking its TypeError as the network's.
 * @template T @param {Promise<T>} step @returns {Promise<T>}
 */
export async function overNetwork(step) {
  try {
    return await step;
  } catch (error) {
    if (error instanceof TypeError) unreachable.add(error);
    throw error;
  }
}

/** How a store request failed: stopped by its signal, no answer at all, or anything else. @param {any} error */
export function failureKind(error) {
  if (error?.name === 'AbortError' || error?.name === 'TimeoutError') return 'abort';
  return unreachable.has(error) ? 'network' : 'other';
}

/**
 * Fetches a store address in the current mode; a failure status becomes its
 * message, a request without answer keeps the browser's own failure.
 * @param {string} id @param {'' | 'image' | 'download'} part @param {AbortSignal} signal @param {StoreRow} [row]
 */
export async function fetchShop(id, part, signal, row) {
  const response = await overNetwork(fetch(apiAddress(id, part, row), connectionOptions(signal)));
  if (response.ok) return response;
  response.body?.cancel().catch(() => {});
  throw new Error(STATUS_TEXT[response.status] ?? `שגיאה בקבלת נתונים מהחנות (${response.status})`);
}

/** The response's body, whose read failures count as the network's. @param {Response} response */
function bodyOf(response) {
  const reader = (response.body ?? new Blob().stream()).getReader();
  return new ReadableStream({
    async pull(controller) {
      const { done, value } = await overNetwork(reader.read());
      if (done) controller.close();
      else controller.enqueue(value);
    },
    cancel: (reason) => reader.cancel(reason),
  });
}

/** @param {StoreRow} row */
export const installable = (row) => row.canInstall && !row.service;

const shopShown = () => page.view === 'shop';

const searchBox = () => /** @type {HTMLInputElement} */ ($('#q'));

/** The catalog's rows, checked as far as the page can before it offers them. @param {AbortSignal} signal */
async function loadCatalog(signal) {
  const response = await fetchShop('', '', signal);
  const rows = convertCatalog(JSON.parse(dec.decode(await bounded(bodyOf(response), CATALOG_LIMIT))));
  const first = rows.find((row) => row.canInstall);
  check(first, NOTHING_INSTALLABLE);
  if (!page.withLauncher && location.protocol === 'file:') await probeDirect(first, signal);
  return rows;
}

/**
 * A page from disk downloads straight from the store, which must allow it
 * for this page's origin; a HEAD request finds out before any install starts.
 * @param {StoreRow} row @param {AbortSignal} signal
 */
async function probeDirect(row, signal) {
  let good = false;
  try {
    const response = await overNetwork(fetch(downloadAddress(row), { ...connectionOptions(signal), method: 'HEAD' }));
    good = response.ok;
  } catch (error) {
    if (failureKind(error) === 'abort') throw error;
  }
  check(good, NO_DIRECT);
}

/** @param {any} error */
function refreshFailure(error) {
  const kind = failureKind(error);
  if (kind === 'abort') return TIMED_OUT;
  if (kind === 'network') return NO_CONNECTION;
  return error instanceof SyntaxError ? NOT_JSON : plain(error?.message) || NO_CONNECTION;
}

/**
 * (Re)loads the catalog. One fetch at a time; a good catalog is reused for
 * three minutes unless forced.
 * @param {boolean} force @param {boolean} [openAfter]
 */
export async function shopRefresh(force, openAfter = false) {
  if (page.shopBusy) return;
  if (page.shopReady && !force && now() - page.shopLoaded < REUSE_MS) return;
  page.shopBusy = true;
  page.shopError = '';
  homeStatus();
  if (shopShown()) renderShop();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), CATALOG_MS);
  try {
    const rows = await loadCatalog(controller.signal);
    Object.assign(page, { shopRows: rows, shopLoaded: now(), shopLimit: PAGE_SIZE, shopReady: true });
  } catch (error) {
    Object.assign(page, { shopReady: false, shopRows: [], shopLoaded: 0, shopError: refreshFailure(error) });
  } finally {
    clearTimeout(timer);
    page.shopBusy = false;
  }
  afterRefresh(force, openAfter);
}

/** @param {boolean} force @param {boolean} openAfter */
function afterRefresh(force, openAfter) {
  if (!page.shopReady && shopShown()) leaveShop();
  redrawFrame();
  const dialogOpen = /** @type {HTMLDialogElement} */ ($('#modal')).open;
  if (page.shopReady && openAfter && !page.current && !dialogOpen) goShop();
  else if (shopShown() && !page.current) renderShop();
  if (!page.shopReady && force) toast(page.shopError + KEEP_USING);
}

/** Back to the library when the store is gone; a plugin in front stays in front. */
function leaveShop() {
  page.view = 'all';
  page.filter = 'all';
  searchBox().value = '';
  drawTabs();
  if (!page.current) hooks.renderCards();
}

export function goShop() {
  if (!page.shopReady) return shopRefresh(true, true);
  page.view = 'shop';
  page.shopFilter = 'all';
  page.shopLimit = PAGE_SIZE;
  searchBox().value = '';
  activate('');
  /** @type {HTMLElement} */ ($('#home')).scrollTop = 0;
  return shopRefresh(false);
}

/** Starts the store connection once the page is up. */
export function connectStore() {
  if (page.withLauncher) {
    setInterval(ping, PING_MS);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') ping();
    });
    addEventListener('online', () => shopRefresh(false));
    shopRefresh(false);
  } else if (location.protocol === 'file:' && navigator.onLine) {
    shopRefresh(false);
  }
}

/** Asks the launcher whether it still runs with this page's token. */
async function ping() {
  let alive = false;
  try {
    alive = (await fetch('/alive', connectionOptions(AbortSignal.timeout(PING_LIMIT_MS)))).status === 204;
  } catch {
    // A launcher that has gone answers nothing.
  }
  if (alive) {
    if (!page.shopReady && !page.shopBusy && navigator.onLine) shopRefresh(false);
  } else if (page.shopReady) {
    launcherLost();
  }
}

function launcherLost() {
  Object.assign(page, { shopReady: false, shopRows: [], shopError: RESTART });
  if (shopShown() && !page.current) goHome();
  else if (shopShown()) page.view = 'all';
  redrawFrame();
  toast(RESTART);
}

/** The rail shows the shop only while the store is ready; the badge tells the state. */
function redrawFrame() {
  hooks.drawRail();
  homeStatus();
}

/** Redraws the store badge in the header. */
export function homeStatus() {
  const badge = /** @type {HTMLButtonElement} */ ($('#shopState'));
  // Until an attempt has failed there is nothing to reconnect: a page that
  // has not finished its first refresh is still connecting.
  const connecting = page.shopBusy || (!page.shopReady && !page.shopError);
  const label = page.shopReady ? 'החנות מחוברת' : connecting ? 'מתחבר לחנות…' : 'חיבור מחדש';
  badge.hidden = !page.withLauncher || Boolean(page.current) || page.view === 'shop';
  badge.className = page.shopReady ? 'storeBadge online' : 'storeBadge';
  badge.disabled = connecting;
  badge.title = page.shopReady ? 'פתיחת חנות קרנטה' : page.shopError || label;
  badge.dataset.act = page.shopReady ? 'shop' : 'connect';
  fill(badge, html`<span class="dot"></span><span>${label}</span>`);
}

/** @type {[typeof page.shopFilter, string, (row: StoreRow) => boolean][]} key, label, which rows it keeps */
const FILTERS = [
  ['all', 'הכול', () => true],
  ['installed', 'מותקנים', (row) => Boolean(installedFor(row))],
  ['supported', 'חבילות תוסף', installable],
  ['update', 'עדכונים', (row) => installable(row) && hasUpdate(row)],
];

const collator = new Intl.Collator('he');

/** @type {Record<typeof page.shopOrder, ((a: StoreRow, b: StoreRow) => number) | null>} */
const ORDERS = {
  default: null,
  name: (a, b) => collator.compare(a.name, b.name),
  popular: (a, b) => b.count - a.count,
};

/** The shop order dialog's options: key and label. */
export const SHOP_ORDERS = [['default', 'לפי סדר החנות'], ['name', 'לפי שם'], ['popular', 'לפי מספר הורדות']];

/** @param {StoreRow} row */
const searchText = (row) => [row.name, row.author, row.description, row.long, row.uid, ...row.tags].join(' ').toLowerCase();

/** The rows the filter and the search keep, in the chosen order. @param {string} query */
function selected(query) {
  const keep = /** @type {(row: StoreRow) => boolean} */ (FILTERS.find(([key]) => key === page.shopFilter)?.[2]);
  const rows = page.shopRows.filter((row) => keep(row) && searchText(row).includes(query));
  const order = ORDERS[page.shopOrder];
  return order ? rows.sort(order) : rows;
}

/** Draws the shop view into the home area. */
export function renderShop() {
  const query = searchBox().value.trim().toLowerCase();
  /** @type {Element} */ ($('.hero h1')).textContent = 'חנות התוספים';
  drawHeroLine();
  fill(/** @type {Element} */ ($('#filters')), html`${FILTERS.map(([key, label, keep]) => filterButton(key, label, page.shopRows.filter(keep).length))}`);
  /** @type {HTMLButtonElement} */ ($('#sort')).disabled = false;
  drawStatus();
  const rows = selected(query);
  const cards = /** @type {HTMLElement} */ ($('#cards'));
  cards.classList.toggle('list', page.list);
  const more = rows.length > page.shopLimit ? html`<div class="more">${btn('moreShop', '', 'תוספים נוספים', 'secondary')}</div>` : '';
  fill(cards, rows.length ? html`${rows.slice(0, page.shopLimit).map(card)}${more}` : emptyState(query));
  showIcons($('#home'), fetchIcon);
}

function drawHeroLine() {
  const words = /** @type {Element} */ ($('.hero .words'));
  let line = words.querySelector('.heroLine');
  if (!line) {
    line = document.createElement('p');
    line.className = 'heroLine';
    /** @type {Element} */ (words.querySelector('h1')).after(line);
  }
  line.textContent = 'הורדה מחנות קרנטה והתקנה ישירה בלומורה';
}

/** @param {string} key @param {string} label @param {number} count */
function filterButton(key, label, count) {
  const active = key === page.shopFilter;
  return html`<button type="button" class="${active ? 'chip active' : 'chip'}" data-market="${key}" aria-pressed="${String(active)}"><span>${label}</span><span class="count">${count}</span></button>`;
}

function drawStatus() {
  const time = new Date(page.shopLoaded).toLocaleTimeString('he-IL', { hour: '2-digit', minute: '2-digit' });
  fill(/** @type {Element} */ ($('#shopStatus')), html`<span class="live"></span><b>חנות קרנטה</b><span>•</span>
    <span>${page.shopBusy ? 'מרענן…' : html`עודכן ב־${isolate(time)}`}</span><span class="grow"></span>
    <span class="note">התקנה לאחר בדיקת החבילה ואישור ההרשאות</span>`);
}

/** The tile of a store row: its palette by the ID's last two hex digits, the store's icon later. @param {StoreRow} row */
function storeTile(row) {
  const marked = tile({ id: row.id, color: parseInt(row.id.slice(-2), 16) });
  return row.hasImage ? html`<span class="storeTile" data-image="${row.id}" data-version="${row.version}">${marked}</span>` : marked;
}

/** @param {StoreRow} row */
function card(row) {
  const record = installedFor(row);
  const update = hasUpdate(row);
  return html`<article class="card shopCard" data-id="${row.id}" data-act="shopDetail">
    <div class="head">${storeTile(row)}<div class="titles"><h3>${row.name}</h3>
      <p class="by">${row.author ? isolate(row.author) : 'חנות קרנטה'} • ${isolate(row.version)}</p></div></div>
    <p class="desc">${row.description || shopCaption(row)}</p>
    <div class="foot">${footButton(row, record, update)}<small class="kind">${kindNote(row, record, update)}</small>
      <span class="grow"></span>${ib('shopDetail', 'menu', `פרטי ${row.name}`)}</div>
  </article>`;
}

/** @param {StoreRow} row @param {any} record @param {boolean} update */
function footButton(row, record, update) {
  if (record && !update) {
    return blocked(record)
      ? btn('detail', 'info', 'ניהול', 'open', { 'data-id': record.id })
      : btn('launch', 'left', 'פתיחה', 'open', { 'data-id': record.id });
  }
  if (installable(row)) return btn('getShop', 'download', update ? 'עדכון' : 'התקנה', 'open');
  return btn('shopDetail', 'info', 'מידע', 'open');
}

/** @param {StoreRow} row @param {any} record @param {boolean} update */
function kindNote(row, record, update) {
  if (row.service) return 'שירות חיצוני';
  if (!installable(row)) return 'הורדה חיצונית';
  if (record && !update) return 'מותקן';
  if (row.requiresNetwork) return 'דורש רשת';
  return row.size > 0 ? isolate(sizeText(row.size)) : '';
}

/** @param {string} query */
function emptyState(query) {
  const heading = page.shopBusy ? 'טוען את הקטלוג…'
    : page.shopError && !page.shopRows.length ? 'הקטלוג לא זמין כרגע'
      : page.shopFilter === 'update' && !query ? 'לא נמצאו עדכונים' : 'לא נמצאו תוצאות';
  const retry = !page.shopBusy && page.shopError
    ? html`<div class="actions">${btn('refreshShop', 'refresh', 'ניסיון נוסף', 'primary')}${btn('choose', 'folder', 'התקנה מקובץ', 'secondary')}</div>`
    : '';
  return html`<div class="empty">${iconHTML('shop', 30)}<h3>${heading}</h3>${retry}</div>`;
}

/** The shop order dialog. */
export function shopSort() {
  modal('סדר החנות', html`${SHOP_ORDERS.map(([key, label]) => orderOption(key, label))}`);
}

/** @param {string} key @param {string} label */
const orderOption = (key, label) => html`<button type="button" class="option" data-shop-sort="${key}">
  ${iconHTML(key === page.shopOrder ? 'check' : 'sort', 25)}<span><b>${label}</b></span></button>`;

/** The details dialog of a store row. @param {StoreRow | undefined} row */
export function shopDetail(row) {
  if (!row) return;
  const record = installedFor(row);
  const update = hasUpdate(row);
  const size = row.size > 0 ? html` • ${isolate(sizeText(row.size))}` : '';
  const facts = html`גרסה ${isolate(row.version)}${size} • ${isolate(row.count.toLocaleString('he-IL'))} הורדות`;
  const body = html`<div class="shopHead">${tile({ id: row.id, color: 0 })}<div><b>${row.author ? isolate(row.author) : 'קרנטה'}</b>
      <p>${facts}</p></div></div>
    <p>${row.long || row.description || shopCaption(row)}</p>
    ${row.tags.length ? html`<p class="muted">${joined(row.tags.map(isolate), ' • ')}</p>` : ''}
    ${row.ratings > 0 ? html`<p>דירוג ${isolate(row.rating.toFixed(1))} מתוך 5 לפי ${isolate(row.ratings)} מדרגים</p>` : ''}
    ${record ? html`<p>גרסה מותקנת ${isolate(record.version)}</p>` : ''}
    <p class="tip">${detailTip(row)}</p>
    <p class="links"><a href="${storeLink(row)}" ${NEW_TAB}>עמוד התוסף בקרנטה</a>${row.canInstall
      ? html`<span>　•　</span><a href="${downloadAddress(row)}" ${NEW_TAB}>הורדת קובץ מקורי</a>` : ''}</p>
    ${row.sha ? html`<details><summary>אימות הקובץ • SHA-256</summary><code dir="ltr">${row.sha}</code></details>` : ''}`;
  modal(row.name, body, html`${cancel()}${detailAction(row, record, update)}`);
}

/** @param {StoreRow} row */
function detailTip(row) {
  if (row.service) return 'תוסף זה מצריך שירות חיצוני. לומורה אינה מתקינה שירותי מערכת.';
  if (!row.canInstall) return 'הקובץ אינו מיועד להתקנה ישירה כתוסף HTML.';
  return `${row.requiresNetwork ? 'התוסף מבקש גישה לרשת. ' : ''}לפני ההתקנה יוצגו ההרשאות מתוך החבילה. יכולות שתלויות בקרנטה אינן זמינות כאן.`;
}

/** @param {StoreRow} row @param {any} record @param {boolean} update */
function detailAction(row, record, update) {
  if (record && !update) return btn('detail', '', 'ניהול התוסף', 'primary', { 'data-id': record.id });
  if (row.canInstall) return btn('getShop', 'download', record ? 'הורדת עדכון' : 'הורדה והתקנה', 'primary', { 'data-id': row.id });
  return '';
}

/** The row of the current catalog with a store ID. @param {string} id */
export const shopRow = (id) => page.shopRows.find((row) => row.id === id);

/** Another view is drawn: the icons stop, and the badge, hidden in the shop, comes back. */
export function leftShop() {
  stopIcons();
  homeStatus();
}

/**
 * A store icon as a data: URL; empty for a type the page does not show.
 * @param {string} id @param {AbortSignal} signal
 */
async function fetchIcon(id, signal) {
  const response = await fetchShop(id, 'image', AbortSignal.any([signal, AbortSignal.timeout(ICON_MS)]));
  const type = (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
  if (!ICON_TYPE.test(type)) {
    await response.body?.cancel();
    return '';
  }
  return `data:${type};base64,${b64(await bounded(bodyOf(response), ICON_LIMIT))}`;
}

/** A filter button of the shop. @param {string} key */
export function chooseMarket(key) {
  page.shopFilter = /** @type {typeof page.shopFilter} */ (key);
  page.shopLimit = PAGE_SIZE;
  renderShop();
}

/** An option of the shop order dialog. @param {string} key */
export function chooseShopOrder(key) {
  page.shopOrder = /** @type {typeof page.shopOrder} */ (key);
  closeModal();
  renderShop();
}

export function moreShop() {
  page.shopLimit += PAGE_SIZE;
  renderShop();
}
