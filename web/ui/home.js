// @ts-check
// The home view: the library of installed plugins as cards, with its filters,
// search, orders, layouts and empty states, and the way back to it (goHome).
import { $ } from '../foundation/helpers.js';
import { hooks } from '../foundation/hooks.js';
import { html, fill, iconHTML, isolate, raw } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { pref, write } from '../foundation/store.js';
import { btn, closeModal, ib, modal } from '../foundation/ui.js';
import { blocked, developing, missing, templeId } from '../packages/manifest.js';
import { activate } from '../runtime/sessions.js';
import { coverColour, coverMark } from './marks.js';
import { selectCards, tellApart } from './selection.js';

const HEADLINES = { fav: 'מועדפים', recent: 'נפתחו לאחרונה', all: 'ספריית התוספים' };

/** [key, label, count from the totals] in their order on the filter row. */
const FILTERS = /** @type {const} */ ([
  ['all', 'הכול', (/** @type {number} */ total) => total],
  ['added', 'מותקנים', (_total, /** @type {number} */ added) => added],
  ['builtin', 'מובנים', (/** @type {number} */ total, /** @type {number} */ added) => total - added],
]);

export const ORDERS = [
  ['default', 'התקנות חדשות תחילה'],
  ['name', 'לפי שם התוסף'],
  ['recent', 'לפי פתיחה אחרונה'],
];

const EMPTY = {
  query: ['search', 'לא נמצאו תוצאות', 'אפשר לנסות שם או תיאור אחר.'],
  fav: ['star', 'עדיין אין כאן מועדפים', 'לחיצה על הכוכב בכרטיס התוסף תוסיף אותו לכאן.'],
  other: ['recent', 'אין תוספים להצגה', 'תוספים שייפתחו יופיעו כאן.'],
};

const TEMPLE_TEXT = 'סיור תלת־ממדי בבית המקדש, בחצרות ובהיכל.';
const NO_DESCRIPTION = 'פרטים על התוסף זמינים בחלון ההרשאות.';

const search = () => /** @type {HTMLInputElement} */ ($('#q'));

/** The skeleton's install and import buttons, kept while the store view holds the row. */
let homeActions = '';
/** Whether the action row now holds the store's buttons. */
let shopActions = false;

function drawActions() {
  const row = /** @type {HTMLElement} */ ($('.find .actions'));
  if (!homeActions) homeActions = row.innerHTML;
  const shop = page.view === 'shop';
  if (shop === shopActions) return;
  shopActions = shop;
  fill(row, shop
    ? html`${btn('refreshShop', 'refresh', 'רענון החנות', 'primary')}${btn('home', 'grid', 'התוספים שלי', 'secondary')}`
    : raw(homeActions));
}

function drawToggle() {
  for (const [act, on] of [['grid', !page.list], ['list', page.list]]) {
    const button = /** @type {HTMLElement} */ ($(`.layoutToggle [data-act=${act}]`));
    button.classList.toggle('active', Boolean(on));
    button.setAttribute('aria-pressed', String(on));
  }
}

/** @param {number} total @param {number} added */
const filterRow = (total, added) => FILTERS.map(([key, label, count]) => {
  const on = page.filter === key;
  return html`<button type="button" data-filter="${key}" class="${on ? 'chip active' : 'chip'}" aria-pressed="${String(on)}"><span>${label}</span><span class="count">${count(total, added)}</span></button>`;
});

/** The card's warning: why it is blocked, or that it asks for more than the page can give. @param {any} p */
const warningOf = (p) => blocked(p) || (!p.builtin && p.permissions && missing(p).length ? 'תאימות חלקית' : '');

/** @param {any} p */
function openButton(p) {
  return blocked(p)
    ? btn('detail', 'info', 'פרטים', 'open', { 'aria-label': `פרטים ${p.name}` })
    : btn('launch', 'left', 'פתיחה', 'open', { 'aria-label': `פתיחה ${p.name}` });
}

/** @param {any} p */
function starButton(p) {
  const on = Boolean(p.fav);
  return ib('star', 'star', on ? 'הסרה מהמועדפים' : 'הוספה למועדפים', on ? 'starred' : '', { 'aria-pressed': String(on) });
}

/**
 * The mark of a plugin in development; while the browser asks again for its
 * folder, that too, with the one click that asks.
 * @param {any} p
 */
function folderNote(p) {
  const state = page.folderAccess.get(p.id);
  const asks = state === 'prompt' || state === 'denied';
  return html`<p class="devNote"><small class="devMark">בפיתוח</small>${asks ? html` <span>הדפדפן מבקש אישור מחדש לקריאת התיקייה.</span> ${btn('folderAccess', '', 'מתן גישה לתיקייה', 'link', { 'aria-label': `מתן גישה לתיקייה של ${p.name}` })}` : ''}</p>`;
}

/**
 * One plugin as a bound volume with its title and foot; a plugin that shares
 * its name shows what tells it apart below the name.
 * @param {any} p @param {Map<string, string>} [apart]
 */
export function card(p, apart = new Map()) {
  const description = p.id === templeId ? TEMPLE_TEXT : p.description || NO_DESCRIPTION;
  const warning = warningOf(p);
  const second = apart.get(p.id);
  return html`<article class="card toolCard" data-id="${p.id}">
<div class="head"><div class="volume" style="--leather:${coverColour(p)}" aria-hidden="true"><span class="cover">${coverMark(p)}</span></div>
<div class="titles"><h3>${p.name}</h3>${second ? html`<small class="by">${isolate(second)}</small>` : ''}<p>${description}</p>${developing(p) ? folderNote(p) : ''}</div></div>
<div class="foot">${openButton(p)}${warning ? html`<small class="warning">${warning}</small>` : ''}<span class="grow"></span>${starButton(p)}${hooks.pinButton(p)}${ib('detail', 'menu', `ניהול ${p.name}`)}</div>
</article>`;
}

/** @param {string} query */
function emptyState(query) {
  const [glyph, heading, sentence] = query ? EMPTY.query : page.view === 'fav' ? EMPTY.fav : EMPTY.other;
  return html`<div class="empty">${iconHTML(glyph, 30)}<h3>${heading}</h3><p>${sentence}</p>${btn('home', '', 'לכל התוספים', 'secondary')}</div>`;
}

/** Redraws the whole home view from the current state. */
export function renderCards() {
  const shop = page.view === 'shop';
  drawActions();
  /** @type {HTMLElement} */ ($('#shopStatus')).hidden = !shop;
  search().placeholder = shop ? 'חיפוש בחנות...' : 'חיפוש כלי או תוסף';
  drawToggle();
  if (shop) return hooks.drawShop();
  hooks.pauseShop();
  const query = search().value.trim().toLowerCase();
  const { total, added, shown } = selectCards(page.plugins.values(), { view: page.view, filter: page.filter, sort: page.sort, query });
  /** @type {HTMLElement} */ ($('#home h1')).textContent = HEADLINES[page.view] ?? HEADLINES.all;
  fill(/** @type {HTMLElement} */ ($('#filters')), html`${filterRow(total, added)}`);
  /** @type {HTMLButtonElement} */ ($('#sort')).disabled = page.view === 'recent';
  const cards = /** @type {HTMLElement} */ ($('#cards'));
  cards.classList.toggle('list', page.list);
  const apart = tellApart(page.plugins.values());
  fill(cards, shown.length ? html`${shown.map((p) => card(p, apart))}` : emptyState(query));
}

/** @param {string} id */
export async function star(id) {
  const p = page.plugins.get(id);
  if (!p) return;
  // The flag stays flipped even when the write fails; the error dialog says so.
  p.fav = !p.fav;
  try {
    await write(['meta', id, p]);
  } finally {
    renderCards();
  }
}

export function sortDialog() {
  const rows = ORDERS.map(([key, label]) =>
    html`<button type="button" class="option" data-sort="${key}">${page.sort === key ? iconHTML('check', 22) : html`<span class="mark"></span>`}<span>${label}</span></button>`);
  modal('סדר התוספים', html`${rows}`);
}

/** @param {string} key */
export function chooseSort(key) {
  if (!ORDERS.some(([k]) => k === key)) return undefined;
  page.sort = key;
  closeModal();
  renderCards();
  return pref();
}

/** @param {string} key */
export function chooseFilter(key) {
  if (!FILTERS.some(([k]) => k === key)) return;
  page.filter = key;
  renderCards();
}

/** @param {boolean} on */
export function setList(on) {
  page.list = on;
  renderCards();
  return pref();
}

/**
 * Enters a home view: the filter back to all, the search emptied, no session
 * on the stage, scrolled to the top.
 * @param {'all' | 'fav' | 'recent' | 'shop'} [key]
 */
export function goHome(key = 'all') {
  page.view = key;
  page.filter = 'all';
  search().value = '';
  activate('');
  /** @type {HTMLElement} */ ($('#home')).scrollTop = 0;
}

/** Typing redraws at every input. */
export function bindSearch() {
  search().addEventListener('input', () => renderCards());
}

/** Enter outside composition opens the first card. */
export function bindSearchEnter() {
  search().addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    /** @type {HTMLElement | null} */ ($('#cards .card'))?.click();
  });
}
