// @ts-check
// The five built-in study tools and the header's Hebrew date. Each tool is an
// ordinary plugin to the runtime: a record, and a package of one generated
// page that is kept in memory and never stored. Its script, bundled on its own
// by the build, arrives here as text.
import { $, enc, un64 } from '../foundation/helpers.js';
import { fill, html, iconHTML, raw, Markup } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { baseline } from '../runtime/permissions.js';
import { builtinBundles } from '../runtime/bundles.js';
import { dateText } from './hebrew.js';
import * as gematria from './tools/gematria.js';
import * as calendar from './tools/calendar.js';
import * as notes from './tools/notes.js';
import * as text from './tools/text.js';
import * as timer from './tools/timer.js';

/** How often the header date is redrawn, so it turns within a minute of local midnight. */
export const DATE_MS = 60_000;

export const CALENDAR_ID = 'lumora.builtin.calendar';

/** @type {Record<string, string>} tool slug → its bundled script */
const scripts = /** @type {any} */ (globalThis).LUMORA_TOOL_SCRIPTS ?? {};

/**
 * The Hebrew text face (vowels and cantillation marks included), carried once
 * by the page: its own serif text and every tool's package use these bytes.
 */
const TEXT_FONT = /** @type {Uint8Array<ArrayBuffer>} */ (un64(/** @type {any} */ (globalThis).LUMORA_TEXT_FONT ?? ''));
const TEXT_FONT_PATH = 'fonts/text-400.woff2';
const TEXT_FAMILY = 'NotoText';
const HEBREW = 'U+0591-05F4';

// Hebrew in the text face always; Latin falls through to the system's faces.
const SERIF = `${TEXT_FAMILY}, David, serif`;
const SANS = `"Segoe UI", Arial, ${TEXT_FAMILY}, sans-serif`;

/** The look of all five tools, drawn only from the theme colours the host sends. */
export const builtinCSS = `${TEXT_FONT.length ? `@font-face{font-family:${TEXT_FAMILY};font-weight:400;font-display:swap;unicode-range:${HEBREW};src:url(${TEXT_FONT_PATH}) format("woff2")}\n` : ''}*{box-sizing:border-box}
body{margin:0;background:var(--surfaceContainerLow);color:var(--onSurface);font:17px/1.65 ${SANS}}
main{max-width:850px;margin:0 auto;padding:28px 24px 40px}
h1{display:flex;align-items:center;gap:16px;margin:0 0 20px;font:700 32px/1.3 ${SERIF}}
h1::after{content:"";flex:1;border-top:1px solid var(--outlineVariant)}
section{display:flex;flex-direction:column;gap:14px;padding:22px;background:var(--surface);border:1px solid var(--outlineVariant);border-radius:14px}
section.center{align-items:center;text-align:center}
label{font-weight:600}
label.check{display:inline-flex;align-items:center;gap:8px;font-weight:400;cursor:pointer}
.row{display:flex;flex-wrap:wrap;align-items:center;gap:10px}
input,select,textarea,button{font:inherit;color:inherit;background:var(--surface);border:1px solid var(--outlineVariant);border-radius:9px}
input,select{min-height:42px;padding:0 12px}
input[type=checkbox]{width:18px;height:18px;min-height:0;margin:0;accent-color:var(--primary)}
textarea{width:100%;padding:10px 14px;font:20px/1.6 ${SERIF};resize:vertical}
textarea[readonly]{background:var(--surfaceContainerHigh)}
button{min-height:42px;padding:0 18px;color:var(--primary);font-weight:600;cursor:pointer}
button:hover{background:var(--surfaceContainerHigh)}
button.main{background:var(--primary);border-color:var(--primary);color:var(--onPrimary)}
button:disabled,input:disabled{opacity:.55;cursor:default}
:focus-visible{outline:3px solid var(--primary);outline-offset:2px}
.result{padding:14px 20px;border-radius:12px;background:var(--secondaryContainer)}
.result p{margin:0}
.result p:empty{display:none}
section.center .result{min-width:min(100%,320px)}
.large{display:block;font-size:clamp(36px,8vw,60px);line-height:1.15;font-variant-numeric:tabular-nums}
.chips{display:flex;flex-wrap:wrap;gap:8px}
.chips:empty{display:none}
.chips span{padding:3px 12px;border-radius:999px;background:var(--surfaceContainerHigh);font-size:15px}
.note{margin:0;color:var(--onSurfaceVariant);font-size:15px}
#error{margin:14px 0 0;color:var(--error);font-weight:600}
#error:empty{display:none}
.month{flex-wrap:nowrap;justify-content:space-between}
.month h2{margin:0;text-align:center;font:700 23px/1.3 ${SERIF}}
.days{display:grid;grid-template-columns:repeat(7,minmax(0,1fr));gap:6px}
.days .head{text-align:center;color:var(--onSurfaceVariant);font-weight:700}
.day{display:flex;flex-direction:column;align-items:center;justify-content:center;min-height:58px;padding:4px;color:var(--onSurface);font-weight:400;line-height:1.2}
.day b{font:700 19px/1.2 ${SERIF}}
.day small{color:var(--onSurfaceVariant);font-size:12px}
.day.sat:not(.selected){background:var(--surfaceContainerHigh)}
.day.today{outline:2px solid var(--primary);outline-offset:-3px}
.day.selected{background:var(--primary);border-color:var(--primary);color:var(--onPrimary)}
.day.selected small{color:inherit}
#notes{flex:1;min-width:0}
#title{font-size:19px;font-weight:600}
.lined{padding:4px 14px;line-height:32px;background:repeating-linear-gradient(var(--surface) 0 31px,var(--outlineVariant) 31px 32px) local;background-position:0 4px}
#state{color:var(--onSurfaceVariant);font-size:15px}
#minutes{width:130px;text-align:center}
#time{direction:ltr}
@media (max-width:520px){main{padding:18px 14px 28px}h1{font-size:26px}section{padding:16px;gap:12px}textarea{font-size:18px}.month{gap:6px}.month button{padding:0 10px;font-size:15px}.month h2{font-size:18px}.day{min-height:48px}.day b{font-size:17px}}
@media (max-width:350px){main{padding:12px 10px 20px}h1{font-size:22px}section{padding:12px}button{padding:0 12px}.days{gap:3px}.day b{font-size:15px}}`;

/** @typedef {{ m: Record<string, any>, files: Map<string, Uint8Array> }} Builtin */

/** Built-in tools by plugin id, in registration order. @type {Map<string, Builtin>} */
export const builtins = new Map();

/** The tool's page: its name, the shared look, its markup and its script. @param {string} name @param {Markup} markup @param {string} script */
const toolPage = (name, markup, script) => html`<!doctype html>
<html dir="rtl" lang="he"><head><meta charset="utf-8"><title>${name}</title><style>${raw(builtinCSS)}</style></head>
<body><main><h1>${name}</h1>${markup}</main><script>${raw(script)}</script></body></html>`;

/**
 * Registers one tool: its record and its package of one page.
 * @param {string} slug @param {string} name @param {string} description @param {string} ic @param {number} color
 * @param {Markup} markup @param {string} script
 */
export function addBuiltin(slug, name, description, ic, color, markup, script) {
  const m = {
    id: `lumora.builtin.${slug}`, name, description, version: '1.0.0', author: 'לומורה', entrypoint: 'index.html',
    permissions: [], grants: [...baseline], urls: [], builtin: true, ic, color, fav: false, last: 0, installed: 0,
  };
  const files = /** @type {Map<string, Uint8Array>} */ (new Map([['index.html', enc.encode(toolPage(name, markup, script).text)]]));
  if (TEXT_FONT.length) files.set(TEXT_FONT_PATH, TEXT_FONT);
  builtins.set(m.id, { m, files });
}

for (const [slug, name, description, ic, color, tool] of /** @type {const} */ ([
  ['gematria', 'גימטריה', 'חישוב ערכי מילים ופסוקים בכמה שיטות גימטריה.', 'aleph', 0, gematria],
  ['calendar', 'לוח עברי', 'עיון בתאריכים עבריים ולועזיים ומעבר בין חודשים.', 'calendar', 1, calendar],
  ['notes', 'פנקס לימוד', 'כתיבת חידושים והערות ושמירתם בדפדפן.', 'note', 2, notes],
  ['text', 'כלי טקסט', 'הסרת ניקוד וטעמים, סידור רווחים וספירת מילים.', 'text', 3, text],
  ['timer', 'שעון לימוד', 'הקצבת זמן לסדר לימוד ומעקב אחר הזמן שנותר.', 'clock', 4, timer],
])) {
  addBuiltin(slug, name, description, ic, color, tool.markup(), scripts[slug] ?? '');
}

/**
 * Start-up: the text face for the page, a copy of each tool's record into the
 * plugin table, its files where the sessions find them.
 */
export function putBuiltins() {
  if (TEXT_FONT.length) document.fonts.add(new FontFace(TEXT_FAMILY, TEXT_FONT, { weight: '400', unicodeRange: HEBREW }));
  for (const [id, { m, files }] of builtins) {
    page.plugins.set(id, structuredClone(m));
    builtinBundles.set(id, files);
  }
}

/**
 * A stored record under a tool's id lends it only the time of its last
 * opening and its favourite mark; everything else stays the tool's own.
 * @param {string} id @param {Record<string, any>} stored
 */
export function lendToBuiltin(id, stored) {
  const own = /** @type {Builtin} */ (builtins.get(id));
  page.plugins.set(id, {
    ...structuredClone(own.m),
    last: Number.isFinite(stored.last) ? stored.last : 0,
    fav: stored.fav === true,
  });
}

/** Draws today's Hebrew date into the header button. */
export function updateDate() {
  fill(/** @type {HTMLElement} */ ($('#date')), html`${iconHTML('calendar', 18)}<span>${dateText(new Date())}</span>`);
}
