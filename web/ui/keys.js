// @ts-check
// The window's keyboard shortcuts, wide mode's Escape among them, and the
// full-screen button's upkeep. Keys pressed inside a plugin's frame stay in
// that frame.
import { $ } from '../foundation/helpers.js';
import { fill, iconHTML } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { focusSession, picker, setWide } from '../runtime/sessions.js';

const search = () => /** @type {HTMLInputElement} */ ($('#q'));
const dialogOpen = () => /** @type {HTMLDialogElement} */ ($('#modal')).open;

/** @param {KeyboardEvent} event */
function shortcut(event) {
  if (dialogOpen() || page.busy) return;
  if (event.key === 'Escape' && document.body.classList.contains('wide')) return setWide(false);
  // By the physical key, so that a Hebrew layout (where K gives "ל") works too.
  if ((event.ctrlKey || event.metaKey) && event.code === 'KeyK') {
    event.preventDefault();
    if (page.current) return picker(false);
    search().focus();
    search().select();
    return;
  }
  if (event.key === '/' && !page.current && document.activeElement !== search() && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    search().focus();
  }
}

function fullLabel() {
  const button = /** @type {HTMLElement} */ ($('#full'));
  const on = Boolean(document.fullscreenElement);
  const label = on ? 'יציאה ממסך מלא' : 'מסך מלא';
  button.title = label;
  button.setAttribute('aria-label', label);
  fill(button, iconHTML(on ? 'collapse' : 'expand'));
}

/** The skip link: the focus to the shown plugin's frame, else to the home view's content. */
export function skipToMain() {
  if (page.current) return focusSession(page.current);
  /** @type {HTMLElement} */ ($('#home')).focus();
}

export function bindShortcuts() {
  addEventListener('keydown', shortcut);
}

export function bindFull() {
  /** @type {HTMLElement} */ ($('#full')).hidden = !document.fullscreenEnabled;
  document.addEventListener('fullscreenchange', fullLabel);
}
