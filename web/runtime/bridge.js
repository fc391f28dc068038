// @ts-check
// The host's side of each plugin's port: the serial queue, message checks,
// the grant check, the methods answered here, result envelopes, the issues
// list and the events sent to plugins. Messages are taken only from the
// session's own port, checked for shape first, then for permission.
import { enc, plain } from '../foundation/helpers.js';
import { html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { ask, askToDestroy, toast } from '../foundation/ui.js';
import { apiPerms } from './api.js';
import { Fault, done, fail, fault, invalid } from './envelope.js';
import { kvMethods, localOK, pickMethods, saveLocal, vfs, vfsMethods } from './storage.js';
import { network, safeHTTPS } from './network.js';
import { logCall } from './log.js';
import { developing } from '../packages/manifest.js';
import { GematriaError, gematria } from '../ui/hebrew.js';

const MAX_PENDING = 300;
const MAX_ISSUES = 50;
const RESTORE_LIMIT = 65536;
const METHOD = /^[A-Za-z][\w.]{0,100}$/;
const NETWORK = 'network.access';

const OVERLOAD = 'עומס בקשות בתוסף';
const HANDLING_FAILED = 'פעולת התוסף נכשלה';
const LOCAL_QUOTA = 'הנתונים חורגים ממכסת האחסון המקומי';
const BROKEN = 'נתונים לא תקינים או פעולה שנכשלה';
const NO_PERMISSION = 'אין הרשאה לפעולה זו • ';
const UNAVAILABLE = 'הפעולה אינה זמינה מחוץ לקרנטה';
const ACTIVE_TAB = 'נדרשת לשונית פעילה';
const WIDE_CLICK = 'נדרשת לחיצה להצגה מורחבת';
const LINK_CLICK = 'פתיחת קישור דורשת לחיצה';

/**
 * @typedef {object} Session one open plugin (the sessions module makes it)
 * @property {any} m the plugin record as it was when the session started
 * @property {{ kv: Map<string, any>, fs: Map<string, any>, local: Map<string, string> }} state
 * @property {HTMLIFrameElement} frame
 * @property {MessagePort} port
 * @property {Map<string, any>} files picked files by token
 * @property {Set<AbortController>} controllers
 * @property {Set<string>} issues
 * @property {boolean} ready
 * @property {boolean} closed
 * @property {Promise<void>} chain
 * @property {number} pending
 * @property {ReturnType<typeof setTimeout> | undefined} timer
 * @property {boolean} noGraphics
 * @property {unknown} [restore]
 * @property {boolean} dirty
 * @property {string} dirtyText
 * @property {string} [title]
 * @property {'current' | 'side' | 'hidden'} view where the plugin was last told it is shown
 * @property {boolean} focused the guest last said focus is in its frame
 * @property {boolean} worked focus last entered the frame by the user's own click or Tab press
 */

/** What the sessions module does for the bridge; it registers itself at start-up. */
export const view = {
  /** @param {string} id */
  visibleSession: (id) => false,
  /** @param {boolean} on */
  setWide: (on) => {},
  drawTabs: () => {},
  runtimeBar: () => {},
};

/** @param {Partial<typeof view>} hooks */
export const useView = (hooks) => Object.assign(view, hooks);

export { Fault, done, fail, fault, invalid };

/**
 * Takes one message of a session into its queue: handled strictly after every
 * earlier one, at most 301 waiting; more are dropped unanswered.
 * @param {Session} session @param {unknown} message
 */
export function enqueue(session, message) {
  if (session.closed) return;
  if (session.pending > MAX_PENDING) {
    warning(session, OVERLOAD);
    return;
  }
  session.pending++;
  session.chain = session.chain
    .then(() => handle(session, message))
    .catch(() => warning(session, HANDLING_FAILED))
    .then(() => {
      session.pending--;
    });
}

/** @param {unknown} value @returns {value is Record<string, any>} */
const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

/** @param {Session} session @param {unknown} message */
export async function handle(session, message) {
  if (session.closed || !isRecord(message)) return;
  switch (message.kind) {
    case 'ready':
      session.ready = true;
      clearTimeout(session.timer);
      return;
    case 'escape':
      if (view.visibleSession(session.m.id)) view.setWide(false);
      return;
    case 'warning':
      if (typeof message.message === 'string' && message.message) warning(session, message.message);
      return;
    case 'local':
      if (localOK(message.pairs)) return saveLocal(session, message.pairs);
      warning(session, LOCAL_QUOTA);
      return;
    case 'call':
      return call(session, message);
  }
}

/** @param {Session} session @param {Record<string, any>} message */
async function call(session, message) {
  const { n, method } = message;
  if (!Number.isSafeInteger(n) || typeof method !== 'string' || !METHOD.test(method)) return;
  const at = Date.now();
  let envelope;
  let payload;
  try {
    payload = copy(message.payload);
    envelope = done(await route(session, method, payload));
  } catch (error) {
    envelope = error instanceof Fault ? fail(error.code, error.message) : fail('error.invalid_params', BROKEN);
    // The user reads what failed, not the name of the call that asked for it.
    if (!(error instanceof Fault && error.quiet)) warning(session, envelope.error.message);
  }
  if (developing(session.m)) logCall(session.m.id, at, method, payload, envelope);
  if (!session.closed) session.port.postMessage({ kind: 'result', n, result: envelope });
}

/**
 * The payload as plain JSON data; anything but a record is refused. Data that
 * a JSON round trip would give back unchanged is taken as it is, so a large
 * text is not written out and parsed again.
 * @param {unknown} payload
 */
function copy(payload) {
  const data = payload ?? {};
  const plain = plainJSON(data, 0) ? data : JSON.parse(JSON.stringify(data));
  if (!isRecord(plain)) invalid();
  return plain;
}

const MAX_DEPTH = 64;

/**
 * Whether JSON would keep a value as it is: no undefined members, functions,
 * holes, non-finite numbers or negative zero, only plain records and arrays.
 * Deeper data (and cycles) takes the round trip.
 * @param {unknown} value @param {number} depth @returns {boolean}
 */
function plainJSON(value, depth) {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value) && !Object.is(value, -0);
  if (typeof value !== 'object' || depth > MAX_DEPTH) return false;
  const proto = Object.getPrototypeOf(value);
  if (Array.isArray(value)) {
    if (proto !== Array.prototype || Object.keys(value).length !== value.length) return false;
    for (let i = 0; i < value.length; i++) if (!plainJSON(value[i], depth + 1)) return false;
    return true;
  }
  if (proto !== Object.prototype) return false;
  for (const key of Object.keys(value)) if (!plainJSON(/** @type {Record<string, unknown>} */ (value)[key], depth + 1)) return false;
  return true;
}

/** @param {Session} session @param {string | undefined} permission */
export function requireGrant(session, permission) {
  if (permission && !session.m.grants.includes(permission)) fault('error.permission_denied', NO_PERMISSION + permission);
}

/** @param {Session} session @param {string} method @param {Record<string, any>} payload */
export function route(session, method, payload) {
  requireGrant(session, apiPerms.get(method));
  if (!Object.hasOwn(answers, method)) fault('error.unavailable', UNAVAILABLE);
  return answers[method](session, payload);
}

/** @type {Record<string, (session: Session, payload: Record<string, any>) => unknown>} */
const answers = {
  'app.getInfo': (session) => boot(session.m).app,
  'app.getDivineNamesDisplay': () => ({ holyName: 'asIs', otherNames: 'asIs', filtered: false }),
  'app.getLocale': () => locale(),
  'app.getConnectivity': (session) => connectivity(session.m),
  'app.getTheme': () => theme(),
  'app.getGrantedPermissions': (session) => ({ permissions: [...session.m.grants] }),
  'plugin.listInstalled': () => listInstalled(),
  'plugin.setRestoreState': setRestoreState,
  'ui.showMessage': showMessage,
  'ui.showSuccess': showMessage,
  'ui.showError': showMessage,
  'notifications.showInApp': showMessage,
  'ui.showConfirm': (session, payload) => showConfirm(session, payload, ask),
  'ui.showWarning': (session, payload) => showConfirm(session, payload, askToDestroy),
  'ui.setUnsavedChanges': setUnsavedChanges,
  'ui.setTabInfo': setTabInfo,
  'ui.setFullscreen': setFullscreen,
  'app.openUrl': openUrl,
  'tools.gematria': (session, payload) => {
    try {
      return gematria(payload);
    } catch (error) {
      if (error instanceof GematriaError) invalid();
      throw error;
    }
  },
  ...kvMethods,
  ...Object.fromEntries(vfsMethods.map((method) => [method, (session, payload) => vfs(session, method, payload)])),
  'fs.pickUserFile': (session, payload) => {
    userPrompt(session);
    return pickMethods['fs.pickUserFile'](session, payload);
  },
  'fs.readTextFile': pickMethods['fs.readTextFile'],
  'fs.resolveFileUrl': pickMethods['fs.resolveFileUrl'],
  'fs.revokeFile': pickMethods['fs.revokeFile'],
  'network.fetchStream': relay('network.fetchStream'),
  'lumora.fetch': relay('lumora.fetch'),
};

/** The network methods check their grant themselves. @param {string} method */
function relay(method) {
  return (/** @type {Session} */ session, /** @type {Record<string, any>} */ payload) => {
    requireGrant(session, NETWORK);
    return network(session, method, payload);
  };
}

/** @param {Session} session @param {Record<string, any>} payload */
function setRestoreState(session, payload) {
  const text = Object.hasOwn(payload, 'state') ? JSON.stringify(payload.state) : undefined;
  if (text === undefined || enc.encode(text).length > RESTORE_LIMIT) invalid();
  session.restore = JSON.parse(text);
  return true;
}

function listInstalled() {
  return [...page.plugins.values()].filter((m) => !m.builtin).map((m) => ({
    pluginId: m.id,
    name: m.name,
    version: m.version,
    enabled: !m.headless && !m.disabled,
    showInTools: !m.headless,
    sourceType: 'packaged',
    toolTabIconName: m.iconName || null,
  }));
}

/** @param {Session} session @param {Record<string, any>} payload */
function showMessage(session, payload) {
  if (!plain(payload.message)) invalid();
  if (view.visibleSession(session.m.id)) toast(html`${isolate(session.m.name)} • ${isolate(plain(payload.message, 320))}`);
  return true;
}

/**
 * A plugin's confirmation; a warning is confirmed with the destructive look.
 * @param {Session} session @param {Record<string, any>} payload @param {typeof ask} confirm
 */
async function showConfirm(session, payload, confirm) {
  userPrompt(session);
  const body = html`<h3>${plain(payload.title)}</h3><p>${plain(payload.content, 1400)}</p><p>${plain(payload.subtitle)}</p>`;
  return { confirmed: await confirm(html`הודעה מהתוסף • ${isolate(session.m.name)}`, body, 'אישור') };
}

/** @param {Session} session @param {Record<string, any>} payload */
function setUnsavedChanges(session, payload) {
  if (typeof payload.hasChanges !== 'boolean') invalid();
  session.dirty = payload.hasChanges;
  session.dirtyText = plain(payload.message);
  view.drawTabs();
  return true;
}

/** @param {Session} session @param {Record<string, any>} payload */
function setTabInfo(session, payload) {
  session.title = plain(payload.title, 80) || session.m.name;
  view.drawTabs();
  return true;
}

const activated = () => Boolean(navigator.userActivation?.isActive);

/** @param {Session} session @param {Record<string, any>} payload */
function setFullscreen(session, payload) {
  const on = payload.fullscreen;
  if (typeof on !== 'boolean') invalid();
  if (on) {
    userPrompt(session);
    if (!activated()) fault('error.forbidden', WIDE_CLICK);
  }
  if (session.m.id === page.current) view.setWide(on);
  return true;
}

/** @param {Session} session @param {Record<string, any>} payload */
function openUrl(session, payload) {
  userPrompt(session);
  const url = safeHTTPS(payload.url).href;
  if (!activated()) fault('error.forbidden', LINK_CLICK);
  const body = html`<p>התוסף <b>${isolate(session.m.name)}</b> מבקש לפתוח בדפדפן את הכתובת הבאה. הקישור עשוי להכיל מידע מהתוסף.</p>
    <p><code dir="ltr">${url}</code></p>`;
  // Opened inside the confirm click, which lets the browser open a window.
  return ask('פתיחת קישור חיצוני', body, 'פתיחת הקישור', () => {
    if (!session.closed) window.open(url, '_blank', 'noopener,noreferrer');
  });
}

/**
 * Keeps a problem in the session's issues list: once each, in first-seen
 * order, the newest 50.
 * @param {Session} session @param {unknown} text
 */
export function warning(session, text) {
  const line = plain(text, 240);
  if (session.closed || !line) return;
  session.issues.add(line);
  if (session.issues.size > MAX_ISSUES) session.issues.delete(/** @type {string} */ (session.issues.values().next().value));
  if (session.m.id === page.current) view.runtimeBar();
}

/**
 * Refuses a dialog unless the user works in this session now: the current
 * one, or the side one while it holds the focus that the user's own click or
 * Tab press gave it, as its guest tells (a plugin focusing itself does not
 * count, and this page's activeElement does not always follow focus between frames).
 * @param {Session} session
 */
export function userPrompt(session) {
  const id = session.m.id;
  const working = id === page.current || (id === page.sideId && session.worked);
  const dialog = /** @type {HTMLDialogElement | null} */ (document.querySelector('#modal'));
  if (session.closed || !working || dialog?.open || !document.hasFocus()) fault('error.forbidden', ACTIVE_TAB);
}

/** @param {Session} session @param {string} name @param {unknown} [detail] */
export function emit(session, name, detail = null) {
  if (!session.closed) session.port.postMessage({ kind: 'event', name, detail });
}

/** Tells every open session the theme changed. */
export function themeChanged() {
  for (const session of page.sessions.values()) emit(session, 'theme.changed', theme());
}

export const locale = () => ({ locale: 'he-IL', language: 'he', textDirection: 'rtl' });

function platform() {
  if (/win/i.test(navigator.platform)) return 'windows';
  if (/android/i.test(navigator.userAgent)) return 'android';
  if (/mac/i.test(navigator.platform)) return 'macos';
  return 'linux';
}

/** @param {{ grants: string[], urls: string[] }} m */
function connectivity(m) {
  const net = m.grants.includes(NETWORK) && m.urls.length > 0;
  const online = navigator.onLine;
  return { isOfflineMode: !net, hasNetwork: online, isOnline: net && online };
}

/** The record every plugin gets at start. @param {any} m */
export function boot(m) {
  return {
    plugin: { id: m.id, version: m.version, name: m.name },
    app: {
      locale: 'he-IL', language: 'he', textDirection: 'rtl', platform: platform(), runMode: 'foreground',
      version: '0.9.99', buildNumber: '99900', host: 'Lumora', standalone: true,
    },
    theme: theme(),
    permissions: [...m.grants],
    connectivity: connectivity(m),
  };
}

// The plugin-facing colours: light, then dark.
const BASE = {
  primary: ['#805219', '#edc68f'],
  onPrimary: ['#ffffff', '#382300'],
  surface: ['#fffdf9', '#292521'],
  onSurface: ['#30261c', '#f6efe5'],
  onSurfaceVariant: ['#66594d', '#d4c4b6'],
  surfaceContainerHigh: ['#f3ece2', '#413a33'],
  surfaceContainerHighest: ['#ebe1d5', '#493f35'],
  secondaryContainer: ['#f2e1c8', '#514132'],
  onSecondaryContainer: ['#332516', '#29241e'],
  secondary: ['#765632', '#e4bd98'],
  outline: ['#837466', '#9d8d80'],
  outlineVariant: ['#dcd1c4', '#4e453a'],
  error: ['#aa3531', '#ffb4ab'],
  errorContainer: ['#ffdad6', '#6d2422'],
  surfaceContainerLow: ['#faf8f4', '#1e1a16'],
  tertiary: ['#785930', '#e9c38d'],
  onTertiary: ['#ffffff', '#30291f'],
  tertiaryContainer: ['#f9e8c9', '#f1cca1'],
};

/** @param {boolean} dark */
function colorScheme(dark) {
  const c = /** @type {Record<keyof typeof BASE, string>} */ (Object.fromEntries(Object.entries(BASE).map(([key, pair]) => [key, pair[dark ? 1 : 0]])));
  return {
    ...c,
    primaryContainer: c.secondaryContainer,
    onPrimaryContainer: c.onSecondaryContainer,
    onSecondary: c.onPrimary,
    onTertiaryContainer: c.onSecondaryContainer,
    onError: '#ffffff',
    onErrorContainer: dark ? '#ffdad6' : '#570006',
    surfaceVariant: c.surfaceContainerHighest,
    surfaceContainer: c.surfaceContainerHigh,
    surfaceContainerLowest: c.surface,
    background: c.surfaceContainerLow,
    onBackground: c.onSurface,
    inverseSurface: c.onSurface,
    onInverseSurface: c.surface,
    inversePrimary: dark ? '#805219' : '#edc68f',
    surfaceTint: c.primary,
    shadow: '#000000',
    scrim: '#000000',
  };
}

/** The theme record, from the page's light or dark setting now. */
export function theme() {
  const c = colorScheme(page.dark);
  return {
    mode: page.dark ? 'dark' : 'light',
    colorScheme: c,
    typography: {
      fontFamily: 'David', fontSize: 25, lineHeight: 1.5, commentatorsFontFamily: 'Noto Rashi Hebrew',
      commentatorsFontSize: 22, uiFontFamily: 'Segoe UI', uiFont: '"Segoe UI", Arial, sans-serif',
    },
    surfaces: {
      reader: c.surface, panel: c.surfaceContainerLow, card: c.surface, topBar: c.surfaceContainerHigh,
      regionBorder: null, warning: c.primary, onWarning: c.onPrimary, warningContainer: c.secondaryContainer,
      onWarningContainer: c.onSecondaryContainer,
    },
    radius: 9,
    spacing: { '2xs': 2, xs: 4, sm: 8, smd: 12, md: 16, lg: 24, xl: 32 },
    density: { compact: false, topBarHeight: 56, fieldHeight: 48 },
  };
}
