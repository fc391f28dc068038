// @ts-check
// The light and dark look: the root's class, the theme button, and the open plugins told.
import { $ } from './helpers.js';
import { hooks } from './hooks.js';
import { fill, iconHTML } from './markup.js';
import { page } from './page.js';

/** Applies `dark` to the root and to the theme button, and tells the open plugins. */
export function changeTheme() {
  document.documentElement.classList.toggle('dark', page.dark);
  const mode = /** @type {HTMLElement} */ ($('#mode'));
  const label = page.dark ? 'מצב בהיר' : 'מצב כהה';
  fill(mode, iconHTML(page.dark ? 'sun' : 'moon', 22));
  mode.title = label;
  mode.setAttribute('aria-label', label);
  hooks.themeChanged();
}
