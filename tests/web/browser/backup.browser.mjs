// A backup as a user makes one and brings it back: saved through the download
// from a page with a plugin and its private data, restored into an empty page
// through the file picker and the review.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, install, open } from '../../support/plugins.mjs';

const work = mkdtempSync(join(tmpdir(), 'lumora-backup-'));
const call = (frame, method, payload) => frame.evaluate(([method, payload]) => Kerenta.call(method, payload), [method, payload]);

/** Saves a backup through the dialog and gives the downloaded file's path and name. */
async function saveBackup(page) {
  await act(page, 'backup');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#modal [data-act="export"]')]);
  const path = join(work, download.suggestedFilename());
  await download.saveAs(path);
  return { path, name: download.suggestedFilename() };
}

export default function suite(h) {
  after(() => rmSync(work, { recursive: true, force: true }));

  h.test('a backup saved through the download restores plugins and their data into an empty page', async () => {
    const first = await (await h.browser.newContext()).newPage();
    await first.goto(h.fileUrl);
    await ready(first);
    const m = await install(first, bundleOf('hello'));
    const frame = await open(first, m);
    assert.equal((await call(frame, 'storage.set', { key: 'שם', value: { n: 1 } })).success, true);
    assert.equal((await call(frame, 'fs.writeFile', { path: 'notes/a.bin', content: 'AAECAw==', encoding: 'base64' })).success, true);
    await act(first, 'stop', m.id);
    await first.waitForSelector('#frames iframe', { state: 'detached' });

    const { path, name } = await saveBackup(first);
    assert.match(name, /^Lumora-\d{4}-\d\d-\d\d\.json$/);
    assert.equal(await first.textContent('#toast'), 'קובץ הגיבוי הוכן להורדה');
    const backup = JSON.parse(readFileSync(path, 'utf8'));
    assert.deepEqual(Object.keys(backup), ['lumora', 'created', 'layouts', 'plugins']);
    const row = backup.plugins.find((r) => r.id === m.id);
    assert.deepEqual(row.data, { 'files/notes/a.bin': 'AAECAw==' });
    await first.context().close();

    // A fresh context: an empty database, as on another computer.
    const page = await (await h.browser.newContext()).newPage();
    await page.goto(h.fileUrl);
    await ready(page);
    await page.setInputFiles('#files', path);
    await page.waitForSelector('#modal .restore');
    await page.check('#modal .restore');
    await page.click('#ok');
    await page.waitForSelector(`.card[data-id="${m.id}"], [data-id="${m.id}"]`);
    const again = await open(page, m);
    assert.deepEqual((await call(again, 'storage.get', { key: 'שם' })).data, { n: 1 });
    assert.equal((await call(again, 'fs.readFile', { path: 'notes/a.bin', encoding: 'base64' })).data.content, 'AAECAw==');
    await page.context().close();
  });

  h.test('desks and pins of a backup are taken over only when ticked, and only for available plugins', async ({ page }) => {
    const files = bundleOf('hello');
    const row = { id: 'org.example.hello', fav: false, disabled: false, kvStore: [], data: {}, local: [],
      files: Object.fromEntries([...files].map(([path, bytes]) => [path, Buffer.from(bytes).toString('base64')])) };
    const desk = (name, ids) => ({ name, ids, groups: [], active: ids[0] });
    const backup = { lumora: 1, created: new Date().toISOString(), plugins: [row],
      layouts: { desks: [desk('לימוד', ['org.example.hello']), desk('חסר', ['org.example.absent']), { name: 'שבור' }], pins: ['org.example.hello', 'org.example.absent', 7] } };
    const path = join(work, 'layouts.json');
    writeFileSync(path, JSON.stringify(backup));
    const stored = (key) => page.evaluate((key) => new Promise((resolve) => {
      indexedDB.open('lumora-local-v1', 1).onsuccess = ({ target }) => {
        target.result.transaction('prefs').objectStore('prefs').get(key).onsuccess = ({ target: got }) => resolve(got.result ?? null);
      };
    }), key);
    await page.goto(h.fileUrl);
    await ready(page);
    await page.setInputFiles('#files', path);
    await page.waitForSelector('#takeLayouts');
    await page.check('#takeLayouts');
    await page.click('#ok');
    await page.waitForSelector('[data-id="org.example.hello"]');
    assert.deepEqual((await stored('desks')).map((d) => d.name), ['לימוד'], 'only the desk whose plugins are all there');
    assert.deepEqual(await stored('pinned'), ['org.example.hello']);
    await page.reload();
    await ready(page);
    assert.equal(await page.locator('#rail .railpin').count(), 1, 'the pin is on the rail after a reload');
  });

  h.test('with a plugin open the backup asks first; declining saves nothing', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const m = await install(page, bundleOf('hello'));
    await open(page, m);
    await act(page, 'backup');
    let downloaded = false;
    page.on('download', () => { downloaded = true; });
    await page.click('#modal [data-act="export"]');
    await page.waitForSelector('#modal #ok');
    assert.equal(await page.textContent('#dlg-title'), 'יצירת גיבוי');
    await page.click('#modal [data-act="dismiss"]');
    await page.waitForTimeout(300);
    assert.equal(downloaded, false);
  });
}
