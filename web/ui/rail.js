// @ts-check
// The rail: the main views, the tool picker, the pinned plugins, help and
// settings; and the pins themselves, an ordered set kept in the preferences.
import { $ } from '../foundation/helpers.js';
import { hooks } from '../foundation/hooks.js';
import { html, iconHTML, refill } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { read, write } from '../foundation/store.js';
import { ib } from '../foundation/ui.js';
import { drawPicker } from '../runtime/picker.js';
import { little, names, symbols } from './marks.js';
import { renderCards } from './home.js';

const MAIN = ['all', 'shop', 'tools', 'fav', 'recent'];
const END = ['help', 'settings'];
const TITLES = { tools: 'כלים ותוספים' };

/** @param {string} key */
const viewItem = (key) => html`<button type="button" data-act="${key}" class="rail-${key}" title="${TITLES[key] ?? names[key]}"><span class="pill">${iconHTML(symbols[key], 23)}</span><span class="label">${names[key]}</span></button>`;

/** @param {any} p */
const pinItem = (p) => html`<button type="button" data-act="launch" data-id="${p.id}" class="railpin" title="${p.name}"><span class="pill">${little(p)}</span><span class="label">${p.name}</span></button>`;

/** Marks the active items: the home view's item, or the pins of the sessions shown. @param {HTMLElement} rail */
function markRail(rail) {
  for (const item of rail.querySelectorAll('button')) {
    const id = item.dataset.id;
    const base = id ? 'railpin' : `rail-${item.dataset.act}`;
    const on = id ? id === page.current || id === page.sideId : !page.current && page.view === item.dataset.act;
    const classes = on ? `${base} active` : base;
    if (item.className === classes) continue;
    item.className = classes;
    if (on) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
}

/** Draws the rail from the view, the sessions and the pins; a switch between sessions only moves the marks. */
export function drawRail() {
  hooks.shopBadge();
  const main = MAIN.filter((key) => key !== 'shop' || page.shopReady);
  const pins = [...page.pinned].map((id) => page.plugins.get(id)).filter(Boolean);
  const rail = /** @type {HTMLElement} */ ($('#rail'));
  refill(rail, html`${main.map(viewItem)}${pins.length ? html`<hr class="sep">${pins.map(pinItem)}` : ''}<span class="grow spacer"></span>${END.map(viewItem)}`);
  markRail(rail);
}

/** Stores the pins, in pin order. */
export const savePins = () => write(['prefs', 'pinned', [...page.pinned]]);

/** Reads the stored pins, keeping those of installed plugins. */
export async function readPins() {
  const stored = await read('prefs', 'pinned');
  if (Array.isArray(stored)) page.pinned = new Set(stored.filter((id) => typeof id === 'string' && page.plugins.has(id)));
}

/** The pin toggle of a card or picker row. @param {any} p */
export function pinButton(p) {
  const on = page.pinned.has(p.id);
  return ib('pin', 'pin', on ? `ביטול הצמדה של ${p.name}` : `הצמדה לסרגל של ${p.name}`, on ? 'pinned' : '', { 'aria-pressed': String(on) });
}

/** Pins or unpins; a failed store puts the set back exactly as it was. @param {string} id */
export async function pin(id) {
  if (!page.plugins.has(id)) return;
  const before = new Set(page.pinned);
  if (page.pinned.has(id)) page.pinned.delete(id);
  else page.pinned.add(id);
  try {
    await savePins();
  } catch (error) {
    page.pinned = before;
    throw error;
  }
  drawRail();
  const field = /** @type {HTMLInputElement | null} */ ($('#pickQ'));
  if (field) {
    drawPicker();
    field.focus();
  }
  if (!page.current && page.view !== 'shop') renderCards();
}
