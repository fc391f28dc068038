// @ts-check
// Focus belongs to what the user works in. A hidden plugin frame is only
// invisible: it could take the keys typed into another plugin or the home
// view, so its focus calls do nothing while it is hidden, and in the side pane
// they work only while the user works there. Focus can still enter by a way
// the guest cannot refuse (another realm's window.focus, a nested page): a
// hidden plugin gives it straight back to the host page, and the host hears
// each time how focus entered, so that it can put it where the user was.
import { accessor, dataOf, listen, uncurry } from './intrinsics.js';

/** @typedef {'current' | 'side' | 'hidden'} View */
/** @typedef {import('./prelude.js').Guard} Guard */

const activation = navigator.userActivation;
const active = activation ? uncurry(/** @type {Function} */ (accessor(UserActivation.prototype, 'isActive').get)) : () => false;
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

/**
 * Installs the focus rule and the reports; answers the setter of the view the
 * host gives (first in the init message, then on every change). Only a click
 * in the frame makes focus the user's; a Tab press is told to the host, which
 * sees where it leads.
 * @param {Guard} guard @param {(message: unknown) => void} send @param {unknown} first
 */
export function focusGuard(guard, send, first) {
  /** @type {View} */
  let view = first === 'side' || first === 'hidden' ? first : 'current';
  /** @type {'user' | 'script' | 'left' | ''} */
  let told = '';
  let pointed = false;
  /** @type {Element | null} */
  let field = null;
  const tell = (/** @type {'user' | 'script' | 'left'} */ by) => {
    if (by === told) return;
    told = by;
    send({ kind: 'focus', by });
  };
  /** @param {boolean} user */
  const entered = (user) => {
    // Keys typed before the host hears of it would reach a hidden plugin.
    if (view === 'hidden') up.focus();
    tell(user ? 'user' : 'script');
  };
  guard.focusOnly(() => view === 'current' || (view === 'side' && (hasFocus(document) || active(activation))));
  /** @type {[string, (event: any) => void, boolean][]} */
  const listeners = [
    ['focus', (/** @type {Event} */ event) => {
      if (!event.isTrusted || targetOf(event) !== window) return;
      entered(pointed);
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
      pointed = false;
      tell('left');
    }, true],
    ['focusin', (/** @type {Event} */ event) => {
      const target = targetOf(event);
      if (event.isTrusted && target !== bodyOf(document)) field = target;
    }, true],
    ['pointerdown', (/** @type {Event} */ event) => {
      if (!event.isTrusted) return;
      pointed = true;
      tell('user');
    }, true],
    ['keydown', (/** @type {KeyboardEvent} */ event) => {
      if (event.isTrusted && keyOf(event) === 'Tab') send({ kind: 'tab' });
    }, true],
    // A nested page says when focus entered it; a click there activates this page too.
    ['message', (/** @type {MessageEvent} */ event) => {
      if (sourceOf(event) === window || dataOf(event)?.[guard.focused] !== true) return;
      told = '';
      entered(active(activation));
    }, false],
  ];
  // The same functions again after the plugin opens its document anew, which drops them.
  const install = () => {
    for (let i = 0; i < listeners.length; i++) listen(window, listeners[i][0], listeners[i][1], listeners[i][2]);
  };
  install();
  guard.reopened(install);
  return (/** @type {unknown} */ next) => {
    if (next === 'current' || next === 'side' || next === 'hidden') view = next;
  };
}
