// Author mode: a plugin run from a folder. The folder is a directory of the
// origin's private file system, which has the interface of a picked folder; the
// picker hands it over. That file system needs an http origin, so the probe
// page is served from a loopback server of this suite.
import assert from 'node:assert/strict';
import { createReadStream } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { ready } from '../../support/browser.mjs';
import { act } from '../../support/plugins.mjs';

const ID = 'org.example.authorpad';
const NAME = 'פנקס המפתח';

const manifest = (extra = {}) => JSON.stringify({
  schemaVersion: 1, id: ID, name: NAME, version: '0.1.0', author: 'Example', description: 'A plugin its author is writing',
  entrypoint: 'index.html', permissions: ['plugin.storage.write'], ...extra,
});

// The plugin names its tab after its version and the restore data it booted
// with, so the page shows which copy runs.
const script = (version) => `const VERSION = ${JSON.stringify(version)};
Kerenta.on('plugin.boot', (boot) => {
  Kerenta.call('ui.setTabInfo', { title: VERSION + ' ' + JSON.stringify(boot.restore ?? null) });
});
`;

const FILES = {
  'manifest.json': manifest(),
  'index.html': '<!doctype html><html lang="he" dir="rtl"><meta charset="utf-8"><title>פנקס</title><p id="v">פנקס</p><script src="js/app.js"></script></html>',
  'js/app.js': script('v1'),
};

/** Writes files into the folder `author-pad` of the origin's private file system. */
const writeFolder = (page, files) => page.evaluate(async (files) => {
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('author-pad', { create: true });
  for (const [path, text] of Object.entries(files)) {
    const parts = path.split('/');
    let dir = root;
    for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
    const writable = await (await dir.getFileHandle(parts.at(-1), { create: true })).createWritable();
    await writable.write(text);
    await writable.close();
  }
}, files);

/** The picker hands over the private folder (an init script: it runs in the page). */
const pickFolder = () => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('author-pad');
};
/** The same, where only the browser's reports can restart the plugin: the check of every second never runs. */
const pickFolderReported = () => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('author-pad');
  const every = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => (ms === 1000 ? 0 : every(fn, ms, ...rest));
};
/** The same, in a browser that reports no changes in folders. */
const pickFolderUnobserved = () => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('author-pad');
  delete window.FileSystemObserver;
};

const tabText = (page) => page.evaluate((id) => document.querySelector(`#tabs .tab[data-id="${id}"] .name span`)?.textContent ?? '', ID);
const tabMark = (page) => page.evaluate((id) => document.querySelector(`#tabs .tab[data-id="${id}"] .name .devMark`)?.textContent ?? '', ID);
const waitTab = (page, text) => page.waitForFunction(([id, text]) =>
  document.querySelector(`#tabs .tab[data-id="${id}"] .name span`)?.textContent === text, [ID, text]);
const frameOf = async (page) => (await page.waitForSelector(`#frames iframe[title="${NAME}"]`, { state: 'attached' })).contentFrame();
const call = async (page, method, payload) => (await frameOf(page)).evaluate(([method, payload]) => Kerenta.call(method, payload), [method, payload]);
const storedManifest = (page) => page.evaluate(async (id) =>
  new TextDecoder().decode((await window.lumora.bundles.readBundle(id)).get('manifest.json')), ID);

export default function suite(h) {
  /** @type {import('node:http').Server} */
  let server;
  let base = '';
  before(async () => {
    const folder = dirname(fileURLToPath(h.probeUrl));
    server = createServer((request, response) => {
      const name = basename(new URL(request.url, 'http://127.0.0.1').pathname);
      if (name !== basename(fileURLToPath(h.probeUrl))) return response.writeHead(404).end();
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      createReadStream(join(folder, name)).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}/${basename(fileURLToPath(h.probeUrl))}`;
  });
  after(() => server?.close());

  /** The page with author mode switched on through the settings and the folder installed through the review. */
  async function developed(page, files = FILES) {
    await page.goto(base);
    await ready(page);
    await writeFolder(page, files);
    await act(page, 'install');
    assert.equal(await page.locator('#modal [data-act="develop"]').count(), 0, 'offered while author mode is off');
    await act(page, 'settings');
    await page.check('#author');
    await page.waitForFunction(() => window.lumora.page.author === true);
    await act(page, 'install');
    await page.click('#modal [data-act="develop"]');
    await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'אישור התקנה');
    assert.equal(await page.evaluate(() => window.lumora.page.plugins.has('org.example.authorpad')), false, 'stored before the review');
    await page.click('#ok');
    await page.waitForSelector(`#cards .card[data-id="${ID}"] .devMark`);
    await act(page, 'detail', ID);
    assert.match(await page.textContent('#modal .devMark'), /בפיתוח/);
    await page.evaluate(() => window.lumora.ui.closeModal());
  }

  h.test('a folder of two plugins, or of none, is refused with its line and nothing is stored', async ({ page }) => {
    await page.goto(base);
    await ready(page);
    await page.evaluate(() => { window.lumora.page.author = true; });
    for (const [files, line] of [
      [{ 'a/manifest.json': manifest(), 'a/index.html': FILES['index.html'], 'b/manifest.json': manifest({ id: 'org.example.other' }), 'b/index.html': FILES['index.html'] },
        'ייבוא — יש לבחור תיקייה של תוסף אחד'],
      [{ 'notes/readme.txt': 'אין כאן תוסף' }, 'ייבוא — חסר manifest.json'],
    ]) {
      await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('author-pad', { recursive: true }).catch(() => {}));
      await writeFolder(page, files);
      await act(page, 'develop');
      await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'לא נמצאו תוספים להתקנה');
      assert.equal(await page.textContent('#modal .refused p'), line);
    }
    assert.equal(await page.evaluate(() => [...window.lumora.page.plugins.values()].some((m) => m.folder)), false);
    // Closing the picker without a choice is no failure: no dialog follows.
    await page.evaluate(() => {
      window.showDirectoryPicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); };
    });
    await act(page, 'develop');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false);
  }, { init: pickFolder });

  async function launched(page, title = 'v1 null') {
    await act(page, 'launch', ID);
    await waitTab(page, title);
  }

  const NOTES = 'lumora.builtin.notes';
  for (const [how, init, pane] of [
    ['reported by the browser', pickFolderReported, 'first'],
    ['found by the check of sizes and times', pickFolderUnobserved, 'second'],
  ]) {
    h.test(`an edit ${how} restarts the session with its restore state, in its ${pane} pane beside the same plugin`, async ({ page }) => {
      await developed(page);
      const [first, second] = pane === 'first' ? [ID, NOTES] : [NOTES, ID];
      await page.evaluate(([id, other]) => window.lumora.sessions.launch(id, undefined, other), [NOTES, '']);
      await page.evaluate(([id, other]) => window.lumora.sessions.launch(id, undefined, other), [ID, '']);
      await waitTab(page, 'v1 null');
      await page.evaluate(([a, b]) => window.lumora.sessions.activate(a, b), [first, second]);
      await page.evaluate(() => window.lumora.sessions.resizePair(60));
      assert.equal(await tabMark(page), 'בפיתוח');
      await call(page, 'plugin.setRestoreState', { state: { page: 12 } });
      await writeFolder(page, { 'js/app.js': script('v2 edited') });
      await waitTab(page, 'v2 edited {"reason":"reloaded","state":{"page":12}}');
      const view = await page.evaluate(() => ({ current: window.lumora.page.current, side: window.lumora.page.sideId, ratio: window.lumora.page.ratio }));
      assert.deepEqual(view, { current: first, side: second, ratio: 60 });
      assert.equal(await page.locator('#frames iframe').count(), 2);
    }, { init });
  }

  h.test('new permissions send the copy back to the review; a manifest that fails shows in the tab and keeps the last good copy', async ({ page }) => {
    await developed(page);
    await launched(page);
    assert.equal((await call(page, 'tools.gematria', { text: 'אב' })).error.code, 'error.permission_denied');
    await writeFolder(page, { 'manifest.json': manifest({ permissions: ['plugin.storage.write', 'tools.read'] }) });
    await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'אישור התקנה');
    assert.equal(await tabText(page), 'v1 null', 'restarted before the review');
    await page.check('#modal input[data-perm="tools.read"]');
    await page.click('#ok');
    await waitTab(page, 'v1 {"reason":"reloaded","state":null}');
    assert.equal((await call(page, 'tools.gematria', { text: 'אב' })).data.value, 3);

    await writeFolder(page, { 'manifest.json': '{ "id": ' });
    const frame = await frameOf(page);
    await frame.waitForSelector('h1');
    assert.match(await frame.textContent('body'), /לא ניתן לטעון את התוסף פנקס המפתח מהתיקייה/);
    assert.match(await storedManifest(page), /tools\.read/);
    assert.equal(await frame.evaluate(() => typeof window.Kerenta), 'undefined');

    await writeFolder(page, { 'manifest.json': manifest({ permissions: ['plugin.storage.write', 'tools.read'], version: '0.2.0' }), 'js/app.js': script('v3 fixed') });
    await waitTab(page, 'v3 fixed {"reason":"reloaded","state":null}');
    assert.match(await storedManifest(page), /0\.2\.0/);
  }, { init: pickFolder });

  h.test('a folder that turns into another plugin shows so in the tab and stores nothing under either name', async ({ page }) => {
    await developed(page);
    await launched(page);
    await writeFolder(page, { 'manifest.json': manifest({ id: 'org.example.intruder', permissions: ['plugin.storage.write', 'tools.read'] }) });
    const frame = await frameOf(page);
    await frame.waitForSelector('h1');
    assert.match(await frame.textContent('body'), /התיקייה מכילה כעת תוסף אחר/);
    assert.equal(await page.evaluate(() => window.lumora.page.plugins.has('org.example.intruder')), false);
    assert.equal(await page.evaluate(() => window.lumora.store.read('meta', 'org.example.intruder')), undefined);
    assert.equal(await storedManifest(page), FILES['manifest.json']);
  }, { init: pickFolder });

  h.test('a copy that fails while the plugin holds unsaved changes leaves it running, with the error among its limitations', async ({ page }) => {
    await developed(page);
    await launched(page);
    await call(page, 'ui.setUnsavedChanges', { hasChanges: true, message: 'טיוטה' });
    await writeFolder(page, { 'manifest.json': '{ "id": ' });
    await page.waitForSelector('#runtimebar [data-act="issues"]');
    assert.equal(await (await frameOf(page)).evaluate(() => typeof window.Kerenta), 'object');
    await page.click('#runtimebar [data-act="issues"]');
    assert.match(await page.textContent('#modal'), /manifest\.json/);
  }, { init: pickFolder });

  h.test('a copy the database refuses leaves the stored copy the record; the next change stores', async ({ page }) => {
    await developed(page);
    await launched(page);
    await page.evaluate(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        if (this.name === 'bundles' && window.fullDisk) throw new DOMException('full', 'QuotaExceededError');
        return put.apply(this, args);
      };
      window.fullDisk = true;
    });
    await writeFolder(page, { 'manifest.json': manifest({ version: '0.3.0' }), 'js/app.js': script('v4 unstored') });
    await page.waitForSelector('#toast:has-text("שמירת העותק החדש נכשלה")');
    assert.equal(await page.evaluate((id) => window.lumora.page.plugins.get(id).version, ID), '0.1.0');
    assert.equal(await page.evaluate((id) => window.lumora.store.read('meta', id).then((m) => m.version), ID), '0.1.0');
    assert.match(await storedManifest(page), /"version":"0\.1\.0"/);
    await page.evaluate(() => { window.fullDisk = false; });
    await writeFolder(page, { 'js/app.js': script('v5 stored') });
    await waitTab(page, 'v5 stored {"reason":"reloaded","state":null}');
    assert.match(await storedManifest(page), /"version":"0\.3\.0"/);
  }, { init: pickFolder });

  h.test('the log holds allowed and refused calls, newest first, copied as JSON, and nothing of a plugin not in development', async ({ page, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(base).origin });
    await developed(page);
    await launched(page);
    await call(page, 'storage.set', { key: 'עמוד', value: 'שלום' });
    await call(page, 'tools.gematria', { text: 'אב' });
    await page.click('#runtimebar [data-act="log"]');
    const rows = await page.$$eval('#modal .bridgeLog li', (list) => list.map((row) =>
      [row.className, row.querySelector('.call code').textContent, row.querySelector('.size').textContent, row.querySelector('.outcome').textContent]));
    const bytes = (payload) => `${Buffer.byteLength(JSON.stringify(payload))} בתים`;
    assert.deepEqual(rows.slice(0, 3), [
      ['refused', 'tools.gematria', bytes({ text: 'אב' }), 'נדחה error.permission_denied אין הרשאה לפעולה זו • tools.read'],
      ['ok', 'storage.set', bytes({ key: 'עמוד', value: 'שלום' }), 'true'],
      ['ok', 'ui.setTabInfo', bytes({ title: 'v1 null' }), 'true'],
    ]);
    await page.click('#modal [data-act="copyLog"]');
    await page.waitForSelector('#toast:has-text("היומן הועתק")');
    const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
    assert.deepEqual(copied.slice(0, 2).map(({ method, ok, code, refused }) => ({ method, ok, code, refused })), [
      { method: 'tools.gematria', ok: false, code: 'error.permission_denied', refused: true },
      { method: 'storage.set', ok: true, code: undefined, refused: undefined },
    ]);
    await page.evaluate(() => window.lumora.ui.closeModal());
    await page.evaluate(() => window.lumora.sessions.launch('lumora.builtin.notes'));
    await page.waitForFunction(() => window.lumora.page.current === 'lumora.builtin.notes');
    assert.equal(await page.locator('#runtimebar [data-act="log"]').count(), 0);
  }, { init: pickFolder });

  h.test('the folder survives a page reload; when the browser asks again, the card says so and one click asks', async ({ page }) => {
    await developed(page);
    await page.evaluate(() => {
      // The browser's answer for the folder, as a picked folder may give it after a reload.
      window.sessionStorage.setItem('access', 'prompt');
    });
    await page.reload();
    await ready(page);
    await act(page, 'install');
    assert.equal(await page.locator('#modal [data-act="develop"]').count(), 1, 'author mode is kept with the display preferences');
    await page.evaluate(() => window.lumora.ui.closeModal());
    const card = `#cards .card[data-id="${ID}"]`;
    await page.waitForSelector(`${card} [data-act="folderAccess"]`);
    assert.equal(await page.evaluate(() => window.lumora.page.plugins.get('org.example.authorpad').folder.handle.kind), 'directory');
    await page.evaluate(() => window.sessionStorage.setItem('grant', 'denied'));
    await page.click(`${card} [data-act="folderAccess"]`);
    await page.waitForFunction(() => window.lumora.page.folderAccess.get('org.example.authorpad') === 'denied');
    assert.equal(await page.locator(`${card} [data-act="folderAccess"]`).count(), 1);
    await page.evaluate(() => window.sessionStorage.setItem('grant', 'granted'));
    await page.click(`${card} [data-act="folderAccess"]`);
    await page.waitForSelector(`${card} [data-act="folderAccess"]`, { state: 'detached' });
    await launched(page);
    await writeFolder(page, { 'js/app.js': script('v3 after reload') });
    await waitTab(page, 'v3 after reload {"reason":"reloaded","state":null}');
  }, {
    init: () => {
      window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('author-pad');
      // A stand-in for the browser's permission prompt, which only a picked folder shows.
      const proto = FileSystemHandle.prototype;
      proto.queryPermission = async () => sessionStorage.getItem('access') ?? 'granted';
      proto.requestPermission = async () => {
        const answer = sessionStorage.getItem('grant') ?? 'granted';
        sessionStorage.setItem('access', answer);
        return answer;
      };
    },
  });

  h.test('a backup leaves out the package files of a plugin in development and keeps its data; the dialog says so', async ({ page }) => {
    await developed(page);
    await launched(page);
    await call(page, 'storage.set', { key: 'עמוד', value: 12 });
    await act(page, 'stop', ID);
    await page.waitForSelector('#frames iframe', { state: 'detached' });
    await act(page, 'backup');
    assert.match(await page.textContent('#modal'), /תוספים בפיתוח נשמרים בגיבוי בלי קובצי החבילה/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#modal [data-act="export"]')]);
    const text = await new Promise((resolve, reject) => {
      download.createReadStream().then((stream) => {
        const chunks = [];
        stream.on('data', (chunk) => chunks.push(chunk)).on('end', () => resolve(Buffer.concat(chunks).toString('utf8'))).on('error', reject);
      }, reject);
    });
    const row = JSON.parse(text).plugins.find((p) => p.id === ID);
    assert.deepEqual({ files: row.files, development: row.development, kv: row.kvStore }, {
      files: {}, development: true, kv: [{ namespace: 'default', key: 'עמוד', value_json: '12' }],
    });

    // Restored on the page that runs it: its data comes back to it, and its stored copy stays.
    await launched(page, 'v1 null');
    await call(page, 'storage.set', { key: 'עמוד', value: 13 });
    await act(page, 'stop', ID);
    await page.waitForSelector('#frames iframe', { state: 'detached' });
    await page.setInputFiles('#files', { name: 'Lumora-backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    const offer = page.locator(`#modal .offer:has(code.id:text-is("${ID}"))`);
    await offer.locator('.restore').check();
    assert.equal(await offer.locator('.pick').isChecked(), true);
    assert.equal(await offer.locator('.warn').count(), 0, 'offered as an update that would replace its files');
    await page.click('#ok');
    await page.waitForSelector('#toast:not([hidden])');
    assert.deepEqual(await page.evaluate((id) => window.lumora.store.read('state', id).then((state) => state?.kv.get('עמוד')), ID), 12);
    assert.match(await storedManifest(page), /"id":"org\.example\.authorpad"/);
  }, { init: pickFolder });
}
