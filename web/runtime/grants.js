// @ts-check
// The permission rows with which the user grants or withdraws a plugin's
// optional permissions, in the install review and the details dialog, and the
// reading back of what is ticked. What is ticked is only a wish: callers turn
// it into grants with knownGrants, which drops anything not grantable.
import { html, isolate } from '../foundation/markup.js';
import { extras, missing, supported, templeEndpoint, templeId } from '../packages/manifest.js';
import { baseline, fallbackLabel, optional, unavailable } from './permissions.js';

const NETWORK = 'network.access';

const BASE_TITLE = 'הרשאות בסיס ומרחב פרטי';
const BASE_TEXT = 'לפי מודל התוספים של קרנטה, לכל תוסף יש גישה לפרטי הממשק ולרשימת התוספים, להודעות בתוך לומורה, לאירועי תצוגה ולאחסון שלו בלבד. קבצי העבודה נשמרים בדפדפן עד 100 מגה־בתים לתוסף.';
const TEMPLE_NOTE = 'מותרת רק קריאת קובץ הגרסה של בית המקדש.';
const TARGETS_NOTE = 'ההרשאה מאפשרת לתוסף לפנות ליעדים אלה בכפוף למגבלות הדפדפן.';
const HEADLESS = 'זהו תוסף רקע ללא ממשק. אפשר לשמור אותו באוסף, אך לא להפעיל אותו כאן.';
const LOCAL_ONLY = 'בלי הרשאת רשת יפעלו רק החלקים המקומיים של התוסף.';
const BLOCKED_PARTS = 'פעולות שאינן זמינות ייחסמו. חלקים אחרים בתוסף עשויים להמשיך לפעול.';

/** @typedef {import('../packages/manifest.js').PluginRecord & { id: string, networkRequired?: boolean }} Record */

/** @param {Record} record @param {string} permission */
const labelOf = (record, permission) =>
  (supported(record, permission) ? optional.get(permission) : unavailable.get(permission)) ?? fallbackLabel;

/** @param {Record} record */
function targetsNote(record) {
  const temple = record.id === templeId && record.urls.length === 1 && record.urls[0] === templeEndpoint;
  return html`<div class="targets"><p>${temple ? TEMPLE_NOTE : TARGETS_NOTE}</p>
    ${record.urls.map((url) => html`<code dir="ltr">${url}</code>`)}</div>`;
}

/** @param {Record} record @param {string} permission @param {string[]} grants */
function row(record, permission, grants) {
  const name = html`<span class="what"><b>${labelOf(record, permission)}</b><small dir="ltr">${permission}</small></span>`;
  const line = supported(record, permission)
    ? html`<label class="perm">${name}<input type="checkbox" data-perm="${permission}"${grants.includes(permission) ? html` checked` : ''}></label>`
    : html`<div class="perm off">${name}<span class="na">לא זמין</span></div>`;
  return html`${line}${permission === NETWORK && record.urls.length ? targetsNote(record) : ''}`;
}

/** @param {Record} record */
function notes(record) {
  const lead = record.headless ? HEADLESS : record.networkRequired ? LOCAL_ONLY : '';
  return html`${lead ? html`<p class="tip">${lead}</p>` : ''}${missing(record).length ? html`<p class="tip">${BLOCKED_PARTS}</p>` : ''}`;
}

/**
 * The permission rows of a record: one per permission it asks for beyond the
 * baseline, ticked where `grants` holds it, then the baseline and the notes.
 * @param {Record} record @param {string[]} [grants]
 */
export function permissionsUI(record, grants = []) {
  return html`<div class="perms">
    ${extras(record).map((permission) => row(record, permission, grants))}
    <details class="base"><summary>${BASE_TITLE}</summary><p>${BASE_TEXT}</p>
      ${baseline.map((permission) => html`<code dir="ltr">${permission}</code>`)}</details>
    ${notes(record)}</div>`;
}

/**
 * The permissions whose boxes are ticked inside `element`, in document order.
 * @param {ParentNode} element @returns {string[]}
 */
export const grantList = (element) =>
  [...element.querySelectorAll('input[data-perm]:checked')].map((box) => /** @type {string} */ (box.getAttribute('data-perm')));

/** How many optional permissions a plugin holds, in the number's own grammar. @param {number} count */
export const extraGrantsText = (count) =>
  (count === 1 ? html`הרשאה נוספת אחת פעילה` : html`${isolate(count)} הרשאות נוספות פעילות`);
