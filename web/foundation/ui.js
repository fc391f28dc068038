// @ts-check
// Interaction primitives: the toast, the one dialog and its variants, the
// action guard, and the builders of buttons and option rows.
import { $ } from './helpers.js';
import { html, iconHTML, fill, Markup, purpose, twin } from './markup.js';
import { page } from './page.js';

const TOAST_MS = 3800;
const QUOTA_TEXT = 'המקום הפנוי בדפדפן אינו מספיק. יש לפנות מקום לפני ההתקנה.';

/** @param {string | Markup} text */
export function toast(text) {
  const box = /** @type {HTMLElement} */ ($('#toast'));
  fill(box, html`${text}`);
  box.hidden = false;
  raise(box);
  clearTimeout(page.toastTime);
  page.toastTime = setTimeout(() => {
    box.hidePopover();
    box.hidden = true;
  }, TOAST_MS);
}

// The toast is a popover in the top layer, shown anew to stay above the dialog.
/** @param {HTMLElement} box */
function raise(box) {
  if (box.matches(':popover-open')) box.hidePopover();
  box.showPopover();
}

/** Extra attributes; every value escaped. @param {Record<string, string | number>} [attrs] */
const attributes = (attrs = {}) => Object.entries(attrs).map(([name, value]) => html` ${name}="${value}"`);

/** @param {string} name @param {number} [size] */
const lead = (name, size) => (name ? iconHTML(name, size) : '');

/**
 * A button running `act`, with an optional leading icon and the label, escaped unless it is markup.
 * @param {string} act @param {string} [iconName] @param {string | Markup} [label] @param {string} [classes] @param {Record<string, string | number>} [attrs]
 */
export const btn = (act, iconName = '', label = '', classes = '', attrs) =>
  html`<button type="button" data-act="${act}"${classes ? html` class="${classes}"` : ''}${attributes(attrs)}>${lead(iconName)}<span>${label}</span></button>`;

/**
 * An icon-only button; the label becomes its accessible name and tooltip.
 * @param {string} act @param {string} iconName @param {string} label @param {string} [classes] @param {Record<string, string | number>} [attrs]
 */
export const ib = (act, iconName, label, classes = '', attrs) =>
  html`<button type="button" data-act="${act}" class="${classes ? `icon ${classes}` : 'icon'}" aria-label="${label}" title="${label}"${attributes(attrs)}>${iconHTML(iconName)}</button>`;

/** A full-width option row. @param {string} act @param {string} iconName @param {string | Markup} label @param {string | Markup} [second] */
export const option = (act, iconName, label, second = '') =>
  html`<button type="button" data-act="${act}" class="option">${iconHTML(iconName, 25)}<span><b>${label}</b>${second ? html`<small>${second}</small>` : ''}</span></button>`;

export const cancel = () => btn('dismiss', '', 'ביטול', 'secondary');

/**
 * The confirm button; there is only ever one, with id ok. It looks like the
 * main action, or, where confirming loses something, like a destructive one.
 * @param {string} label @param {string} [iconName] @param {'primary' | 'destructive'} [look]
 */
export const ok = (label, iconName = '', look = 'primary') =>
  html`<button type="button" id="ok" class="${look}">${lead(iconName)}<span>${label}</span></button>`;

const dialog = () => /** @type {HTMLDialogElement} */ ($('#modal'));

/**
 * The control that had the focus when the dialog opened, with what finds its
 * successor when a redraw has replaced it: what it does and the nearest
 * element with an id around it.
 * @typedef {{ element: HTMLElement, what: import('./markup.js').Purpose | null, region: string }} Opener
 */
/** @type {Opener | null} */
let opener = null;

/** @param {Element | null} element @returns {Opener | null} */
function remember(element) {
  if (!(element instanceof HTMLElement) || element === document.body) return null;
  return { element, what: purpose(element), region: element.parentElement?.closest('[id]')?.id ?? '' };
}

/** The opener itself, else the control that now does what it did. @param {Opener} was */
function successor({ element, what, region }) {
  if (element.isConnected) return element;
  const within = region ? document.getElementById(region) : null;
  return within && what ? twin(within, what) : null;
}

/** Gives the focus back to the control that opened the dialog. */
function giveBack() {
  const was = opener;
  opener = null;
  if (was) successor(was)?.focus();
}

/**
 * Opens the one dialog with a head, the body markup and, when given, a foot.
 * @param {string | Markup} title @param {Markup} body @param {Markup | string} [foot] @param {string} [kind]
 */
export function modal(title, body, foot = '', kind = '') {
  const box = dialog();
  // A dialog that replaces another gives the focus back to the first one's opener.
  const from = box.open ? opener : remember(document.activeElement);
  if (box.open) closeModal();
  opener = from;
  box.className = kind;
  box.setAttribute('aria-labelledby', 'dlg-title');
  fill(box, html`<header><h2 id="dlg-title">${title}</h2><span class="grow"></span>${ib('dismiss', 'close', 'סגירה', 'close')}</header>
    <div class="body">${body}</div>${foot ? html`<footer>${foot}</footer>` : ''}`);
  box.showModal();
  /** @type {HTMLElement} */ (box.querySelector('.body')).scrollTop = 0;
  const note = /** @type {HTMLElement} */ ($('#toast'));
  if (!note.hidden) raise(note);
}

/** Closes and empties the dialog, then runs the pending cancel action once. */
export function closeModal() {
  const box = dialog();
  if (box.open) box.close();
  box.replaceChildren();
  giveBack();
  const pending = page.cancelModal;
  page.cancelModal = null;
  pending?.();
}

/**
 * A confirmation: true only through its confirm button. Refuses to stack on an
 * open dialog, so two confirmations never wait at once.
 * @param {string | Markup} title @param {Markup} body @param {string} label @param {() => void} [action]
 * @returns {Promise<boolean>}
 */
export const ask = (title, body, label, action) => confirmation(title, body, ok(label), action);

/**
 * A confirmation of something that cannot be undone (data lost, a plugin
 * removed): its confirm button looks destructive, not like the main action.
 * @param {string | Markup} title @param {Markup} body @param {string} label
 */
export const askToDestroy = (title, body, label) => confirmation(title, body, ok(label, '', 'destructive'));

/** @param {string | Markup} title @param {Markup} body @param {Markup} button @param {() => void} [action] @returns {Promise<boolean>} */
function confirmation(title, body, button, action) {
  if (dialog().open) return Promise.resolve(false);
  return new Promise((resolve) => {
    modal(title, body, html`${cancel()}${button}`);
    page.cancelModal = () => resolve(false);
    /** @type {HTMLElement} */ ($('#ok')).onclick = () => {
      // Still inside the user's click, so the action may open a window.
      action?.();
      page.cancelModal = null;
      closeModal();
      resolve(true);
    };
  });
}

/** A busy dialog with no way to close it. @param {string} text */
export function loading(text) {
  modal(text, html`<div class="meter-track"><progress class="meter"></progress></div>`);
  /** @type {HTMLElement} */ (dialog().querySelector('.close')).hidden = true;
}

/** @param {any} error */
export const failureText = (error) =>
  error?.name === 'QuotaExceededError' ? QUOTA_TEXT : String(error?.message || 'התרחשה שגיאה');

/**
 * Wraps an operation so that any failure ends `busy` and shows the error dialog
 * instead of reaching the caller.
 * @template {any[]} A @template R
 * @param {(...args: A) => R | Promise<R>} operation
 * @returns {(...args: A) => Promise<R | undefined>}
 */
export function guard(operation) {
  return async (...args) => {
    try {
      return await operation(...args);
    } catch (error) {
      page.busy = false;
      modal('לא ניתן להשלים את הפעולה', html`<p>${failureText(error)}</p>`, btn('dismiss', '', 'סגירה', 'primary'));
      return undefined;
    }
  };
}
