// @ts-check
// Desks: named arrangements of the open tabs, with their split pairs and the
// share of each, saved in the preferences and reopened in one step.
import { $, plain } from '../foundation/helpers.js';
import { html, fill, iconHTML, isolate, joined } from '../foundation/markup.js';
import { tellApart } from './selection.js';
import { page } from '../foundation/page.js';
import { read, write } from '../foundation/store.js';
import { askToDestroy, btn, closeModal, ib, modal, toast } from '../foundation/ui.js';
import { ID_PATTERN, blocked } from '../packages/manifest.js';
import { SHARE_MAX, SHARE_MIN } from '../runtime/layout.js';
import { activate, focusSession, launch, orderedTabs, picker } from '../runtime/sessions.js';

/** @typedef {{ name: string, ids: string[], groups: import('../runtime/layout.js').Pair[], active: string }} Desk */

const MAX_IDS = 500;
const NAME_MAX = 48;
const MISSING = 'תוסף חסר';
const SEPARATOR = '  •  ';

/** @param {unknown} value @returns {value is Record<string, any>} */
const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

/** @param {unknown} ids @returns {ids is string[]} */
const goodIds = (ids) => Array.isArray(ids) && ids.length > 0 && ids.length <= MAX_IDS
  && ids.every((id) => typeof id === 'string' && ID_PATTERN.test(id)) && new Set(ids).size === ids.length;

/** One stored desk rebuilt from its four fields, or null when any rule fails. @param {unknown} d @returns {Desk | null} */
function cleanDesk(d) {
  if (!isRecord(d) || !goodIds(d.ids) || typeof d.active !== 'string' || !d.ids.includes(d.active) || !Array.isArray(d.groups)) return null;
  const name = plain(d.name, NAME_MAX);
  if (!name) return null;
  const { ids } = d;
  const seen = new Set();
  const groups = [];
  // One bad group drops the whole desk.
  for (const g of d.groups) {
    if (!isRecord(g) || !ids.includes(g.a) || !ids.includes(g.b) || g.a === g.b || seen.has(g.a) || seen.has(g.b)) return null;
    if (typeof g.size !== 'number' || !Number.isFinite(g.size)) return null;
    seen.add(g.a).add(g.b);
    groups.push({ a: g.a, b: g.b, size: Math.min(SHARE_MAX, Math.max(SHARE_MIN, g.size)) });
  }
  return { name, ids: [...ids], groups, active: d.active };
}

/** The valid desks of any value, each rebuilt; equal names are kept. @param {unknown} value @returns {Desk[]} */
export function cleanDesks(value) {
  if (!Array.isArray(value)) return [];
  return value.map(cleanDesk).filter((d) => d !== null);
}

/** @param {string} id */
export const deskName = (id) => page.plugins.get(id)?.name ?? MISSING;

/** @param {string} id */
export function deskBlocked(id) {
  const p = page.plugins.get(id);
  return !p || Boolean(blocked(p));
}

/** One line naming the tabs; a pair's members are named together. @param {string[]} ids @param {import('../runtime/layout.js').Pair[]} groups */
export function deskSummary(ids, groups) {
  const apart = tellApart(page.plugins.values());
  /** A plugin's name, with what tells it from another of that name. @param {string} id */
  const named = (id) => {
    const second = apart.get(id);
    return second ? html`${deskName(id)} (${isolate(second)})` : html`${deskName(id)}`;
  };
  const pieces = [];
  for (const id of ids) {
    if (groups.some((g) => g.b === id)) continue;
    const pair = groups.find((g) => g.a === id);
    pieces.push(pair ? html`${named(pair.a)} לצד ${named(pair.b)}` : named(id));
  }
  return joined(pieces, SEPARATOR);
}

/** Stores the list; it becomes the list in memory only once stored. @param {Desk[]} list */
export async function putDesks(list) {
  await write(['prefs', 'desks', list]);
  page.desks = list;
}

export async function readDesks() {
  page.desks = cleanDesks(await read('prefs', 'desks'));
}

/** @param {Desk} desk @param {number} index */
function deskRow(desk, index) {
  const off = desk.ids.some(deskBlocked);
  return html`<div class="deskRow" data-id="${index}"><button type="button" data-act="openDesk" class="deskOpen"${off ? html` disabled` : ''}>${iconHTML('desk', 22)}<span><b>${desk.name}</b><small>${deskSummary(desk.ids, desk.groups)}${off ? ' · נדרשת התקנה או הפעלה של תוסף' : ''}</small></span></button>${ib('dropDesk', 'trash', `הסרת שולחן ${desk.name}`)}</div>`;
}

function saveBlock() {
  const ids = orderedTabs();
  if (!ids.length) return html`<p class="tip">כדי ליצור שולחן חדש, פתח תחילה את הכלים שתרצה לכלול בו.</p>`;
  return html`<div class="deskSave"><b>שמירת הלשוניות הנוכחיות</b><small>${deskSummary(ids, page.pairs)}</small>
<div class="deskField"><input id="deskTitle" type="text" aria-label="שם השולחן" placeholder="שם השולחן" maxlength="${NAME_MAX}" autocomplete="off">${btn('saveDesk', 'plus', 'שמירה', 'primary')}</div>
<p id="deskMsg" role="status"></p></div>`;
}

export function showDesks() {
  modal('שולחנות עבודה', html`<p>אפשר לשמור את הלשוניות הפתוחות ואת חלוקת החלונות. פתיחת שולחן מוסיפה את הכלים שלו ומשאירה את שאר הלשוניות פתוחות.</p>
${page.desks.map(deskRow)}${saveBlock()}`,
  html`<small class="deskNote">השולחנות נשמרים בדפדפן זה. תוכן הלשוניות נשמר בנפרד לפי יכולות התוסף.</small>${btn('deskTools', 'tools', 'בחירת כלים', 'secondary')}`, 'desks');
  const field = /** @type {HTMLInputElement | null} */ ($('#deskTitle'));
  field?.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    /** @type {HTMLElement} */ ($('#modal [data-act=saveDesk]')).click();
  });
}

/** @param {string} text */
function refuse(text) {
  fill(/** @type {HTMLElement} */ ($('#deskMsg')), html`${text}`);
  /** @type {HTMLElement} */ ($('#deskTitle')).focus();
}

export async function saveDesk() {
  const field = /** @type {HTMLInputElement | null} */ ($('#deskTitle'));
  if (!field) return;
  const name = plain(field.value, NAME_MAX);
  const ids = orderedTabs();
  if (!name) return refuse('יש להזין שם לשולחן.');
  if (page.desks.some((d) => d.name === name)) return refuse('שם זה כבר שמור. יש לבחור שם אחר.');
  // A longer desk would be dropped when the desks are read at the next start.
  if (ids.length > MAX_IDS) return refuse(`אפשר לשמור בשולחן עד ${MAX_IDS} לשוניות.`);
  const desk = { name, ids, groups: page.pairs.map((p) => ({ ...p })), active: page.current || ids[0] };
  await putDesks([desk, ...page.desks]);
  closeModal();
  toast(`שולחן העבודה ״${name}״ נשמר`);
}

/** @param {string} index */
const deskAt = (index) => (/^\d+$/.test(index) ? page.desks[Number(index)] : undefined);

/** Opens a desk's tabs beside the others, with its pairs and shares. @param {string} index */
export async function openDesk(index) {
  const desk = deskAt(index);
  if (!desk || desk.ids.some(deskBlocked)) return;
  closeModal();
  page.busy = true;
  try {
    const others = orderedTabs().filter((id) => !desk.ids.includes(id));
    for (const id of desk.ids) {
      if (page.sessions.has(id)) continue;
      await launch(id);
      if (!page.sessions.has(id)) throw new Error(`פתיחת התוסף ${deskName(id)} לא הושלמה`);
    }
    const involved = (/** @type {import('../runtime/layout.js').Pair} */ p) => desk.ids.includes(p.a) || desk.ids.includes(p.b);
    page.pairs = [...page.pairs.filter((p) => !involved(p)), ...desk.groups.map((g) => ({ ...g }))];
    page.tabOrder = [...desk.ids, ...others];
    activate(desk.active);
    focusSession(desk.active);
  } finally {
    page.busy = false;
  }
}

/** @param {string} index */
export async function dropDesk(index) {
  const desk = deskAt(index);
  if (!desk) return;
  closeModal();
  const yes = await askToDestroy('הסרת שולחן עבודה', html`<p>להסיר את הסידור השמור ״${desk.name}״? התוספים והנתונים שלהם יישארו במקומם.</p>`, 'הסרה');
  if (yes) await putDesks(page.desks.filter((d) => d !== desk));
  showDesks();
}

export function deskTools() {
  closeModal();
  picker(false);
}
