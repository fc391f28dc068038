// @ts-check
// Plugin sessions: opening a plugin in its sandboxed frame, closing it, which
// sessions fill the stage (alone, side by side or stacked), wide mode, the split
// grip, and the session actions of the runtime bar and the picker.
import { $, check, now } from '../foundation/helpers.js';
import { html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { write } from '../foundation/store.js';
import { askToDestroy, btn, closeModal, modal, toast } from '../foundation/ui.js';
import { handleAction } from '../foundation/dispatch.js';
import { hooks } from '../foundation/hooks.js';
import { blocked, templeId } from '../packages/manifest.js';
import { boot, emit, enqueue, useView, warning } from './bridge.js';
import { builtinBundles, readBundle } from './bundles.js';
import { loadState } from './storage.js';
import { guestHTML } from './guest/document.js';
import { policy } from './guest/policy.js';
import { clampShare, gripShare, GRIP_KEYS, groupOf, pairUp, shown } from './layout.js';
import { drawTabs, tabButton } from './tabs.js';
import { bindFocus, focusReport, releaseHidden, showView } from './focus.js';
import { runtimeBar } from './bar.js';
import { picker, pickerSide } from './picker.js';

export { drawTabs, orderedTabs, tabActions } from './tabs.js';
export { runtimeBar } from './bar.js';
export { picker, drawPicker } from './picker.js';

/** @typedef {import('./bridge.js').Session} Session */

const LOAD_MS = 10000;
const FEATURES = ['camera', 'microphone', 'geolocation', 'display-capture', 'clipboard-read', 'clipboard-write', 'usb',
  'serial', 'hid', 'payment', 'fullscreen', 'local-fonts', 'web-share', 'publickey-credentials-get', 'screen-wake-lock'];
const ALLOW = FEATURES.map((feature) => `${feature} 'none'`).join('; ');

const NO_ENTRY = 'לא ניתן למצוא את קובץ הכניסה. יש לייבא מחדש';
const NOT_READY = 'טעינת התוסף לא הושלמה. ייתכן שנדרשת יכולת של קרנטה';
const NO_WEBGL = 'התצוגה התלת־ממדית זקוקה ל־WebGL 2. בדפדפן זה הוא אינו זמין. יש לבדוק אם האצת הגרפיקה פעילה בהגדרות המערכת של הדפדפן או לפתוח את הקובץ בדפדפן אחר שתומך ב־WebGL 2.';
const HISTORY_FAILED = 'שמירת ההיסטוריה נכשלה';
const NARROW = '(max-width:760px)';

/**
 * Opens a plugin, or shows it when it is open already.
 * @param {string} id @param {unknown} [restore] restore data handed to the plugin in its boot record
 * @param {string} [alongside] a session to show beside it
 * @param {Map<string, Uint8Array>} [stored] its package files just stored, which spares reading them back; they move to the frame
 */
export async function launch(id, restore, alongside = '', stored = undefined) {
  if (page.sessions.has(id)) return show(id, alongside);
  const m = page.plugins.get(id);
  if (page.opening.has(id) || !m) return;
  if (blocked(m)) return handleAction('detail', id);
  page.opening.add(id);
  try {
    const [files, state] = await Promise.all([m.builtin ? builtinBundles.get(id) ?? new Map() : stored ?? readBundle(id), loadState(id)]);
    check(files.has(m.entrypoint), NO_ENTRY);
    // A record replaced or blocked while the files were read is not opened.
    if (page.plugins.get(id) !== m || blocked(m)) return;
    startFrame(m, files, state, restore);
  } finally {
    page.opening.delete(id);
  }
  stamp(m);
  show(id, alongside);
  hooks.sessionOpened(id);
}

/**
 * Shows an opened plugin and moves the focus into its frame, unless the focus
 * is on the plugin's own tab, where the user chose it among the tabs.
 * @param {string} id @param {string} alongside
 */
function show(id, alongside) {
  activate(id, alongside);
  if (document.activeElement !== tabButton(id)) focusSession(id);
}

/** Moves the focus into a shown session's frame. @param {string} id */
export function focusSession(id) {
  if (visibleSession(id)) page.sessions.get(id)?.frame.focus();
}

/**
 * @param {any} m @param {Map<string, Uint8Array>} files @param {Session['state']} state @param {unknown} restore
 */
function startFrame(m, files, state, restore) {
  const frame = document.createElement('iframe');
  const channel = new MessageChannel();
  /** @type {Session} */
  const session = {
    m, state, frame, port: channel.port1, files: new Map(), controllers: new Set(), issues: new Set(),
    ready: false, closed: false, chain: Promise.resolve(), pending: 0, timer: undefined, noGraphics: false,
    dirty: false, dirtyText: '', view: 'hidden', focused: false, worked: false,
  };
  if (m.id === templeId && !hasWebGL2()) {
    session.noGraphics = true;
    session.issues.add(NO_WEBGL);
  }
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('allow', ALLOW);
  frame.referrerPolicy = 'no-referrer';
  frame.title = m.name;
  channel.port1.onmessage = (event) => {
    if (!focusReport(session, event.data)) enqueue(session, event.data);
  };
  // A frame focused before its document was written keeps the focus for itself
  // and gives none to the document. Focused afresh, at the loader's load and again
  // when the loader has written the plugin's page, it passes it on.
  frame.addEventListener('load', () => {
    if (document.activeElement !== frame) return;
    frame.blur();
    frame.focus();
  });
  frame.addEventListener('load', () => {
    if (session.closed) return;
    const start = restore == null ? boot(m) : { ...boot(m), restore };
    const init = { type: 'lumora.init', boot: start, files, entry: m.entrypoint, local: state.local, policy, view: session.view };
    // A stored bundle was read for this session alone, so its buffers move
    // instead of being copied; built-in files stay with the page.
    const buffers = m.builtin ? [] : [...new Set([...files.values()].map((bytes) => bytes.buffer))];
    frame.contentWindow?.postMessage(init, '*', [channel.port2, ...buffers]);
  }, { once: true });
  session.timer = setTimeout(() => {
    if (!session.ready) warning(session, NOT_READY);
  }, LOAD_MS);
  frame.srcdoc = guestHTML;
  page.sessions.set(m.id, session);
  /** @type {HTMLElement} */ ($('#frames')).append(frame);
}

/** Records when the plugin was last opened; a failure only shows a toast. @param {any} m */
function stamp(m) {
  m.last = now();
  write(['meta', m.id, m]).catch(() => toast(HISTORY_FAILED));
}

export function hasWebGL2() {
  return Boolean(document.createElement('canvas').getContext('webgl2'));
}

/**
 * Closes a session: true when it is gone, false when the user kept it open.
 * Nothing the closing plugin still sends is answered or saved.
 * @param {string} id
 */
export async function stop(id) {
  const session = page.sessions.get(id);
  if (!session) return true;
  if (session.dirty) {
    const body = html`<p>יש שינויים שלא נשמרו. סגירה תגרום לאובדן השינויים.</p><p>${session.dirtyText}</p>`;
    if (!(await askToDestroy(html`סגירת ${isolate(session.m.name)}`, body, 'סגירה בכל זאת'))) return false;
    if (page.sessions.get(id) !== session) return true;
  }
  halt(session);
  session.frame.remove();
  page.sessions.delete(id);
  unpair(id);
  if (id === page.current) activate(page.sideId);
  else if (id === page.sideId) activate(page.current);
  else drawTabs();
  await session.chain;
  return true;
}

/**
 * Closes a session at the user's word. The focus goes to the tab that is now
 * selected, else to the closed plugin's card, else to the search field.
 * @param {string} id
 */
export async function closeTab(id) {
  const gone = await stop(id);
  if (!gone) return false;
  const card = /** @type {HTMLElement | null} */ ($(`#cards [data-id="${CSS.escape(id)}"] .open`));
  const next = page.current ? tabButton(page.current) : card?.checkVisibility() ? card : /** @type {HTMLElement} */ ($('#q'));
  next?.focus();
  return true;
}

/** Ends what the plugin runs: nothing it still sends is answered or saved, its requests end. @param {Session} session */
function halt(session) {
  clearTimeout(session.timer);
  session.closed = true;
  session.dirty = false;
  session.port.close();
  for (const controller of session.controllers) controller.abort();
}

/**
 * Ends the plugin of a session but keeps its tab, which shows `doc` (a
 * document of the page's own, without scripts) in the frame instead.
 * @param {string} id @param {string} doc
 */
export function showInstead(id, doc) {
  const session = page.sessions.get(id);
  if (!session) return;
  halt(session);
  session.frame.srcdoc = doc;
  drawTabs();
}

/** @param {string} id */
export const visibleSession = (id) => Boolean(id) && (id === page.current || id === page.sideId);

/** Whether the split view stacks its panes: the same test as the style sheet's. */
export const stacked = () => matchMedia(NARROW).matches;

/** @param {string} id */
export const getGroup = (id) => groupOf(page.pairs, id);

/** @param {string} id */
export function unpair(id) {
  page.pairs = page.pairs.filter((p) => p.a !== id && p.b !== id);
}

/** Shows or hides an element; setting `hidden` to the value it has already still restyles it. @param {HTMLElement} element @param {boolean} on */
function setShown(element, on) {
  if (element.hidden === on) element.hidden = !on;
}

const framesBox = () => /** @type {HTMLElement} */ ($('#frames'));
const grip = () => /** @type {HTMLElement} */ ($('#splitGrip'));

/**
 * Makes a session current (empty: the home view), optionally paired with a
 * partner. Showing either member of a pair shows the pair, first member first,
 * at its own share. Frames are never moved, only shown, hidden and classed:
 * moving a frame reloads it. Hidden sessions keep running and are told.
 * @param {string} id @param {string} [other] a partner to show beside it
 */
export function activate(id, other = '') {
  // Hiding the focused frame may leave the focus on the body before the loop below ends.
  const holder = document.activeElement;
  const open = id && page.sessions.has(id) ? id : '';
  page.pairs = pairUp(page.pairs, open, other, { current: page.current, sideId: page.sideId, ratio: page.ratio, otherOpen: page.sessions.has(other) });
  const view = shown(page.pairs, open, page.ratio);
  if (view.id !== page.current && document.body.classList.contains('wide')) setWide(false);
  page.current = view.id;
  page.sideId = view.id && view.other !== view.id && page.sessions.has(view.other) ? view.other : '';
  page.ratio = view.ratio;
  setShown(/** @type {HTMLElement} */ ($('#home')), !view.id);
  setShown(/** @type {HTMLElement} */ ($('#stage')), Boolean(view.id));
  framesBox().classList.toggle('pair', Boolean(page.sideId));
  setShown(grip(), Boolean(page.sideId));
  if (page.sideId) resizePair(page.ratio);
  for (const [sid, session] of page.sessions) {
    const { frame } = session;
    frame.classList.toggle('first', sid === page.current);
    frame.classList.toggle('second', sid === page.sideId);
    showView(session);
    const visible = visibleSession(sid);
    if (frame.hidden !== visible) continue;
    frame.hidden = !visible;
    if (session.ready) emit(session, visible ? 'plugin.resumed' : 'plugin.suspended');
  }
  for (const [sid, session] of page.sessions) if (!visibleSession(sid)) releaseHidden(session, holder === session.frame);
  drawTabs();
  hooks.drawRail();
  if (view.id) runtimeBar();
  else hooks.renderCards();
}

/** Sets the first pane's share, rounded and held in 25 to 75. @param {number} value */
export function resizePair(value) {
  if (!Number.isFinite(value)) return;
  page.ratio = clampShare(value);
  const pair = page.sideId ? getGroup(page.current) : undefined;
  if (pair) pair.size = page.ratio;
  framesBox().style.setProperty('--share', `${page.ratio}%`);
  grip().setAttribute('aria-orientation', stacked() ? 'horizontal' : 'vertical');
  grip().setAttribute('aria-valuenow', String(page.ratio));
}

/** The expanded view: header and rail hidden; the current session hears of every call. @param {boolean} on */
export function setWide(on) {
  document.body.classList.toggle('wide', Boolean(page.current) && on);
  const session = page.sessions.get(page.current);
  if (!session) return;
  emit(session, 'ui.fullscreenChanged', { fullscreen: on });
  runtimeBar();
}

/** The split button: ends the split, or asks for a plugin to open beside the current one. */
export function splitView() {
  if (!page.current) return;
  if (page.sideId) {
    const id = page.current;
    unpair(id);
    return activate(id);
  }
  return picker(true);
}

/** Exchanges the panes; the divider stays where it is. */
export function swapPanes() {
  if (page.sideId) activate(page.sideId, page.current);
}

/** The picker's choice, opened beside the side id the picker was opened for. @param {string} id */
export function pick(id) {
  const side = pickerSide();
  closeModal();
  return launch(id, undefined, side);
}

/**
 * Where a session stands: to open it again there after it was closed, with
 * the restore state it last gave (read when it opens again).
 * @param {string} id
 */
export function placeOf(id) {
  const session = page.sessions.get(id);
  const pair = getGroup(id);
  return session && { id, session, pair: pair && { ...pair }, view: page.current };
}

/**
 * Opens a closed session's plugin again with its restore state and the reason
 * "reloaded", beside the same partner, in the same pane at the same share.
 * @param {NonNullable<ReturnType<typeof placeOf>>} place @param {Map<string, Uint8Array>} [stored] see `launch`
 */
export async function reopen({ id, session, pair, view }, stored = undefined) {
  const partner = pair ? (pair.a === id ? pair.b : pair.a) : '';
  const beside = page.sessions.has(partner) && (view === id || view === partner) ? partner : '';
  await launch(id, { reason: 'reloaded', state: session.restore ?? null }, beside, stored);
  if (!page.sessions.has(id)) return;
  if (pair && beside) page.pairs = [...page.pairs.filter((p) => ![p.a, p.b].some((x) => x === pair.a || x === pair.b)), pair];
  activate(view === id || page.sessions.has(view) ? view : '');
}

/** Closes a session and opens it again in its place. @param {string} id */
export async function reload(id) {
  const place = placeOf(id);
  if (place && await stop(id)) await reopen(place);
}

/** The dialog of what a session could not do. @param {string} id */
export function showIssues(id) {
  const session = page.sessions.get(id);
  if (!session) return;
  modal('פעולות מוגבלות', html`<p>הפעולות הבאות לא הושלמו בתוסף ${isolate(session.m.name)}. אפשר לבדוק את הרשאותיו או להמשיך להשתמש בחלקים האחרים.</p>
    ${[...session.issues].map((text) => html`<p class="note">${text}</p>`)}`, btn('detail', 'shield', 'פרטים והרשאות', 'primary', { 'data-id': id }));
}

/** The grip: dragging with the main button, a double click for an even split, keys by 5. */
export function bindGrip() {
  const handle = grip();
  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    // No text selection and no native drag start from the grip, even after a double click.
    event.preventDefault();
    handle.setPointerCapture(event.pointerId);
    handle.focus();
    framesBox().classList.add('pressed');
  });
  handle.addEventListener('pointermove', (event) => {
    if (!handle.hasPointerCapture(event.pointerId) || !page.sideId) return;
    resizePair(gripShare(stacked(), framesBox().getBoundingClientRect(), event.clientX, event.clientY));
  });
  handle.addEventListener('lostpointercapture', () => framesBox().classList.remove('pressed'));
  handle.addEventListener('dblclick', () => resizePair(50));
  handle.addEventListener('keydown', (event) => {
    if (!Object.hasOwn(GRIP_KEYS, event.key)) return;
    event.preventDefault();
    resizePair(page.ratio + GRIP_KEYS[event.key]);
  });
}

/** Connects sessions to the bridge's view hooks, once at start-up. */
export function startSessions() {
  useView({ visibleSession, setWide, drawTabs, runtimeBar });
  bindFocus();
}

/** Leaving the page with unsaved changes asks first. */
export function bindLeaving() {
  addEventListener('beforeunload', (event) => {
    if ([...page.sessions.values()].some((session) => session.dirty)) event.preventDefault();
  });
}

/** Orientation follows the viewport across the narrow width. */
export function bindResize() {
  addEventListener('resize', () => {
    if (page.sideId) resizePair(page.ratio);
  });
}

/** Shown sessions hear when the browser tab is hidden or shown again. */
export function bindVisibility() {
  document.addEventListener('visibilitychange', () => {
    const name = document.hidden ? 'plugin.suspended' : 'plugin.resumed';
    for (const [id, session] of page.sessions) if (visibleSession(id)) emit(session, name);
  });
}
