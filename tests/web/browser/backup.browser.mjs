// A backup as a user makes one and brings it back: saved through the download
// from a page with a plugin and its private data, restored into an empty page
// through the file picker and the review.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { closeSync, createReadStream, mkdtempSync, openSync, readFileSync, readSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, emptyPage, fillState, install, open, renamed } from '../../support/plugins.mjs';

const MB = 1024 * 1024;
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

/** Fills each plugin's private files to its 100 MB quota, ten 10 MB files, with keys and local pairs; gives their SHA-256 by plugin. */
async function fillToQuota(page, ids) {
  const hashes = {};
  for (const [n, id] of ids.entries()) {
    hashes[id] = await fillState(page, id, {
      count: 10, size: 10 * MB, seed: n,
      kv: [['מפתח', { עמוד: n, רשימה: ['א', 'ב'], ריק: '' }], ['count', 7 + n]],
      local: [['שפה', 'עברית'], ['theme', `dark-${n}`]],
    });
  }
  return hashes;
}

/** What a plugin shows of its files: path → SHA-256, once it has read them all through its API. */
async function checksumsOf(page, m) {
  const frame = await open(page, m);
  await frame.waitForSelector('body[data-done]', { timeout: 120000 });
  assert.equal(await frame.getAttribute('body', 'data-done'), 'true', await frame.textContent('#status'));
  const lines = await frame.$$eval('#files li', (items) => items.map((item) => item.textContent));
  await act(page, 'stop', m.id);
  await page.waitForSelector('#frames iframe', { state: 'detached' });
  return Object.fromEntries(lines.map((line) => [line.slice(0, line.lastIndexOf(' ')), line.slice(line.lastIndexOf(' ') + 1)]));
}

/** The SHA-256 of a file from byte `start` on, streamed. */
function hashFrom(path, start) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(path, { start }).on('data', (chunk) => hash.update(chunk)).on('error', reject)
      .on('end', () => resolve(hash.digest('hex')));
  });
}

/** A backup's `created` time and the hash of all that follows it: equal hashes mean equal files apart from `created`. */
async function backupBody(path) {
  const head = Buffer.alloc(64);
  const fd = openSync(path, 'r');
  readSync(fd, head, 0, head.length, 0);
  closeSync(fd);
  const match = /^\{"lumora":1,"created":"([^"]+)",/.exec(head.toString('latin1'));
  assert.ok(match, 'the backup starts with its mark and time');
  return { created: match[1], rest: await hashFrom(path, match[0].length) };
}

export default function suite(h) {
  after(() => rmSync(work, { recursive: true, force: true }));

  h.test('200 MB of private files, keys, local pairs, a tool\'s notes, a desk and a pin come back byte for byte', async ({ page }) => {
    const shelf = bundleOf('checksums');
    await page.goto(h.probeUrl);
    await ready(page);
    const plugins = [
      await install(page, shelf, { edit: (m) => ({ ...m, fav: true }) }),
      await install(page, renamed(shelf, 'org.example.checksums.copy', 'טביעות קבצים (עותק)')),
    ];
    const ids = plugins.map((m) => m.id);
    const hashes = await fillToQuota(page, ids);
    const notes = 'lumora.builtin.notes';
    await page.evaluate(async ([ids, notes]) => {
      const { store } = window.lumora;
      await store.write(
        ['meta', notes, { id: notes, fav: true, last: 0 }],
        ['state', notes, { kv: new Map([['notes', [{ title: 'חידוש', body: 'דף ב׳ ע״א' }]]]), fs: new Map(), local: new Map() }],
        ['prefs', 'desks', [{ name: 'עיון', ids, groups: [{ a: ids[0], b: ids[1], size: 60 }], active: ids[1] }]],
        ['prefs', 'pinned', [ids[1], notes]],
      );
    }, [ids, notes]);
    await page.reload();
    await ready(page);

    const first = await saveBackup(page);
    const written = await backupBody(first.path);

    await emptyPage(page);
    await page.setInputFiles('#files', first.path);
    await page.waitForSelector('#modal .offer', { timeout: 120000 });
    for (const box of await page.$$('#modal input[type="checkbox"]:not(:checked):not(:disabled)')) await box.check();
    await page.click('#ok');
    await page.waitForFunction((done) => document.querySelector('#toast')?.textContent.startsWith(done), 'ההתקנה הושלמה', { timeout: 120000 });
    await page.reload();
    await ready(page);

    const second = await saveBackup(page);
    const again = await backupBody(second.path);
    assert.equal(again.rest, written.rest, 'the second backup holds the same bytes');
    for (const m of plugins) assert.deepEqual(await checksumsOf(page, m), hashes[m.id], m.id);
  });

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

  h.test('a backup file one byte over 550 MB is refused by its size, unread', async ({ page }) => {
    const path = join(work, 'Lumora-huge.json');
    writeFileSync(path, '');
    // Sparse: the test costs no disk, and reading it would show as a parse error instead.
    truncateSync(path, 550 * MB + 1);
    await page.goto(h.fileUrl);
    await ready(page);
    await page.setInputFiles('#files', path);
    await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'לא נמצאו תוספים להתקנה');
    assert.deepEqual(await page.$$eval('#modal .refused p', (list) => list.map((p) => p.textContent)),
      ['Lumora-huge.json — קובץ הגיבוי גדול מדי']);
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
