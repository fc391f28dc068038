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

/**
 * A run whose direction may differ from the Hebrew around it (a size, count,
 * version, author, path, address or id), isolated where it is interpolated so
 * that neighbouring characters never reorder it. Its own first strong letter
 * sets its direction; a run of digits takes the surrounding one.
 * @param {unknown} value
 */
export const isolate = (value) => html`<bdi>${value}</bdi>`;

/** Pieces of markup with a separator between each two. @param {unknown[]} parts @param {string} between */
export const joined = (parts, between) => html`${parts.map((part, i) => (i ? html`${between}${part}` : part))}`;

/** Trusted markup built elsewhere (never text from a plugin, package, store, backup or user). @param {string} text */
export const raw = (text) => new Markup(text);

/** A link's attributes for a new tab that learns neither the page nor where the user came from. */
export const NEW_TAB = html`target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer"`;

/** One of the page's own icons as markup. @param {string} name @param {number} [size] */
export const iconHTML = (name, size) => new Markup(icon(name, size));

/** @type {WeakMap<Element, string>} what each element was last filled with */
const filled = new WeakMap();

/** The attributes that say what a control does, as the click routing reads them. */
const PURPOSES = ['data-act', 'data-filter', 'data-market', 'data-sort', 'data-shop-sort'];

/**
 * What a control does and to what: enough to find the control that does the
 * same once a redraw has replaced it.
 * @typedef {{ name: string, value: string, id: string }} Purpose
 * @param {Element} element @returns {Purpose | null}
 */
export function purpose(element) {
  const name = PURPOSES.find((attribute) => element.hasAttribute(attribute));
  if (!name) return null;
  return { name, value: element.getAttribute(name) ?? '', id: element.closest('[data-id]')?.getAttribute('data-id') ?? '' };
}

/** The control inside `within` with that purpose. @param {Element} within @param {Purpose} what @returns {HTMLElement | null} */
export function twin(within, { name, value, id }) {
  return [.../** @type {NodeListOf<HTMLElement>} */ (within.querySelectorAll(`[${name}="${CSS.escape(value)}"]`))]
    .find((element) => (element.closest('[data-id]')?.getAttribute('data-id') ?? '') === id) ?? null;
}

/**
 * Replaces an element's content with markup. A control inside it that had the
 * focus hands it on to the new control that does the same.
 * @param {Element} element @param {Markup} markup
 */
export function fill(element, markup) {
  const active = element.ownerDocument.activeElement;
  const what = active && active !== element && element.contains(active) ? purpose(active) : null;
  element.innerHTML = markup.text;
  filled.set(element, markup.text);
  if (what) twin(element, what)?.focus();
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
