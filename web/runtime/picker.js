// @ts-check
// The plugin picker: a searchable list of every plugin, to open one, or to open
// one beside the current session.
import { $ } from '../foundation/helpers.js';
import { hooks } from '../foundation/hooks.js';
import { html, fill, iconHTML, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { btn, modal } from '../foundation/ui.js';
import { blocked } from '../packages/manifest.js';
import { little } from '../ui/marks.js';
import { pickRows, tellApart } from '../ui/selection.js';

const LABEL = 'חיפוש כלי או תוסף';

const list = () => /** @type {HTMLElement | null} */ ($('#pickList'));
const field = () => /** @type {HTMLInputElement | null} */ ($('#pickQ'));

/** Opens the picker; for a split, the chosen plugin opens beside the current one. @param {boolean} split */
export function picker(split) {
  const current = page.sessions.get(page.current);
  const side = split && current ? page.current : '';
  const title = side ? html`פתיחה לצד ${isolate(current.m.name)}` : 'כלים ותוספים';
  const foot = side ? '' : html`${btn('install', 'plus', 'התקנת תוסף', 'secondary')}${page.shopReady ? btn('shop', 'shop', 'לחנות', 'secondary') : ''}`;
  modal(title, html`<label class="search pickSearch">${iconHTML('search')}<input id="pickQ" type="search" autocomplete="off" placeholder="${LABEL}" aria-label="${LABEL}"></label>
<div id="pickList" class="pickList" data-side="${side}"></div>`, foot, 'launcher');
  const q = /** @type {HTMLInputElement} */ (field());
  q.addEventListener('input', () => drawPicker());
  q.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    // Else the Enter, once the dialog is gone, would press the button that opened it.
    event.preventDefault();
    /** @type {HTMLElement | null} */ (list()?.querySelector('[data-act=pick]'))?.click();
  });
  drawPicker();
  q.focus();
}

/** @param {any} p @param {Map<string, string>} apart */
function row(p, apart) {
  const tag = blocked(p) ? 'ניהול' : page.sessions.has(p.id) ? 'פתוח' : '';
  const second = apart.get(p.id);
  const name = second ? html`<span class="twoLines">${p.name}<small>${isolate(second)}</small></span>` : html`<span>${p.name}</span>`;
  return html`<div class="pickRow" data-id="${p.id}"><button type="button" data-act="pick" class="pickName">${little(p)}${name}${tag ? html`<small class="tag">${tag}</small>` : ''}</button>${hooks.pinButton(p)}</div>`;
}

/** Redraws the picker's list from its search text, keeping the scroll position. */
export function drawPicker() {
  const box = list();
  if (!box) return;
  const rows = pickRows(page.plugins.values(), { side: box.dataset.side ?? '', query: field()?.value ?? '', pinned: page.pinned });
  const top = box.scrollTop;
  const apart = tellApart(page.plugins.values());
  fill(box, rows.length ? html`${rows.map((p) => row(p, apart))}` : html`<p class="none">לא נמצאו כלים מתאימים</p>`);
  box.scrollTop = top;
}

/** The side id the open picker was opened for. */
export const pickerSide = () => list()?.dataset.side ?? '';
