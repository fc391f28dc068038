// @ts-check
// The host's half of the focus rule. Each plugin hears where it is shown (the
// current pane, the side pane or hidden), which its guest uses to refuse focus
// calls, and reports how focus entered it: by a click in it (or in a nested
// page of it), by script, or that it left; and a Tab press that took the
// focus out of it. Focus in a hidden frame, or taken by a
// side pane's script rather than reached by Tab, goes back to where the user
// was. A side pane counts as worked in only when the user clicked or tabbed
// into it; its guest lets keys through only then.
import { page } from '../foundation/page.js';

/** @typedef {import('./bridge.js').Session} Session */
/** @typedef {'current' | 'side' | 'hidden'} View */

const REPORTS = ['user', 'script', 'left'];
// A Tab press leads the focus on at once, though a busy browser may take a
// while to tell; a report later than this is of something else.
const TAB_MS = 1000;

/** The host element that last had focus: frames get no focus events in their host. */
let lastHost = /** @type {HTMLElement | null} */ (null);
/** The shown session that focus last entered. */
let lastShown = /** @type {Session | null} */ (null);
/** When a Tab press took the focus out of a page or a host control; the next frame focus enters is where it led. */
let tabbed = -Infinity;

/** @param {string} id @returns {View} */
export const viewOf = (id) => (id && id === page.current ? 'current' : id && id === page.sideId ? 'side' : 'hidden');

/** Tells a session where it is shown, when that changed. @param {Session} session */
export function showView(session) {
  const view = viewOf(session.m.id);
  if (session.view === view) return;
  session.view = view;
  if (!session.closed) session.port.postMessage({ kind: 'view', view });
}

/**
 * A focus report from the guest; true when the message was one. Answered at
 * once rather than queued, so a call waiting for the user holds nothing back.
 * @param {Session} session @param {unknown} message
 */
export function focusReport(session, message) {
  const kind = /** @type {any} */ (message)?.kind;
  const now = performance.now();
  if (kind === 'tab') {
    tabbed = now;
    return true;
  }
  const by = kind === 'focus' ? /** @type {any} */ (message).by : undefined;
  if (!REPORTS.includes(by)) return false;
  if (session.closed) return true;
  const view = viewOf(session.m.id);
  session.focused = by !== 'left';
  session.worked = false;
  if (by === 'left') return true;
  // The guest's word is taken for where focus is: between two frames this
  // page's activeElement does not always follow.
  const byTab = now - tabbed < TAB_MS;
  tabbed = -Infinity;
  session.worked = view !== 'hidden' && (by === 'user' || byTab);
  if (view === 'hidden' || (view === 'side' && !session.worked)) giveBack(session);
  else lastShown = session;
  // The guest hears that the keys may reach the plugin now.
  if (view === 'side' && session.worked && by !== 'user') session.port.postMessage({ kind: 'view', view, held: true });
  return true;
}

/**
 * Focus held by a frame that is now hidden goes back to the host.
 * @param {Session} session @param {boolean} held the frame had the focus before it was hidden
 */
export function releaseHidden(session, held) {
  session.worked = false;
  const left = document.activeElement === session.frame || document.activeElement === document.body;
  if ((held || session.focused) && left) giveBack(session);
}

/**
 * Back to the shown plugin or the host control the user was in, else the
 * current plugin, else the active tab.
 * @param {Session} from
 */
function giveBack(from) {
  const shown = (/** @type {Session | null | undefined} */ session) =>
    session && session !== from && !session.closed && viewOf(session.m.id) !== 'hidden' ? session.frame : null;
  const host = lastHost?.isConnected && lastHost.checkVisibility() ? lastHost : null;
  const target = shown(lastShown) ?? host ?? shown(page.sessions.get(page.current))
    ?? /** @type {HTMLElement | null} */ (document.querySelector('#tabs .active button'));
  if (target) target.focus();
  else from.frame.blur();
}

/** Keeps track of the host control the user was in, once at start-up. */
export function bindFocus() {
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') tabbed = performance.now();
  }, true);
  document.addEventListener('focusin', (event) => {
    if (event.target instanceof HTMLElement && !(event.target instanceof HTMLIFrameElement)) {
      lastHost = event.target;
      lastShown = null;
      // A Tab press that ends in a host control leads into no frame.
      tabbed = -Infinity;
    }
  });
}
