// @ts-check
// The details dialog of one plugin (facts, the enable switch, permissions,
// removal) and the permissions overview of every plugin.
import { $, sizeText } from '../foundation/helpers.js';
import { NEW_TAB, html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { write } from '../foundation/store.js';
import { askToDestroy, btn, closeModal, guard, modal, ok, toast } from '../foundation/ui.js';
import { blocked, developing, knownGrants, templeId } from '../packages/manifest.js';
import { extraGrantsText, grantList, permissionsUI } from '../runtime/grants.js';
import { baseline } from '../runtime/permissions.js';
import { launch, stop } from '../runtime/sessions.js';
import { storeLink } from '../store/catalog.js';
import { renderCards } from './home.js';
import { tile } from './marks.js';
import { drawRail, savePins } from './rail.js';
import { tellApart } from './selection.js';

const TEMPLE_TIP = 'התצוגה התלת־ממדית דורשת WebGL 2. קריאת מקורות בספריית קרנטה אינה זמינה בלומורה. את הרשאת בדיקת העדכונים אפשר לשנות כאן.';

/** @param {any} m */
function facts(m) {
  const size = m.size ? html` • ${isolate(sizeText(m.size))}` : '';
  return html`<div class="detailHead">${tile(m)}<div><h3>${m.name}</h3><small>${m.author ? isolate(m.author) : 'מחבר לא צוין'} • ${isolate(m.version)}${size}</small></div></div>
<p>${m.description}</p><pre class="code" dir="ltr"><code>${m.id}</code></pre>`;
}

/** @param {any} m */
function storePart(m) {
  if (!m.storeHash) return '';
  return html`<details class="storeFacts"><summary>פרטי החבילה מחנות קרנטה</summary>
<p><a href="${storeLink(/** @type {any} */ ({ id: m.storeId }))}" ${NEW_TAB}>עמוד התוסף</a> • ערך SHA-256 בעת ההתקנה</p><pre class="code" dir="ltr"><code>${m.storeHash}</code></pre></details>`;
}

/** Where a plugin in development runs from. @param {any} m */
const folderFacts = (m) => html`<p class="tip"><small class="devMark">בפיתוח</small> התוסף פועל מהתיקייה <bdi dir="ltr">${m.folder.root}</bdi> ונטען מחדש בכל שינוי בקבצים שלה כשהלשונית שלו פתוחה. העותק התקין האחרון שמור בדפדפן.</p>`;

/** Opens the details of a plugin; nothing for an unknown id. @param {string} id */
export function details(id) {
  const m = page.plugins.get(id);
  if (!m) return;
  const body = html`${facts(m)}${developing(m) ? folderFacts(m) : ''}${storePart(m)}
${m.minVersion ? html`<p>גרסת קרנטה מינימלית לפי התוסף ${isolate(m.minVersion)}</p>` : ''}
${m.builtin ? '' : html`<label class="switchRow"><span>אפשר הפעלה</span><input type="checkbox" role="switch" id="enable"${m.disabled ? '' : html` checked`}></label>`}
${m.id === templeId ? html`<p class="tip">${TEMPLE_TIP}</p>` : ''}
<h3>הרשאות</h3>${permissionsUI(m, m.grants)}
${page.sessions.has(id) && !m.builtin ? html`<p class="tip">שמירת שינויים תסגור את התוסף הפעיל.</p>` : ''}`;
  const foot = html`${m.builtin ? '' : btn('remove', 'trash', 'הסרה', 'danger apart', { 'data-id': id })}${btn('dismiss', '', 'סגירה', 'secondary')}${m.builtin ? ok('פתיחה', 'play') : ok('שמירה')}`;
  modal('פרטי התוסף', body, foot);
  /** @type {HTMLElement} */ ($('#ok')).onclick = guard(() => saveChoices(m));
}

/** @param {string[]} x @param {string[]} y */
const sameList = (x, y) => x.length === y.length && x.every((v, i) => v === y[i]);

/** Saves changed grants and the enable switch; the running session is closed first. @param {any} m */
async function saveChoices(m) {
  const grants = knownGrants(m, grantList(/** @type {HTMLElement} */ ($('#modal .body'))));
  const enable = /** @type {HTMLInputElement | null} */ ($('#enable'));
  const disabled = !m.builtin && !enable?.checked;
  closeModal();
  if (m.builtin) return launch(m.id);
  if (sameList(grants, m.grants) && disabled === Boolean(m.disabled)) return;
  if (!(await stop(m.id))) return;
  const copy = { ...m, grants, disabled };
  await write(['meta', m.id, copy]);
  page.plugins.set(m.id, copy);
  renderCards();
  toast('ההרשאות נשמרו');
}

/** Removes a plugin and all its data, in one write. @param {string} id */
export async function remove(id) {
  const m = page.plugins.get(id);
  if (!m || m.builtin) return;
  closeModal();
  const body = html`<p>הפעולה תמחק את התוסף ואת כל הנתונים שלו מלומורה בדפדפן הזה. היא לא תשנה את קובצי קרנטה. מומלץ לגבות לפני ההסרה.</p>`;
  if (!(await askToDestroy(html`הסרת ${isolate(m.name)}`, body, 'הסרה ומחיקת נתונים'))) return;
  if (!(await stop(id))) return;
  await write(['meta', id], ['bundles', id], ['state', id]);
  page.plugins.delete(id);
  if (page.pinned.delete(id)) await savePins();
  drawRail();
  renderCards();
  // Its card, where the focus came back to, is gone.
  if (!page.current) /** @type {HTMLElement} */ ($('#q')).focus();
  toast('התוסף הוסר מלומורה');
}

/** @param {any} p */
function permissionSummary(p) {
  const reason = blocked(p);
  if (reason) return reason;
  const more = (p.permissions ?? []).filter((/** @type {string} */ x) => !baseline.includes(x));
  return more.length ? extraGrantsText(p.grants.length - baseline.length) : 'הרשאות בסיס בלבד';
}

/** One button per plugin, leading to its details. */
export function permissionList() {
  const apart = tellApart(page.plugins.values());
  const rows = [...page.plugins.values()].map((p) => {
    const second = apart.get(p.id);
    const name = second ? html`${p.name} (${isolate(second)})` : p.name;
    return html`<button type="button" class="permRow" data-act="detail" data-id="${p.id}">${tile(p)}<span><b>${name}</b><small>${permissionSummary(p)}</small></span></button>`;
  });
  modal('ניהול הרשאות', html`<p>בחר תוסף להצגת הרשאותיו. שינויים נכנסים לתוקף עם סגירת הלשונית שלו.</p>${rows}`);
}
