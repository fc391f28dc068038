// @ts-check
// The foundation's own handlers: icons of the skeleton, the one click router
// and the shared dialog's ways of closing.
import { $, $$, icon } from './helpers.js';
import { page } from './page.js';
import { route } from './dispatch.js';
import { closeModal, guard } from './ui.js';

const dialog = () => /** @type {HTMLDialogElement} */ ($('#modal'));

export function drawIcons() {
  for (const element of $$('[data-i]')) {
    element.insertAdjacentHTML('afterbegin', icon(/** @type {string} */ (element.getAttribute('data-i'))));
  }
}

export function routeClicks() {
  document.addEventListener('click', guard(route));
}

/**
 * The dialog closes only through closeModal, so its pending cancel action
 * always runs; while `busy` is set, Escape does nothing.
 */
export function bindEscape() {
  const box = dialog();
  box.addEventListener('cancel', (event) => {
    event.preventDefault();
    if (!page.busy) closeModal();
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

/** A click on the backdrop, outside the dialog's box, closes it unless `busy`. */
export function bindBackdrop() {
  const box = dialog();
  box.addEventListener('click', (event) => {
    if (event.target !== box || page.busy) return;
    const r = box.getBoundingClientRect();
    const inside = event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top && event.clientY <= r.bottom;
    if (!inside) closeModal();
  });
}
