// Real third-party web apps packed as plugins the way their authors would
// pack them: the files come from the npm packages the dev dependencies bring,
// with a manifest and a little glue of the plugin's own. Nothing of the
// packages is kept in the repository.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { root } from './browser.mjs';

const encoder = new TextEncoder();
const text = (value) => encoder.encode(value);

/** The files under `dir` of an npm package, by their path below it, less what `skip` refuses. */
function packageTree(name, dir, skip = () => false) {
  const top = join(root, 'node_modules', name, dir);
  const files = new Map();
  const walk = (at) => {
    for (const entry of readdirSync(at)) {
      const path = join(at, entry);
      const key = relative(top, path).split(sep).join('/');
      if (skip(key)) continue;
      if (statSync(path).isDirectory()) walk(path);
      else files.set(key, new Uint8Array(readFileSync(path)));
    }
  };
  walk(top);
  return files;
}

const manifest = (fields) => text(JSON.stringify({
  schemaVersion: 1, version: '1.0.0', author: 'Example Studio', permissions: [], ...fields,
}));

/** Puts `code` into the page at `path` as an inline script right before `marker`. */
function glue(files, path, marker, code) {
  const page = Buffer.from(files.get(path)).toString('utf8');
  if (!page.includes(marker)) throw new Error(`${path} has no ${marker}`);
  files.set(path, text(page.replace(marker, `<script>${code}</script>\n${marker}`)));
}

/**
 * The generic PDF viewer of the release build, with `pdf` packed beside it.
 * Its default file is an address that cannot resolve in a plugin frame, so the
 * glue clears it and opens the packed file by its bytes once the viewer is set up.
 */
export function pdfViewer(pdf) {
  const files = packageTree('pdfjs-dist-viewer-min', 'build/minified',
    (path) => path.endsWith('.map') || path.endsWith('.pdf') || path === 'image_decoders');
  files.set('manifest.json', manifest({ id: 'org.example.pdf-viewer', name: 'מציג PDF', entrypoint: 'web/viewer.html' }));
  files.set('web/sample.pdf', pdf);
  glue(files, 'web/viewer.html', '<script src="pdf.viewer.js"></script>', `
document.addEventListener('webviewerloaded', () => {
  PDFViewerApplicationOptions.set('defaultUrl', '');
  PDFViewerApplication.initializedPromise.then(async () => {
    const data = new Uint8Array(await (await fetch('sample.pdf')).arrayBuffer());
    await PDFViewerApplication.open({ data });
  });
});`);
  return files;
}

/**
 * A one-page PDF of `width` × `height` points: a filled red square at the
 * lower left and `line` in Helvetica near the top, which the viewer draws from
 * its standard fonts.
 */
export function onePagePdf({ line, width = 300, height = 200, script = '' }) {
  const content = `1 0 0 rg 20 20 80 80 re f BT /F1 24 Tf 20 ${height - 50} Td (${line}) Tj ET`;
  const objects = [
    `<< /Type /Catalog /Pages 2 0 R ${script ? `/OpenAction << /S /JavaScript /JS (${script}) >>` : ''}>>`,
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) body += `${String(at).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return text(body);
}

/** A square map tile of one colour with its coordinates written on it. */
const tile = (colour, label) => text(`<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256"><rect width="256" height="256" fill="${colour}"/><text x="128" y="128" font-size="24" text-anchor="middle">${label}</text></svg>`);

/**
 * A map of the world at zoom levels 0 and 1 from tiles in the package, with
 * one marker and its popup. Leaflet finds its marker images itself, from the
 * address its style sheet gives one of them.
 */
export function leafletMap() {
  const files = new Map();
  for (const [path, bytes] of packageTree('leaflet', 'dist', (path) => /\.(map|mjs)$|esm|-src/.test(path))) files.set(`leaflet/${path}`, bytes);
  files.set('manifest.json', manifest({ id: 'org.example.map', name: 'מפת המקורות', entrypoint: 'index.html' }));
  files.set('tiles/0/0/0.svg', tile('#8fb8de', '0/0/0'));
  for (const [x, y, colour] of [[0, 0, '#9fd5b0'], [1, 0, '#e8d38f'], [0, 1, '#d99f9f'], [1, 1, '#b9a4d9']]) {
    files.set(`tiles/1/${x}/${y}.svg`, tile(colour, `1/${x}/${y}`));
  }
  files.set('index.html', text(`<!doctype html>
<html lang="he" dir="rtl"><head><meta charset="utf-8"><title>מפה</title>
<link rel="stylesheet" href="leaflet/leaflet.css">
<style>html, body, #map { height: 100%; margin: 0 }</style></head>
<body><div id="map"></div>
<script src="leaflet/leaflet.js"></script>
<script src="map.js"></script></body></html>`));
  files.set('map.js', text(`const map = L.map('map', { minZoom: 0, maxZoom: 1 }).setView([20, 0], 1);
L.tileLayer('tiles/{z}/{x}/{y}.svg', { minZoom: 0, maxZoom: 1, attribution: 'אריחים מהחבילה' }).addTo(map);
window.marker = L.marker([31.77, 35.23]).addTo(map).bindPopup('ירושלים');
`));
  return files;
}

/** A notes page on the Markdown editor: its own toolbar, preview and autosave into localStorage. */
export function markdownEditor() {
  const files = packageTree('easymde', 'dist');
  files.set('manifest.json', manifest({ id: 'org.example.notes', name: 'פנקס הערות', entrypoint: 'index.html' }));
  files.set('index.html', text(`<!doctype html>
<html lang="he" dir="rtl"><head><meta charset="utf-8"><title>פנקס</title>
<link rel="stylesheet" href="easymde.min.css"></head>
<body><textarea id="notes"></textarea>
<script src="easymde.min.js"></script>
<script>
window.editor = new EasyMDE({
  element: document.getElementById('notes'),
  autosave: { enabled: true, uniqueId: 'notes', delay: 100 },
  autoDownloadFontAwesome: false,
  direction: 'rtl',
  spellChecker: false,
});
</script></body></html>`));
  return files;
}

/**
 * A rich text editor that loads its theme, model, icons, skin and plugins
 * itself, from the folder its own script's address names. Inline, since its
 * framed mode needs a frame of the same origin, which a sandboxed frame's
 * nested documents never are.
 */
export function richEditor() {
  const files = new Map();
  const source = (path) => /\.(map|md|ts|json|txt)$/.test(path) || (path.endsWith('.js') && !path.endsWith('.min.js'));
  for (const [path, bytes] of packageTree('tinymce', '', source)) files.set(`tinymce/${path}`, bytes);
  files.set('manifest.json', manifest({ id: 'org.example.letters', name: 'עורך מכתבים', entrypoint: 'index.html' }));
  files.set('index.html', text(`<!doctype html>
<html lang="he" dir="rtl"><head><meta charset="utf-8"><title>מכתבים</title></head>
<body><div id="letter"><p>שלום</p></div>
<script src="tinymce/tinymce.min.js"></script>
<script>
tinymce.init({
  selector: '#letter', inline: true, license_key: 'gpl', promotion: false, directionality: 'rtl',
  plugins: 'lists link table', toolbar: 'bold italic | bullist numlist | link table',
}).then(([editor]) => { window.editor = editor; });
</script></body></html>`));
  return files;
}
