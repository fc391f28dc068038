// @ts-check
// The action dispatcher and the click routing. The action table itself lives on
// the top floor (web/actions.js), which may import every view, and is handed in
// at start-up; lower floors start a higher one's work by name through
// handleAction. An unknown or empty action does nothing.
import { page } from './page.js';

/** @typedef {Record<string, (id: string) => unknown>} ActionTable */
/** @typedef {[string, (value: string) => unknown][]} SelectorTable attribute → what to do with its value */

/** @type {ActionTable} */
let actions = {};
/** @type {SelectorTable} */
let selectors = [];

/** @param {ActionTable} table @param {SelectorTable} [selectorTable] */
export function useActions(table, selectorTable = []) {
  actions = table;
  selectors = selectorTable;
}

/** @param {string} action @param {string} id */
export function handleAction(action, id) {
  if (Object.hasOwn(actions, action)) return actions[action](id);
}

/**
 * Routes a click to its action: the nearest button, else the nearest card.
 * Selector attributes are checked before data-act, first match wins.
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
