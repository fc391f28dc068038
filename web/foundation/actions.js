// @ts-check
// The action dispatcher: every data-act name of the page and the operation it
// runs, in one table. An unknown or empty action does nothing.
import { page } from './page.js';
import { pref } from './store.js';
import { changeTheme } from './theme.js';
import { closeModal } from './ui.js';

/** @type {Record<string, (id: string) => unknown>} */
const actions = {
  full: () => (document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen()),
  dismiss: () => closeModal(),
  theme: () => {
    page.dark = !page.dark;
    changeTheme();
    return pref();
  },
};

/** @param {string} action @param {string} id */
export function handleAction(action, id) {
  if (Object.hasOwn(actions, action)) return actions[action](id);
}

/**
 * Selector attributes checked before data-act, first match wins: attribute →
 * what to do with its value.
 * @type {[string, (value: string) => unknown][]}
 */
const selectors = [];

/**
 * Routes a click to its action: the nearest button, else the nearest card.
 * Everything is ignored while a long operation runs.
 * @param {MouseEvent} event
 */
export function route(event) {
  if (page.busy) return;
  const target = /** @type {Element} */ (event.target);
  const button = target.closest?.('button');
  const element = button || target.closest?.('.card');
  if (!element || (button && button.disabled)) return;
  for (const [name, run] of selectors) {
    const value = element.getAttribute(name);
    if (value !== null) return run(value);
  }
  const id = element.closest('[data-id]')?.getAttribute('data-id') ?? page.current;
  const action = element.getAttribute('data-act') || (element.classList.contains('card') ? 'launch' : '');
  return handleAction(action, id);
}
