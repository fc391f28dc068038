// @ts-check
// All markup of the page is built here: `html` escapes every interpolated value
// unless it is already markup (made by `html`, or passed through `raw`). The
// only ways around the escaping are `raw` and `iconHTML`, so every exception
// can be found with grep.
import { esc, icon } from './helpers.js';

/** Markup that is safe to insert as is. */
export class Markup {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

/** @param {unknown} value @returns {string} */
function part(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(part).join('');
  if (value == null || value === false) return '';
  return esc(value);
}

/**
 * The page's one markup template. Arrays are joined, null, undefined and false
 * leave nothing, everything else that is not Markup is escaped.
 * @param {TemplateStringsArray} strings @param {...unknown} values
 */
export function html(strings, ...values) {
  let text = strings[0];
  for (let i = 0; i < values.length; i++) text += part(values[i]) + strings[i + 1];
  return new Markup(text);
}

/** Trusted markup built elsewhere (never text from a plugin, package, store, backup or user). @param {string} text */
export const raw = (text) => new Markup(text);

/** A link's attributes for a new tab that learns neither the page nor where the user came from. */
export const NEW_TAB = html`target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer"`;

/** One of the page's own icons as markup. @param {string} name @param {number} [size] */
export const iconHTML = (name, size) => new Markup(icon(name, size));

/** @type {WeakMap<Element, string>} what each element was last filled with */
const filled = new WeakMap();

/** Replaces an element's content with markup. @param {Element} element @param {Markup} markup */
export function fill(element, markup) {
  element.innerHTML = markup.text;
  filled.set(element, markup.text);
}

/**
 * Fills an element unless it holds this very markup already; true when it was
 * filled. Rebuilding an unchanged region still costs a parse, a style
 * recalculation and a layout.
 * @param {Element} element @param {Markup} markup
 */
export function refill(element, markup) {
  if (filled.get(element) === markup.text) return false;
  fill(element, markup);
  return true;
}
