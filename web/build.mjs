// Assembles the page into one self-contained document, dist/lumora.html: the
// head in its fixed order, the style sheet with its inline fonts, the skeleton
// and the bundled script. The same sources give the same bytes.
import { existsSync, readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { carried, snapshotModule } from './carried.mjs';
import { SHOWN_KEY } from './foundation/store.js';

export { carried };

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const asset = (name) => readFileSync(join(here, 'assets', name));
const source = (name) => readFileSync(join(here, 'foundation', name), 'utf8');

export const CSP = "default-src 'none'; script-src 'unsafe-inline' blob: data:; style-src 'unsafe-inline' blob: data:; img-src data: blob:; font-src data: blob:; frame-src 'none'; worker-src 'none'; media-src blob: data:; connect-src 'self' https: blob: data:; base-uri 'none'; form-action 'none'; object-src 'none'";
export const SESSION_SLOT = '<meta name="lumora-session" content="">';
export const TITLE = 'לומורה • התוספים שלי';

const FONTS = [
  ['NotoUI', 400, 'ui-400.woff'],
  ['NotoUI', 700, 'ui-700.woff'],
  ['NotoBook', 700, 'book-700.woff'],
];

const dataUrl = (type, bytes) => `data:${type};base64,${bytes.toString('base64')}`;

async function brandPath() {
  const { BRAND } = await import('./foundation/brand.js');
  return BRAND;
}

function favicon(path) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 52 52"><rect width="52" height="52" rx="12" fill="#704715"/>`
    + `<path d="${path}" transform="translate(8 8) scale(1.5)" fill="none" stroke="#ffe7b1" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

// The foundation's rules first, then each view's own style sheet, in a fixed order.
const STYLE_FOLDERS = ['packages', 'runtime', 'store', 'ui'];

function styles() {
  const sheets = STYLE_FOLDERS.filter((folder) => existsSync(join(here, folder))).flatMap((folder) =>
    readdirSync(join(here, folder), { recursive: true, encoding: 'utf8' })
      .filter((name) => name.endsWith('.css')).sort().map((name) => join(here, folder, name)));
  return [source('style.css'), ...sheets.map((file) => readFileSync(file, 'utf8'))].join('\n');
}

async function styleSheet() {
  const licence = asset('OFL.txt').toString('utf8');
  const faces = FONTS.map(([family, weight, file]) =>
    `@font-face{font-family:${family};font-weight:${weight};font-style:normal;font-display:swap;src:url(${dataUrl('font/woff', asset(file))}) format("woff")}`).join('');
  const { code } = await esbuild.transform(styles(), { loader: 'css', minify: true });
  return `/* Noto Sans Hebrew, Noto Serif Hebrew, Noto Sans and Noto Serif (subsets):\n`
    + `Copyright 2010-2020 Google Inc. and Google LLC.\nThis Font Software is licensed under the SIL Open Font License, Version 1.1.\n\n`
    + `${licence}*/\n${faces}${code.trim()}`;
}

// Runs before the body is parsed, so the first frame has the chosen theme
// (web/foundation/store.js keeps the copy it reads).
const SHOWN_THEME = `try{if(JSON.parse(localStorage.getItem(${JSON.stringify(SHOWN_KEY)})).dark===true)document.documentElement.classList.add("dark")}catch(e){}`;

/** The built page may not grow past this. */
export const PAGE_BUDGET = 9 * 1024 * 1024;

/** @param {esbuild.BuildOptions} options */
async function bundle(options) {
  const { outputFiles } = await esbuild.build({
    bundle: true, format: 'iife', minify: true, write: false,
    target: 'chrome120', charset: 'utf8', legalComments: 'none', ...options,
  });
  const code = outputFiles[0].text.trim();
  // Either would end or confuse an inline script element.
  for (const bad of ['</script', '<!--', SESSION_SLOT]) {
    if (code.toLowerCase().includes(bad.toLowerCase())) throw new Error(`The script holds ${bad}`);
  }
  return code;
}

// The loader of plugin frames is a script of its own, carried as text in the
// page's script (web/runtime/guest/document.js).
const guestLoader = () => bundle({
  stdin: { contents: "import { guestStart } from './loader.js';\nguestStart();", resolveDir: join(here, 'runtime', 'guest') },
});

// Each built-in tool's script is bundled on its own and carried as text into
// the tool's page (web/ui/builtins.js): the start routine, the tool's routine
// and what they import.
const TOOLS = join(here, 'ui', 'tools');

async function toolScripts() {
  const slugs = readdirSync(TOOLS).filter((name) => name.endsWith('.js') && name !== 'start.js').sort().map((name) => name.slice(0, -3));
  const texts = await Promise.all(slugs.map((slug) => bundle({
    stdin: {
      contents: `import { builtinStart } from './start.js';\nimport { gematria } from '../hebrew.js';\nimport { run } from './${slug}.js';\nbuiltinStart(run, gematria);`,
      resolveDir: TOOLS,
    },
  })));
  return Object.fromEntries(slugs.map((slug, i) => [slug, texts[i]]));
}

// The script carries the inflater of fflate, whose licence asks for its notice.
const notice = () => `/*! fflate (inflate) ${readFileSync(join(root, 'node_modules', 'fflate', 'LICENSE'), 'utf8').trim()} */\n`;

async function script(entry) {
  return notice() + await bundle({
    entryPoints: [entry],
    plugins: [snapshotModule(await carried())],
    define: {
      'globalThis.LUMORA_GUEST_LOADER': JSON.stringify(await guestLoader()),
      'globalThis.LUMORA_TOOL_SCRIPTS': JSON.stringify(await toolScripts()),
      'globalThis.LUMORA_TEXT_FONT': JSON.stringify(asset('text-400.woff2').toString('base64')),
    },
  });
}

function skeleton(brand) {
  const mark = `<svg width="30" height="30" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"><path d="${brand}"/></svg>`;
  return source('skeleton.html').trim()
    .replace('{{brand}}', mark)
    .replace('{{hero}}', dataUrl('image/webp', asset('hero.webp')));
}

/** The whole document, built around the given script entry. */
export async function render({ entry = join(here, 'main.js') } = {}) {
  const brand = await brandPath();
  const doc = [
    '<!doctype html>',
    '<html lang="he" dir="rtl">',
    '<head>',
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${CSP}">`,
    SESSION_SLOT,
    '<meta name="referrer" content="no-referrer">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="color-scheme" content="light dark">',
    `<link rel="icon" href="${favicon(brand)}">`,
    `<title>${TITLE}</title>`,
    `<style>${await styleSheet()}</style>`,
    `<script>${SHOWN_THEME}</script>`,
    '</head>',
    '<body>',
    skeleton(brand),
    `<script>${await script(entry)}</script>`,
    '</body>',
    '</html>',
    '',
  ].join('\n');
  const size = Buffer.byteLength(doc);
  if (size > PAGE_BUDGET) throw new Error(`The page has ${size} bytes, over its budget of ${PAGE_BUDGET}`);
  return doc;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(join(root, 'dist'), { recursive: true });
  writeFileSync(join(root, 'dist', 'lumora.html'), await render());
}
