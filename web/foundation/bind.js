// @ts-check
// Binds the page's controls once at start-up.
import { $, $$, icon } from './helpers.js';
import { page } from './page.js';
import { route } from './actions.js';
import { closeModal, guard } from './ui.js';

export function bind() {
  for (const element of $$('[data-i]')) {
    element.insertAdjacentHTML('afterbegin', icon(/** @type {string} */ (element.getAttribute('data-i'))));
  }
  document.addEventListener('click', guard(route));
  bindDialog(/** @type {HTMLDialogElement} */ ($('#modal')));
}

/**
 * The dialog closes only through closeModal, so its pending cancel action
 * always runs; while `busy` is set, Escape and the backdrop do nothing.
 * @param {HTMLDialogElement} box
 */
function bindDialog(box) {
  box.addEventListener('cancel', (event) => {
    event.preventDefault();
    if (!page.busy) closeModal();
  });
  box.addEventListener('click', (event) => {
    if (event.target !== box || page.busy) return;
    const r = box.getBoundingClientRect();
    const inside = event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top && event.clientY <= r.bottom;
    if (!inside) closeModal();
  });
  // Chromium closes a dialog on a repeated Escape even when its cancel event is
  // refused. closeModal empties the dialog before this event arrives, so a
  // closed dialog that still has content was closed by the browser; one that is
  // open again was reopened since.
  box.addEventListener('close', () => {
    if (box.open || !box.firstChild) return;
    if (page.busy) box.showModal();
    else closeModal();
  });
}
