// Real third-party web apps from npm, packed as plugins the way their authors
// would, running in the sandboxed frame: they must start, draw and find their
// lazily loaded files without anything of the sandbox given up.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, install, open } from '../../support/plugins.mjs';
import { zip } from '../../support/zip-writer.mjs';
import { unzip } from '../../../web/packages/zip.js';
import { leafletMap, markdownEditor, onePagePdf, pdfViewer, richEditor } from '../../support/apps.mjs';

const issuesOf = (page, id) => page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], id);

/**
 * Packs the app's files into a package archive, reads it back as the page
 * does, installs that into the probe page and gives the frame once the plugin
 * has started.
 */
async function start(h, page, files) {
  const archive = zip([...files].map(([name, data]) => ({ name, data, method: 8 })));
  await page.goto(h.probeUrl);
  await ready(page);
  const m = await install(page, await unzip(archive));
  return { m, frame: await open(page, m) };
}

/**
 * Colours of the first page's canvas at points given as fractions of its
 * width and height from the top left, once the viewer has drawn the page and
 * its text layer.
 */
const firstPage = (frame, points) => frame.waitForFunction((points) => {
  const view = document.querySelector('.page[data-page-number="1"]');
  const canvas = view?.querySelector('canvas');
  const text = view?.querySelector('.textLayer')?.textContent;
  if (!canvas?.width || !text || !view.querySelector('.canvasWrapper canvas:not([hidden])')) return null;
  const context = canvas.getContext('2d');
  const pixels = points.map(([x, y]) => [...context.getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data]);
  return { text, pixels };
}, points, { timeout: 60_000 }).then((handle) => handle.jsonValue());

export default function suite(h) {
  h.test('the PDF viewer of the release build starts in Hebrew, draws a packed PDF’s first page and its text', async ({ page }) => {
    // The page is 300 × 200 points with an 80-point red square 20 points from the lower left.
    const square = [60 / 300, 1 - 60 / 200];
    const blank = [250 / 300, 100 / 200];
    const { m, frame } = await start(h, page, pdfViewer(onePagePdf({ line: 'Lumora page one' })));
    const drawn = await firstPage(frame, [square, blank]);
    assert.equal(drawn.text, 'Lumora page one', 'the text layer');
    assert.deepEqual(drawn.pixels, [[255, 0, 0, 255], [255, 255, 255, 255]], 'the canvas');
    const look = await frame.evaluate(() => ({
      pages: document.querySelector('#numPages').textContent, direction: document.documentElement.dir,
    }));
    assert.deepEqual(look, { pages: 'מתוך 1', direction: 'rtl' }, 'its Hebrew strings, imported from the locale list');
    // The viewer keeps where the reader is in the emulated localStorage, once it has placed the page.
    const history = await frame.waitForFunction(() => localStorage.getItem('pdfjs.history'));
    assert.equal(JSON.parse(await history.jsonValue()).files.length, 1);
    assert.deepEqual(await issuesOf(page, m.id), []);

    // A document with a script of its own: the viewer's script sandbox needs
    // WebAssembly, which the policy refuses; the page is drawn all the same.
    await frame.evaluate((bytes) => PDFViewerApplication.open({ data: new Uint8Array(bytes) }),
      [...onePagePdf({ line: 'Second file', script: 'console.println(1)' })]);
    await frame.waitForFunction(() => document.querySelector('.textLayer')?.textContent === 'Second file', null, { timeout: 60_000 });
    assert.deepEqual((await firstPage(frame, [square])).pixels, [[255, 0, 0, 255]]);
    const refused = 'הדפדפן חסם משאב • script-src';
    await page.waitForFunction(([id, text]) => window.lumora.page.sessions.get(id).issues.has(text), [m.id, refused]);
    assert.deepEqual(await issuesOf(page, m.id), [refused]);
  }, { context: { locale: 'he-IL' } });

  h.test('the map library draws its tiles, marker and popup from the package', async ({ page }) => {
    const { m, frame } = await start(h, page, leafletMap());
    // Zoom 1 of a world that wraps: the four tiles of the level, each shown a few times over.
    await frame.waitForFunction(() => document.querySelectorAll('img.leaflet-tile-loaded').length >= 4
      && [...document.images].every((image) => image.complete));
    const kinds = await frame.evaluate(() => Object.groupBy([...document.images].map((image) => ({
      kind: image.classList[0], width: image.naturalWidth, packed: image.getAttribute('src').startsWith('blob:'),
    })), (image) => image.kind));
    assert.deepEqual(Object.keys(kinds).sort(), ['leaflet-marker-icon', 'leaflet-marker-shadow', 'leaflet-tile']);
    assert.ok(kinds['leaflet-tile'].every((image) => image.width === 256 && image.packed), 'tiles from the package');
    assert.deepEqual([...kinds['leaflet-marker-icon'], ...kinds['leaflet-marker-shadow']].map(({ width, packed }) => [width, packed]),
      [[25, true], [41, true]], 'the marker and its shadow from the library’s images');
    await frame.click('.leaflet-marker-icon');
    assert.equal(await frame.textContent('.leaflet-popup-content'), 'ירושלים');
    assert.deepEqual(await issuesOf(page, m.id), []);
  });

  h.test('the Markdown editor takes typing, shows its preview and gets its autosave back after a relaunch', async ({ page }) => {
    const { m, frame } = await start(h, page, markdownEditor());
    await frame.click('.CodeMirror');
    await page.keyboard.type('# כותרת\n\nשלום **עולם**');
    await frame.waitForFunction(() => localStorage.getItem('smde_notes')?.endsWith('**עולם**'));
    await frame.evaluate(() => editor.togglePreview());
    assert.equal(await frame.innerHTML('.editor-preview'), '<h1 id="כותרת">כותרת</h1>\n<p>שלום <strong>עולם</strong></p>\n');
    assert.deepEqual(await issuesOf(page, m.id), []);

    // The mirror is saved through the session's queue; a call after it returns once it is written.
    await frame.evaluate(() => Kerenta.call('app.getLocale'));
    await act(page, 'stop', m.id);
    await page.waitForFunction((id) => !window.lumora.page.sessions.has(id), m.id);
    const again = await open(page, m);
    assert.equal(await again.evaluate(() => editor.value()), '# כותרת\n\nשלום **עולם**');
  });

  h.test('the rich text editor loads its theme, icons, skin and plugins from beside its script, and edits', async ({ page }) => {
    const { m, frame } = await start(h, page, richEditor());
    await frame.waitForFunction(() => window.editor?.initialized);
    await frame.click('#letter p');
    await page.keyboard.press('End');
    await page.keyboard.type(' עולם');
    await frame.evaluate(() => editor.selection.select(editor.getBody().firstChild, true));
    await frame.click('button[aria-label="Bold"]');
    const seen = await frame.evaluate(() => ({
      content: editor.getContent(),
      plugins: Object.keys(editor.plugins).sort(),
      icon: document.querySelector('button[aria-label="Bold"] svg') !== null,
      skin: getComputedStyle(document.querySelector('.tox-toolbar__group')).display,
    }));
    assert.deepEqual(seen, { content: '<p><strong>שלום עולם</strong></p>', plugins: ['link', 'lists', 'table'], icon: true, skin: 'flex' });
    assert.deepEqual(await issuesOf(page, m.id), []);
  });
}
