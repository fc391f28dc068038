// @ts-check
// The install review: what an import batch holds, what was refused and why,
// each plugin with its requested permissions; then the commit of the user's
// choice in one transaction. Nothing is launched by an install.
import { $ } from '../foundation/helpers.js';
import { html, isolate, joined } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { write } from '../foundation/store.js';
import { btn, cancel, closeModal, guard, modal, ok, toast } from '../foundation/ui.js';
import { storeBundle } from '../runtime/bundles.js';
import { grantList, permissionsUI } from '../runtime/grants.js';
import { stop } from '../runtime/sessions.js';
import { stateChanges } from '../runtime/storage.js';
import { cleanDesks } from '../ui/desks.js';
import { goHome } from '../ui/home.js';
import { tile } from '../ui/marks.js';
import { NAME_END } from './batch.js';
import { developing, knownGrants, missing } from './manifest.js';

/** @typedef {import('./batch.js').Batch} Batch */
/** @typedef {import('./batch.js').Item} Item */
/** @typedef {{ item: Item, perms: string[], restore: boolean }} Selection */
/** @typedef {[string, string, any?]} Change */

const TRUST = 'יש להתקין רק ממקור מהימן. הרשאות נוספות כבויות עד לאישור שלך.';
const UPDATE_TIP = '. בחירה בתוסף תחליף אותה ותיתן לקוד החדש גישה לנתונים הקיימים. ודא שזה עדכון ממקור מוכר.';
const DONE = 'ההתקנה הושלמה • ';

/** A refused item's line, its name (often a path) isolated from the reason. @param {string} line */
function refusedLine(line) {
  const at = line.indexOf(NAME_END);
  return at < 0 ? html`<p>${line}</p>` : html`<p>${isolate(line.slice(0, at))}${line.slice(at)}</p>`;
}

/** @param {Batch} batch */
function headOf(batch) {
  const parts = [];
  if (batch.receipt) parts.push(html`<p class="tip">${batch.receipt}</p>`);
  if (batch.source) parts.push(html`<p class="source"><b>מקור הגיבוי</b> ${isolate(batch.source)}</p>`);
  if (batch.errors.length) {
    parts.push(html`<div class="tip refused"><b>פריטים שלא יובאו</b>${batch.errors.map(refusedLine)}</div>`);
  }
  return parts;
}

/**
 * The desks and pins a backup brings: its desks cleaned as stored ones are,
 * and only the text entries of its pin list.
 * @param {Batch} batch
 */
function layoutsOf(batch) {
  const layouts = /** @type {any} */ (batch.layouts);
  const pins = Array.isArray(layouts?.pins) ? layouts.pins.filter((/** @type {unknown} */ pin) => typeof pin === 'string') : [];
  return { desks: cleanDesks(layouts?.desks), pins };
}

/**
 * The desks and pins after taking over a backup's: its desks whose plugins
 * are all installed or chosen and whose name is new, after the current ones,
 * and its pins of such plugins.
 * @param {ReturnType<typeof layoutsOf>} taken @param {Selection[]} selections
 */
export function mergedLayouts(taken, selections) {
  const available = new Set([...page.plugins.keys(), ...selections.map(({ item }) => item.m.id)]);
  const names = new Set(page.desks.map((desk) => desk.name));
  const desks = [...page.desks];
  for (const desk of taken.desks) {
    if (desk.ids.every((id) => available.has(id)) && !names.has(desk.name)) {
      desks.push(desk);
      names.add(desk.name);
    }
  }
  const pinned = new Set(page.pinned);
  for (const pin of taken.pins) if (available.has(pin)) pinned.add(pin);
  return { desks, pinned };
}

/**
 * An installed plugin whose files this item would replace. An item without
 * files (a built-in's row, the data of a plugin in development) never is one,
 * nor a new copy of a plugin in development from its folder: its author wrote it.
 * @param {Item} item
 */
function updates(item) {
  const installed = page.plugins.get(item.m.id);
  return Boolean(item.files && installed) && !(developing(item.m) && developing(installed));
}

/** @param {Item} item @param {number} index @param {number} count */
function section(item, index, count) {
  const { m } = item;
  const installed = page.plugins.get(m.id);
  const update = updates(item);
  const byline = joined([m.author, m.version].filter(Boolean).map(isolate), ' • ');
  const limited = missing(m).length ? ' • יכולות מוגבלות' : '';
  const openAtStart = count === 1 || update || Boolean(item.state);
  return html`<section class="offer" data-index="${index}">
    <label class="pickRow"><input type="checkbox" class="pick"${update ? '' : html` checked`}>${tile(m)}
      <span class="names"><b>${m.name}</b><small>${byline}</small></span></label>
    <details${openAtStart ? html` open` : ''}><summary>פרטים והרשאות${limited}</summary>
      ${m.description ? html`<p>${m.description}</p>` : ''}<code class="id" dir="ltr">${m.id}</code>
      ${developing(m) ? html`<p class="tip">התוסף יפעל מהתיקייה <bdi dir="ltr">${m.folder.root}</bdi> וייטען מחדש בכל שינוי בקבצים שלה. הרשאות או יעדים חדשים יוצגו לאישור לפני הטעינה.</p>` : ''}
      ${update ? html`<p class="tip warn">כבר מותקנת גרסה ${isolate(installed.version)}${UPDATE_TIP}</p>` : ''}
      ${permissionsUI(m, [])}
      ${item.state ? html`<label class="restoreRow"><input type="checkbox" class="restore">שחזור גם של הנתונים הפרטיים מהגיבוי${installed ? ' במקום הנתונים הנוכחיים' : ''}</label>` : ''}
    </details></section>`;
}

/** The confirm button names how many plugins are ticked and is off at none. */
function recount() {
  const count = document.querySelectorAll('#modal .offer .pick:checked').length;
  const button = /** @type {HTMLButtonElement} */ ($('#ok'));
  button.disabled = count === 0;
  /** @type {HTMLElement} */ (button.querySelector('span')).textContent = `התקנה (${count})`;
}

/**
 * Opens the review of a batch, or the no-plugins dialog when it holds no item.
 * @param {Batch} batch
 */
export function review(batch) {
  const head = headOf(batch);
  if (!batch.items.length) {
    modal('לא נמצאו תוספים להתקנה', head.length ? html`${head}` : html`<p>לא נמצא תוסף תקין.</p>`, btn(batch.again ?? 'import', '', 'בחירה מחדש', 'primary'));
    return;
  }
  const count = batch.items.length;
  const taken = layoutsOf(batch);
  const offerLayouts = taken.desks.length > 0 || taken.pins.length > 0;
  modal('אישור התקנה', html`${head}
    ${offerLayouts ? html`<label class="layoutsRow"><input type="checkbox" id="takeLayouts">ייבוא גם של שולחנות העבודה וההצמדות מהגיבוי</label>` : ''}
    <p>${count > 1 ? html`נמצאו ${isolate(count)} תוספים. ` : ''}${TRUST}</p>
    ${batch.items.map((item, index) => section(item, index, count))}
    <p class="muted">לא תתבצע הפעלה אוטומטית לאחר ההתקנה.</p>`, html`${cancel()}${ok('התקנה', 'check')}`, 'review');
  // The body is made anew with each dialog, so its listener goes with it.
  const box = /** @type {HTMLElement} */ ($('#modal .body'));
  box.addEventListener('change', (event) => {
    if (/** @type {Element} */ (event.target).matches('.pick')) recount();
  });
  recount();
  /** @type {HTMLElement} */ ($('#ok')).onclick = guard(() => {
    const take = Boolean(/** @type {HTMLInputElement | null} */ ($('#takeLayouts'))?.checked);
    return installChosen(selectionsOf(box, batch), take ? taken : null, batch.after);
  });
}

/** The ticked sections in order, with their ticked permissions and restore box. @param {HTMLElement} box @param {Batch} batch */
function selectionsOf(box, batch) {
  return [...box.querySelectorAll('.offer')]
    .filter((offer) => /** @type {HTMLInputElement} */ (offer.querySelector('.pick')).checked)
    .map((offer) => ({
      item: batch.items[Number(offer.getAttribute('data-index'))],
      perms: grantList(offer),
      restore: Boolean(/** @type {HTMLInputElement | null} */ (offer.querySelector('.restore'))?.checked),
    }));
}

/**
 * Closes the chosen plugins' sessions, then commits. A session kept open by
 * the user abandons the whole install without a word: they already saw its
 * own question.
 * @param {Selection[]} selections @param {ReturnType<typeof layoutsOf> | null} taken the backup's desks and pins, when ticked
 * @param {Batch['after']} [after] what follows the commit instead of the home view
 */
async function installChosen(selections, taken, after) {
  closeModal();
  if (!selections.length) return;
  for (const { item } of selections) if (!(await stop(item.m.id))) return;
  const layouts = taken && mergedLayouts(taken, selections);
  /** @type {Change[]} */
  const extra = layouts ? [['prefs', 'desks', layouts.desks], ['prefs', 'pinned', [...layouts.pinned]]] : [];
  // A card opened during the write would start on the old bundle and state.
  page.busy = true;
  let committed;
  try {
    committed = await commitInstall(selections, extra);
    if (layouts) {
      page.desks = layouts.desks;
      page.pinned = layouts.pinned;
    }
    if (!after) goHome();
    toast(DONE + committed.map((m) => m.name).join(', ').slice(0, 100));
  } finally {
    page.busy = false;
  }
  await after?.(committed);
}

/**
 * The record to store: grants from the ticked permissions, the last-opened time
 * of the installed record, a favourite if either is one. Everything else,
 * the disabled mark and the store link included, comes from the new record.
 * @param {any} m @param {string[]} perms @param {any} [old]
 */
export const settle = (m, perms, old) =>
  ({ ...m, grants: knownGrants(m, perms), last: old?.last || 0, fav: Boolean(m.fav || old?.fav) });

/**
 * Settles and writes the chosen plugins, with `extra` changes, in one
 * transaction; only then are they live. Gives the committed records.
 * @param {Selection[]} selections @param {Change[]} [extra]
 */
export async function commitInstall(selections, extra = []) {
  const { records, changes } = installChanges(selections);
  await write(...changes, ...extra);
  for (const record of records) page.plugins.set(record.id, record);
  return records;
}

/**
 * The settled records of the chosen plugins and the changes that store them:
 * record, bundle and, when ticked, the offered data.
 * @param {Selection[]} selections
 */
export function installChanges(selections) {
  /** @type {Change[]} */
  const changes = [];
  const records = selections.map(({ item, perms, restore }) => {
    const record = settle(item.m, perms, page.plugins.get(item.m.id));
    changes.push(['meta', record.id, record]);
    if (item.files) changes.push(['bundles', record.id, storeBundle(item.files)]);
    if (restore && item.state) changes.push(...stateChanges(record.id, item.state));
    return record;
  });
  return { records, changes };
}
