// @ts-check
// The built-in study tools and the header's Hebrew date.
import { $ } from '../foundation/helpers.js';
import { fill, html, iconHTML } from '../foundation/markup.js';
import { dateText } from './hebrew.js';

/** How often the header date is redrawn, so it turns within a minute of local midnight. */
export const DATE_MS = 60_000;

/** Draws today's Hebrew date into the header button. */
export function updateDate() {
  fill(/** @type {HTMLElement} */ ($('#date')), html`${iconHTML('calendar', 18)}<span>${dateText(new Date())}</span>`);
}
