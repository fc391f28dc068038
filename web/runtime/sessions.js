// @ts-check
// TEMPORARY stand-in until the sessions module lands: the home screen only.
import { $ } from '../foundation/helpers.js';
import { hooks } from '../foundation/hooks.js';
import { page } from '../foundation/page.js';

/** @param {string} id */
export function activate(id) {
  page.current = id;
  /** @type {HTMLElement} */ ($('#home')).hidden = Boolean(id);
  /** @type {HTMLElement} */ ($('#stage')).hidden = !id;
  hooks.renderCards();
  hooks.drawRail();
}

export function drawTabs() {}
