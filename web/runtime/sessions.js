// @ts-check
// Plugin sessions: opening a plugin in its sandboxed frame, closing it, and
// which session fills the stage.
import { $, check, now } from '../foundation/helpers.js';
import { html, fill } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { write } from '../foundation/store.js';
import { ask, btn, ib, modal, toast } from '../foundation/ui.js';
import { handleAction } from '../foundation/actions.js';
import { hooks } from '../foundation/hooks.js';
import { onThemeChange } from '../foundation/theme.js';
import { blocked, templeId } from '../packages/manifest.js';
import { boot, emit, enqueue, themeChanged, useView, warning } from './bridge.js';
import { builtinBundles, readBundle } from './bundles.js';
import { loadState } from './storage.js';
import { guestHTML } from './guest/document.js';
import { policy } from './guest/policy.js';

/** @typedef {import('./bridge.js').Session} Session */

const LOAD_MS = 10000;
const FEATURES = ['camera', 'microphone', 'geolocation', 'display-capture', 'clipboard-read', 'clipboard-write', 'usb',
  'serial', 'hid', 'payment', 'fullscreen', 'local-fonts', 'web-share', 'publickey-credentials-get', 'screen-wake-lock'];
const ALLOW = FEATURES.map((feature) => `${feature} 'none'`).join('; ');

const NO_ENTRY = 'לא ניתן למצוא את קובץ הכניסה. יש לייבא מחדש';
const NOT_READY = 'טעינת התוסף לא הושלמה. ייתכן שנדרשת יכולת של קרנטה';
const NO_WEBGL = 'התצוגה התלת־ממדית זקוקה ל־WebGL 2. בדפדפן זה הוא אינו זמין. יש לבדוק אם האצת הגרפיקה פעילה בהגדרות המערכת של הדפדפן או לפתוח את הקובץ בדפדפן אחר שתומך ב־WebGL 2.';
const HISTORY_FAILED = 'שמירת ההיסטוריה נכשלה';
const HOME_NAME = 'ספריית התוספים';

/**
 * Opens a plugin, or shows it when it is open already.
 * @param {string} id @param {unknown} [restore] restore data handed to the plugin in its boot record
 * @param {string} [alongside] a session to show beside it
 */
export async function launch(id, restore, alongside = '') {
  if (page.sessions.has(id)) return activate(id, alongside);
  const m = page.plugins.get(id);
  if (page.opening.has(id) || !m) return;
  if (blocked(m)) return handleAction('detail', id);
  page.opening.add(id);
  try {
    const [files, state] = await Promise.all([m.builtin ? builtinBundles.get(id) ?? new Map() : readBundle(id), loadState(id)]);
    check(files.has(m.entrypoint), NO_ENTRY);
    // A record replaced or blocked while the files were read is not opened.
    if (page.plugins.get(id) !== m || blocked(m)) return;
    open(m, files, state, restore);
  } finally {
    page.opening.delete(id);
  }
  stamp(m);
  activate(id, alongside);
}

/**
 * @param {any} m @param {Map<string, Uint8Array>} files @param {Session['state']} state @param {unknown} restore
 */
function open(m, files, state, restore) {
  const frame = document.createElement('iframe');
  const channel = new MessageChannel();
  /** @type {Session} */
  const session = {
    m, state, frame, port: channel.port1, files: new Map(), controllers: new Set(), issues: new Set(),
    ready: false, closed: false, chain: Promise.resolve(), pending: 0, timer: undefined, noGraphics: false,
    dirty: false, dirtyText: '',
  };
  if (m.id === templeId && !hasWebGL2()) {
    session.noGraphics = true;
    session.issues.add(NO_WEBGL);
  }
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('allow', ALLOW);
  frame.referrerPolicy = 'no-referrer';
  frame.title = m.name;
  channel.port1.onmessage = (event) => enqueue(session, event.data);
  frame.addEventListener('load', () => {
    if (session.closed) return;
    const start = restore == null ? boot(m) : { ...boot(m), restore };
    const init = { type: 'lumora.init', boot: start, files, entry: m.entrypoint, local: state.local, policy };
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
    if (!(await ask(`סגירת ${session.m.name}`, body, 'סגירה בכל זאת'))) return false;
    if (page.sessions.get(id) !== session) return true;
  }
  clearTimeout(session.timer);
  session.closed = true;
  session.port.close();
  session.frame.remove();
  for (const controller of session.controllers) controller.abort();
  page.sessions.delete(id);
  if (id === page.current) activate(page.sideId);
  else if (id === page.sideId) activate(page.current);
  else drawTabs();
  await session.chain;
  return true;
}

/**
 * Closes a session and opens it again beside the same side session, handing
 * the plugin what it last gave plugin.setRestoreState.
 * @param {string} id
 */
export async function reload(id) {
  const session = page.sessions.get(id);
  if (!session) return;
  const restore = { reason: 'reloaded', state: session.restore ?? null };
  const side = page.sideId === id ? '' : page.sideId;
  if (await stop(id)) await launch(id, restore, side);
}

/** @param {string} id */
export const visibleSession = (id) => Boolean(id) && (id === page.current || id === page.sideId);

/**
 * Makes a session current (empty: the home view); the other sessions keep
 * running hidden and are told when they are hidden or shown again.
 * @param {string} id @param {string} [other] a partner to show beside it (the split view's)
 */
export function activate(id, other = '') {
  if (id !== page.current && document.body.classList.contains('wide')) setWide(false);
  page.current = id;
  // One session at a time until the split view pairs them.
  page.sideId = '';
  /** @type {HTMLElement} */ ($('#home')).hidden = Boolean(id);
  /** @type {HTMLElement} */ ($('#stage')).hidden = !id;
  for (const [sid, session] of page.sessions) {
    const { frame } = session;
    frame.classList.toggle('first', sid === page.current);
    frame.classList.toggle('second', sid === page.sideId);
    const visible = visibleSession(sid);
    if (frame.hidden !== visible) continue;
    frame.hidden = !visible;
    if (session.ready) emit(session, visible ? 'plugin.resumed' : 'plugin.suspended');
  }
  drawTabs();
  hooks.drawRail();
  if (id) runtimeBar();
  else hooks.renderCards();
}

/** The expanded view: header and rail hidden; the current session hears of every call. @param {boolean} on */
export function setWide(on) {
  document.body.classList.toggle('wide', Boolean(page.current) && on);
  const session = page.sessions.get(page.current);
  if (!session) return;
  emit(session, 'ui.fullscreenChanged', { fullscreen: on });
  runtimeBar();
}

/** @param {Session} session */
const tabTitle = (session) => `${session.dirty ? '• ' : ''}${session.title || session.m.name}`;

/** The tab strip: the home view, then one tab per open session. */
export function drawTabs() {
  const tabs = /** @type {HTMLElement} */ ($('#tabs'));
  fill(tabs, html`<div class="tab view${page.current ? '' : ' active'}">${btn('returnView', 'home', HOME_NAME)}</div>${[...page.sessions].map(([id, session]) =>
    html`<div class="tab${id === page.current ? ' active' : ''}" data-id="${id}">${btn('launch', '', tabTitle(session), 'name', { title: session.m.name })}${ib('stop', 'close', `סגירת ${session.m.name}`)}</div>`)}`);
  tabs.querySelector('.active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  document.title = `לומורה • ${page.sessions.get(page.current)?.m.name ?? HOME_NAME}`;
}

/** The bar above the frames: the current plugin, its limitations, its controls. */
export function runtimeBar() {
  const bar = /** @type {HTMLElement} */ ($('#runtimebar'));
  const session = page.sessions.get(page.current);
  if (!session) return fill(bar, html``);
  const { m, issues } = session;
  const wide = document.body.classList.contains('wide');
  fill(bar, html`<b>${m.name}</b><small class="optional">${m.builtin ? 'כלי מובנה' : `גרסה ${m.version}`}</small><span class="grow"></span>
    ${issues.size ? btn('issues', 'info', session.noGraphics ? 'WebGL 2' : `מגבלות (${issues.size})`, 'warn') : ''}
    ${ib('wide', wide ? 'collapse' : 'expand', wide ? 'יציאה מתצוגה מורחבת' : 'תצוגה מורחבת')}
    ${ib('stop', 'close', 'סגירת התוסף הפעיל')}`);
}

/** The dialog of what a session could not do. @param {string} id */
export function showIssues(id) {
  const session = page.sessions.get(id);
  if (!session) return;
  modal('פעולות מוגבלות', html`<p>הפעולות הבאות לא הושלמו בתוסף ${session.m.name}. אפשר לבדוק את הרשאותיו או להמשיך להשתמש בחלקים האחרים.</p>
    ${[...session.issues].map((text) => html`<p class="note">${text}</p>`)}`, btn('detail', 'shield', 'פרטים והרשאות', 'primary', { 'data-id': id }));
}

/**
 * Connects sessions to the rest of the page once at start-up: the bridge's
 * view hooks, theme changes, and the browser tab being hidden or shown.
 */
export function startSessions() {
  useView({ visibleSession, setWide, drawTabs, runtimeBar });
  onThemeChange(themeChanged);
  document.addEventListener('visibilitychange', () => {
    const name = document.hidden ? 'plugin.suspended' : 'plugin.resumed';
    for (const [id, session] of page.sessions) if (visibleSession(id)) emit(session, name);
  });
  addEventListener('beforeunload', (event) => {
    if ([...page.sessions.values()].some((session) => session.dirty)) event.preventDefault();
  });
}
