// @ts-check
// Focus belongs to what the user works in. A hidden plugin frame is only
// invisible: it could take the keys typed into another plugin or the home
// view, so its focus calls do nothing while it is hidden, and in the side pane
// they work only while the user works there. Focus can still enter by a way
// the guest cannot refuse (another realm's window.focus, a nested page): a
// hidden plugin gives it straight back to the host page, a side one hears no
// keys until the host says the user brought it there, and the host hears each
// time how focus entered, so that it can put it where the user was.
import { accessor, dataOf, listen, uncurry } from './intrinsics.js';

/** @typedef {'current' | 'side' | 'hidden'} View */
/** @typedef {import('./prelude.js').Guard} Guard */

const windowOf = uncurry(/** @type {Function} */ (accessor(HTMLIFrameElement.prototype, 'contentWindow').get));
const hasFocus = uncurry(Document.prototype.hasFocus);
const targetOf = uncurry(/** @type {Function} */ (accessor(Event.prototype, 'target').get));
const sourceOf = uncurry(/** @type {Function} */ (accessor(MessageEvent.prototype, 'source').get));
const keyOf = uncurry(/** @type {Function} */ (accessor(KeyboardEvent.prototype, 'key').get));
const up = /** @type {Window} */ (top);
const activeOf = uncurry(/** @type {Function} */ (accessor(Document.prototype, 'activeElement').get));
const bodyOf = uncurry(/** @type {Function} */ (accessor(Document.prototype, 'body').get));
const connected = uncurry(/** @type {Function} */ (accessor(Node.prototype, 'isConnected').get));
// Taken before the guard wraps it: giving a field its focus back is no plugin's call.
const focusElement = uncurry(HTMLElement.prototype.focus);
const stopAll = uncurry(Event.prototype.stopImmediatePropagation);
const refuse = uncurry(Event.prototype.preventDefault);
const clock = performance.now.bind(performance);
// The browser tells a page that Tab took the focus out of it only a moment later, longer when it is busy.
const TAB_MS = 1000;
/** Keys, and the text they make, that a frame holding focus it took itself does not hear. */
const KEYS = ['keydown', 'keypress', 'keyup', 'beforeinput', 'input'];

/**
 * Installs the focus rule and the reports; answers the setter of the view the
 * host gives (first in the init message, then on every change, and when it
 * finds that the user tabbed in). Only a click in the frame makes focus the
 * user's; a Tab press that takes the focus out of this page is told to the
 * host, which sees where it leads.
 * @param {Guard} guard @param {(message: unknown) => void} send @param {unknown} first
 */
export function focusGuard(guard, send, first) {
  /** @type {View} */
  let view = first === 'side' || first === 'hidden' ? first : 'current';
  /** @typedef {'user' | 'script' | 'left'} By */
  /** @type {By | ''} */
  let told = '';
  let pointed = false;
  // The user brought the focus here: by a click, or by Tab as the host tells.
  let held = false;
  // When Tab was last pressed here.
  let tabbed = -Infinity;
  /** @type {Element | null} */
  let field = null;
  /** @type {EventTarget | null} */
  let over = null;
  /** @param {unknown} source */
  const overFrame = (source) => {
    try {
      return over !== null && windowOf(over) === source;
    } catch {
      return false;  // not over a frame
    }
  };
  const tell = (/** @type {By} */ by) => {
    if (by === told) return;
    told = by;
    send({ kind: 'focus', by });
  };
  /** @param {By} by */
  const entered = (by) => {
    // Keys typed before the host hears of it would reach a hidden plugin.
    if (view === 'hidden') up.focus();
    tell(by);
  };
  // Activation does not count: keys typed into a frame that took the focus give it one.
  guard.focusOnly(() => view === 'current' || (view === 'side' && hasFocus(document)));
  /** @param {Event} event */
  const quiet = (event) => {
    if (view === 'current' || held || !event.isTrusted) return;
    stopAll(event);
    refuse(event);
  };
  /** @type {[string, (event: any) => void, boolean][]} */
  const listeners = [
    ['focus', (/** @type {Event} */ event) => {
      if (!event.isTrusted || targetOf(event) !== window) return;
      entered(pointed ? 'user' : 'script');
      // Focus given back by the host lands on the page; the field the user was in takes it.
      if (view === 'hidden' || !field || !connected(field) || activeOf(document) !== bodyOf(document)) return;
      try {
        focusElement(field);
      } catch {
        // Not an element of this page's own kind.
      }
    }, true],
    ['blur', (/** @type {Event} */ event) => {
      if (!event.isTrusted || targetOf(event) !== window) return;
      // Tab out of the page leaves no element focused in it; focus taken by
      // another frame leaves the field focused.
      if (clock() - tabbed < TAB_MS && activeOf(document) === bodyOf(document)) send({ kind: 'tab' });
      tabbed = -Infinity;
      pointed = false;
      held = false;
      tell('left');
    }, true],
    ['focusin', (/** @type {Event} */ event) => {
      const target = targetOf(event);
      if (event.isTrusted && target !== bodyOf(document)) field = target;
    }, true],
    ['pointerdown', (/** @type {Event} */ event) => {
      if (!event.isTrusted) return;
      pointed = true;
      held = true;
      tell('user');
    }, true],
    ['keydown', (/** @type {KeyboardEvent} */ event) => {
      if (event.isTrusted && keyOf(event) === 'Tab') tabbed = clock();
    }, true],
    ...KEYS.map((name) => /** @type {[string, (event: any) => void, boolean]} */ ([name, quiet, true])),
    // The frame the pointer is over. User activation is no sign of a click:
    // this browser lends it to other frames of the page, and keys typed into
    // a frame that took the focus give it one.
    ['pointerover', (/** @type {Event} */ event) => {
      if (event.isTrusted) over = targetOf(event);
    }, true],
    // A nested page says when focus entered it: the user's doing when the
    // pointer is over that page's frame.
    ['message', (/** @type {MessageEvent} */ event) => {
      const source = sourceOf(event);
      if (source === window || dataOf(event)?.[guard.focused] !== true) return;
      told = '';
      const user = overFrame(source);
      if (user) held = true;
      entered(user ? 'user' : 'script');
    }, false],
  ];
  // The same functions again after the plugin opens its document anew, which drops them.
  const install = () => {
    for (let i = 0; i < listeners.length; i++) listen(window, listeners[i][0], listeners[i][1], listeners[i][2]);
  };
  install();
  guard.reopened(install);
  return (/** @type {unknown} */ next, /** @type {unknown} */ tabbed) => {
    if (next !== 'current' && next !== 'side' && next !== 'hidden') return;
    if (next !== view) held = false;
    view = next;
    if (tabbed === true) held = true;
  };
}
