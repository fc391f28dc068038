// @ts-check
import { $, icon } from './helpers.js';
import { page } from './page.js';

/** Applies `dark` to the root and to the theme button. */
export function changeTheme() {
  document.documentElement.classList.toggle('dark', page.dark);
  const mode = /** @type {HTMLElement} */ ($('#mode'));
  const label = page.dark ? 'מצב בהיר' : 'מצב כהה';
  mode.innerHTML = icon(page.dark ? 'sun' : 'moon', 22);
  mode.title = label;
  mode.setAttribute('aria-label', label);
}
