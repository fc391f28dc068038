// @ts-check
// The small visual vocabulary of plugins: view names and their icons, the colour
// tile, the leather of the card volumes and the small marks of rail, tabs and
// picker. Pure: markup is returned, nothing is drawn.
import { templeId } from '../packages/manifest.js';
import { html, iconHTML } from '../foundation/markup.js';

/** @type {Record<string, string>} view key → its name */
export const names = {
  all: 'ספרייה', shop: 'חנות', tools: 'כלים', fav: 'מועדפים', recent: 'אחרונים',
  perm: 'הרשאות', backup: 'גיבוי', help: 'עזרה', settings: 'הגדרות',
};

/** @type {Record<string, string>} view key → its icon */
export const symbols = {
  all: 'library', shop: 'shop', tools: 'tools', fav: 'star', recent: 'recent',
  perm: 'shield', backup: 'backup', help: 'help', settings: 'gear',
};

/** Tile colours: [foreground, tint]. */
export const pal = [
  ['#8d551a', '#f7e8cd'],
  ['#326a60', '#dff0e9'],
  ['#45638d', '#e5ecf8'],
  ['#88506c', '#f6e5ef'],
  ['#746030', '#eee9d1'],
  ['#765897', '#eee7f6'],
];

/** Cover colours of the card volumes. */
export const leather = ['#823747', '#235f58', '#264d76', '#694366', '#7c5933', '#3b5560', '#65402e', '#435435', '#713641'];
export const templeLeather = '#9a5b24';

/** Icons a manifest's icon name may point at, in the order they are tried. */
const GLYPHS = ['calendar', 'book', 'clock', 'note', 'text'];

/** @typedef {{ id: string, name?: string, ic?: string, color?: number, image?: string, iconName?: string, builtin?: boolean }} Marked */

/** The first of GLYPHS found inside the icon name. @param {string} [iconName] */
const listedGlyph = (iconName = '') => GLYPHS.find((g) => iconName.includes(g));

/** The one of GLYPHS that starts earliest inside the icon name. @param {string} [iconName] */
function earliestGlyph(iconName = '') {
  let best;
  let at = Infinity;
  for (const g of GLYPHS) {
    const i = iconName.indexOf(g);
    if (i >= 0 && i < at) [best, at] = [g, i];
  }
  return best;
}

const letters = () => html`<b class="aleph" aria-hidden="true">אב</b>`;

/** @param {Marked} p */
const palette = (p) => pal[Number.isInteger(p.color) ? /** @type {number} */ (p.color) % pal.length : p.id.length % pal.length];

/**
 * The square colour tile of a plugin or store row. The dark theme swaps the two
 * colours through the custom properties (home.css).
 * @param {Marked} p
 */
export function tile(p) {
  const [fg, tint] = palette(p);
  const content = p.image
    ? html`<img src="${p.image}" alt="">`
    : p.ic === 'aleph' ? letters() : iconHTML(p.ic || listedGlyph(p.iconName) || 'puzzle', 29);
  return html`<span class="tile" style="--fg:${fg};--tint:${tint}">${content}</span>`;
}

/** The name of a plugin's small icon. @param {Marked} p */
export function symbol(p) {
  if (p.id === templeId) return 'temple';
  if (p.ic === 'note') return 'feather';
  if (p.ic === 'aleph') return 'book';
  return p.ic || 'puzzle';
}

/** The small mark of rail, tabs and picker. @param {Marked} p */
export function little(p) {
  if (p.ic === 'aleph') return letters();
  if (p.image && p.id !== templeId) return html`<img class="little" src="${p.image}" alt="" width="23" height="23">`;
  return iconHTML(symbol(p), 21);
}

/** Index of the leather a plain plugin gets from its id. @param {string} id */
export function leatherIndex(id) {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % leather.length;
  return h;
}

/** @param {Marked} p */
export function coverColour(p) {
  if (p.id === templeId) return templeLeather;
  if (p.builtin) return leather[(Number(p.color) || 0) % leather.length];
  return leather[leatherIndex(p.id)];
}

/** What the volume's cover shows. @param {Marked} p */
export function coverMark(p) {
  if (p.ic === 'aleph') return letters();
  if (p.builtin || p.id === templeId) return iconHTML(symbol(p), 29);
  if (p.image) return html`<img src="${p.image}" alt="">`;
  const glyph = earliestGlyph(p.iconName);
  if (glyph) return iconHTML(glyph, 29);
  return html`<b class="initial">${Array.from(p.name || '')[0] || ''}</b>`;
}
