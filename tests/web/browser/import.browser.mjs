// Installing plugins the way users do: picking package files and folders,
// dropping files, reviewing what was found and confirming, with the page from
// disk and its real database.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, truncateSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after } from 'node:test';
import { zip } from '../../support/zip-writer.mjs';
import { ready } from '../../support/browser.mjs';

const MB = 1024 * 1024;
const BASELINE = ['plugin.storage.read', 'plugin.storage.write', 'app.info.read', 'ui.feedback', 'notifications.send',
  'events.subscribe:theme.changed', 'events.subscribe:ui.fullscreenChanged'];

const siddur = {
  schemaVersion: 1, id: 'org.example.siddur', name: 'סידור קהילתי', version: '1.2.0', author: 'קהילת המפתחים',
  description: 'סידור תפילה עם נוסחים', entrypoint: 'index.html',
  permissions: ['plugin.storage.read', 'tools.read', 'app.open_url', 'network.access', 'library.books.read', 'custom.thing'],
  network: { enabled: true, allowlist: ['https://unrelated.example'] },
};
const zmanim = {
  id: 'org.example.zmanim', name: 'זמני היום', version: '0.4.1', author: 'א. כהן', entrypoint: './index.html',
  permissions: ['network.access'], network: { enabled: true, required: true, allowlist: ['https://www.sefaria.org/api'] },
};
const luach = { id: 'org.example.luach', name: 'לוח שנה', version: '2.0.0', entrypoint: 'app/main.html' };

const INDEX = '<!doctype html><meta charset="utf-8"><title>plugin</title><script src="app.js"></script><h1>שלום</h1>';
const SCRIPT = 'Kerenta.call("storage.get", { key: "last" }).then(() => {});';

/** A plugin's files: its manifest and an entry page with a script beside it. */
function filesOf(manifest) {
  const entry = manifest.entrypoint.replace(/^\.\//, '');
  const folder = entry.includes('/') ? entry.slice(0, entry.lastIndexOf('/') + 1) : '';
  return { 'manifest.json': JSON.stringify(manifest, null, 2), [entry]: INDEX, [`${folder}app.js`]: SCRIPT };
}

/** A package archive of a plugin, with `prefix` before every path. */
const pack = (manifest, prefix = '') =>
  zip(Object.entries(filesOf(manifest)).map(([name, data]) => ({ name: prefix + name, data, method: 8 })));

const work = mkdtempSync(join(tmpdir(), 'lumora-import-'));
let serial = 0;

/** Writes files (path → text or bytes) under a fresh folder named `name`; gives the folder's path. */
function folder(name, files) {
  const top = join(work, String(serial++), name);
  for (const [path, data] of Object.entries(files)) {
    mkdirSync(dirname(join(top, path)), { recursive: true });
    writeFileSync(join(top, path), data);
  }
  return top;
}

/** Writes one file; gives its path. */
const file = (name, data) => join(folder('files', { [name]: data }), name);

/** The files of a plugin placed under `root` in a folder tree. */
const tree = (root, manifest) => Object.fromEntries(Object.entries(filesOf(manifest)).map(([p, d]) => [root + p, d]));

/** Opens the page from disk with an empty database. */
async function open(h, page) {
  await page.goto(h.probeUrl);
  await ready(page);
}

/** Chooses files through a dialog option, as a user does. */
async function choose(page, opener, act, paths) {
  await page.click(`.bar [data-act="${opener}"]`);
  const chooser = page.waitForEvent('filechooser');
  await page.click(`#modal [data-act="${act}"]`);
  await (await chooser).setFiles(paths);
}

const title = (page) => page.textContent('#modal h2');
const reviewOpen = (page, text = 'אישור התקנה') => page.waitForFunction((t) => document.querySelector('#modal h2')?.textContent === t, text);

/** The review's sections: name, whether ticked, whether the details are open. */
const offers = (page) => page.$$eval('#modal .offer', (list) => list.map((o) => ({
  name: o.querySelector('.names b').textContent,
  ticked: o.querySelector('.pick').checked,
  open: o.querySelector('details').open,
})));

const errors = (page) => page.$$eval('#modal .refused p', (list) => list.map((p) => p.textContent));
const okText = (page) => page.$eval('#ok', (b) => [b.textContent.trim(), b.disabled]);

/** The carried Temple, which the page installs on its first run. */
const TEMPLE = 'org.templemodel.temple3d';

/**
 * A value of the real database, read without the page's own code; a map comes
 * back as its keys, and a store's keys without the first run's Temple.
 */
const stored = (page, store, key) => page.evaluate(([s, k, temple]) => new Promise((resolve, reject) => {
  const request = indexedDB.open('lumora-local-v1');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const get = request.result.transaction(s).objectStore(s)[k === undefined ? 'getAllKeys' : 'get'](k);
    get.onsuccess = () => {
      const value = get.result instanceof Map ? [...get.result.keys()] : get.result;
      resolve(k === undefined ? value.filter((id) => id !== temple) : value);
      request.result.close();
    };
    get.onerror = () => reject(get.error);
  };
}), [store, key, TEMPLE]);

/** Confirms the review and waits for the success toast. */
async function confirm(page) {
  await page.click('#ok');
  await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('ההתקנה הושלמה'));
  return page.textContent('#toast');
}

export default function suite(h) {
  after(() => rmSync(work, { recursive: true, force: true }));

  h.test('a package file: review, optional grants, confirm, card and stored record', async ({ page }) => {
    await open(h, page);
    await choose(page, 'install', 'choose', [file('siddur.krnplugin', pack(siddur))]);
    await reviewOpen(page);
    assert.deepEqual(await offers(page), [{ name: 'סידור קהילתי', ticked: true, open: true }]);
    assert.deepEqual(await okText(page), ['התקנה (1)', false]);
    const rows = await page.$$eval('#modal .perm', (list) => list.map((r) => [r.querySelector('b').textContent, r.querySelector('small').textContent, r.tagName === 'LABEL']));
    assert.deepEqual(rows, [
      ['חישוב גימטריה מקומית', 'tools.read', true],
      ['פתיחת קישור HTTPS באישור נפרד', 'app.open_url', true],
      ['יכולת לא נתמכת', 'network.access', false],
      ['קריאת קטלוג הספרים', 'library.books.read', false],
      ['יכולת לא נתמכת', 'custom.thing', false],
    ], 'rows: network without targets, unavailable and unknown permissions are not grantable');
    assert.match(await page.textContent('#modal .offer summary'), /^פרטים והרשאות • יכולות מוגבלות$/);
    await page.check('#modal [data-perm="tools.read"]');
    // Whatever the markup says, only grantable permissions are granted.
    await page.evaluate(() => {
      for (const name of ['network.access', 'library.books.read', 'plugin.unknown']) {
        document.querySelector('#modal .perms').insertAdjacentHTML('beforeend', `<input type="checkbox" data-perm="${name}" checked>`);
      }
    });
    assert.equal(await confirm(page), 'ההתקנה הושלמה • סידור קהילתי');
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false);
    const record = await stored(page, 'meta', 'org.example.siddur');
    assert.deepEqual(record.grants, [...BASELINE, 'tools.read']);
    assert.deepEqual([record.last, record.fav, record.disabled, record.version], [0, false, false, '1.2.0']);
    const bundle = await stored(page, 'bundles', 'org.example.siddur');
    assert.deepEqual(bundle.sort(), ['app.js', 'index.html', 'manifest.json']);
    assert.ok(await page.$('#cards [data-id="org.example.siddur"]'), 'no card');
  });

  h.test('a Kerenta installed folder: the current version of each plugin, nothing else', async ({ page }) => {
    await open(h, page);
    const installed = folder('installed', {
      ...tree('org.example.zmanim/current/', zmanim),
      ...tree('org.example.zmanim/0.3.0/', { ...zmanim, version: '0.3.0' }),
      ...tree('org.example.luach/current/', luach),
      ...tree('org.example.luach/.staging/current/', { ...luach, id: 'org.example.staged' }),
      'org.example.luach/current/node_modules/x/index.js': 'x',
    });
    await choose(page, 'import', 'chooseDir', installed);
    await reviewOpen(page);
    assert.deepEqual(await offers(page), [
      { name: 'לוח שנה', ticked: true, open: false },
      { name: 'זמני היום', ticked: true, open: false },
    ]);
    assert.match(await page.textContent('#modal .body > p'), /^נמצאו 2 תוספים\. יש להתקין רק ממקור מהימן\./);
    assert.deepEqual(await okText(page), ['התקנה (2)', false]);
    await page.uncheck('#modal .offer:nth-of-type(1) .pick');
    assert.deepEqual(await okText(page), ['התקנה (1)', false], 'the count follows the ticks');
    await page.uncheck('#modal .offer:nth-of-type(2) .pick');
    assert.deepEqual(await okText(page), ['התקנה (0)', true], 'confirm possible with nothing ticked');
    await page.check('#modal .offer:nth-of-type(1) .pick');
    await page.check('#modal .offer:nth-of-type(2) .pick');
    assert.equal(await confirm(page), 'ההתקנה הושלמה • לוח שנה, זמני היום');
    assert.deepEqual(await stored(page, 'meta'), ['org.example.luach', 'org.example.zmanim']);
    const luachFiles = await stored(page, 'bundles', 'org.example.luach');
    assert.deepEqual(luachFiles.sort(), ['app/app.js', 'app/main.html', 'manifest.json'], 'node_modules left in the bundle');
  });

  h.test('a folder of packages, one damaged, one with a duplicate identifier', async ({ page }) => {
    await open(h, page);
    const downloads = folder('downloads', {
      'zmanim.krnplugin': pack(zmanim),
      'broken.krnplugin': new Uint8Array([80, 75, 3, 4, 1, 2]),
      'notes.txt': 'not a plugin',
      'zmanim-copy.krnplugin': pack({ ...zmanim, name: 'זמנים (עותק)' }, 'plugin/'),
      'luach.KRNPLUGIN': pack(luach),
    });
    await choose(page, 'import', 'chooseDir', downloads);
    await reviewOpen(page);
    // The folder's listing order decides which copy comes first; the other is refused.
    const names = (await offers(page)).map((o) => o.name);
    const copyWon = names.includes('זמנים (עותק)');
    assert.deepEqual(names.filter((n) => n !== 'לוח שנה'), [copyWon ? 'זמנים (עותק)' : 'זמני היום']);
    assert.deepEqual((await errors(page)).sort(), [
      'downloads/broken.krnplugin — קובץ ZIP פגום או בפורמט לא נתמך',
      copyWon ? 'downloads/zmanim.krnplugin — מזהה כפול בבחירה. נלקח העותק הראשון של זמני היום'
        : 'plugin/ — מזהה כפול בבחירה. נלקח העותק הראשון של זמנים (עותק)',
    ].sort());
  });

  h.test('a folder without plugins, and a root over a limit beside a good one', async ({ page }) => {
    await open(h, page);
    await choose(page, 'import', 'chooseDir', folder('empty', { 'readme.txt': 'nothing here' }));
    await reviewOpen(page, 'לא נמצאו תוספים להתקנה');
    assert.deepEqual(await errors(page), ['ייבוא — לא נמצא תוסף. בחר את תיקיית installed או ארכיון תוסף']);
    assert.equal(await page.textContent('#modal footer'), 'בחירה מחדש');
    const again = page.waitForEvent('filechooser');
    await page.click('#modal footer [data-act="chooseDir"]');
    const picker = async (chooser) => (await chooser).element().evaluate((input) => input.id);
    assert.equal(await picker(again), 'folder', 'choose again did not open the folder picker');
    // After a broken package chosen as a file, the file picker again.
    await choose(page, 'install', 'choose', [file('broken.krnplugin', '')]);
    await reviewOpen(page, 'לא נמצאו תוספים להתקנה');
    const files = page.waitForEvent('filechooser');
    await page.click('#modal footer [data-act="choose"]');
    assert.equal(await picker(files), 'files', 'choose again did not open the file picker');
    await page.click('.bar [data-act="import"]');

    const mixed = folder('mixed', { ...tree('big/', luach), 'big/data.bin': '', ...tree('small/', zmanim) });
    // A sparse file of 100 MB + 1 byte: it must be refused by its size, never read.
    truncateSync(join(mixed, 'big/data.bin'), 100 * MB + 1);
    const chooser = page.waitForEvent('filechooser');
    await page.click('#modal [data-act="chooseDir"]');
    await (await chooser).setFiles(mixed);
    await reviewOpen(page);
    assert.deepEqual((await offers(page)).map((o) => o.name), ['זמני היום']);
    assert.deepEqual(await errors(page), ['mixed/big/ — תוסף גדול מדי. נסו לייבא תיקיות בנפרד']);
  });

  h.test('an update arrives unticked, keeps favourite and last opened, and is switched on again', async ({ page }) => {
    await open(h, page);
    await choose(page, 'install', 'choose', [file('zmanim.krnplugin', pack(zmanim))]);
    await reviewOpen(page);
    await confirm(page);
    // The user starred it, opened it and switched it off since.
    await page.evaluate(async () => {
      const { page: state, store } = window.lumora;
      const record = { ...state.plugins.get('org.example.zmanim'), fav: true, last: 1700000000000, disabled: true };
      state.plugins.set(record.id, record);
      await store.write(['meta', record.id, record]);
    });
    const older = { ...zmanim, version: '0.2.0', name: 'זמני היום הישן' };
    await choose(page, 'install', 'choose', [file('older.zip', pack(older))]);
    await reviewOpen(page);
    assert.deepEqual(await offers(page), [{ name: 'זמני היום הישן', ticked: false, open: true }]);
    assert.deepEqual(await okText(page), ['התקנה (0)', true]);
    assert.equal(await page.textContent('#modal .tip.warn'),
      'כבר מותקנת גרסה 0.4.1. בחירה בתוסף תחליף אותה ותיתן לקוד החדש גישה לנתונים הקיימים. ודא שזה עדכון ממקור מוכר.');
    await page.check('#modal .pick');
    await confirm(page);
    const record = await stored(page, 'meta', 'org.example.zmanim');
    assert.deepEqual([record.version, record.fav, record.last, record.disabled], ['0.2.0', true, 1700000000000, false]);
    assert.deepEqual(await page.evaluate((temple) => [...window.lumora.page.plugins.keys()].filter((id) => !id.startsWith('lumora.') && id !== temple), TEMPLE),
      ['org.example.zmanim'], 'the update was added a second time');
  });

  h.test('a folder of Kerenta backups: the newest is read, unless the folder holds a plugin', async ({ page }) => {
    await open(h, page);
    const backups = folder('backups', {
      'kerenta_backup_1.json': '{}', 'KERENTA_BACKUP_2.JSON': '{}', 'kerenta_backup_3.txt': '{}', 'store/objects/ab/cd': 'x',
    });
    utimesSync(join(backups, 'kerenta_backup_1.json'), new Date(2026, 0, 1), new Date(2026, 0, 1));
    utimesSync(join(backups, 'KERENTA_BACKUP_2.JSON'), new Date(2025, 0, 1), new Date(2025, 0, 1));
    await choose(page, 'import', 'chooseDir', backups);
    await reviewOpen(page, 'לא נמצאו תוספים להתקנה');
    assert.equal(await page.textContent('#modal .source'), 'מקור הגיבוי kerenta_backup_1.json');
    assert.deepEqual(await errors(page), ['ייבוא — אין תוספים בגיבוי הזה']);

    writeFileSync(join(backups, 'kerenta_backup_1.json'), '{}');
    for (const [path, data] of Object.entries(tree('plugin/', luach))) {
      mkdirSync(dirname(join(backups, path)), { recursive: true });
      writeFileSync(join(backups, path), data);
    }
    const chooser = page.waitForEvent('filechooser');
    await page.click('#modal footer [data-act="chooseDir"]');
    await (await chooser).setFiles(backups);
    await reviewOpen(page);
    assert.deepEqual((await offers(page)).map((o) => o.name), ['לוח שנה']);
    assert.equal(await page.$('#modal .source'), null, 'a backup source named beside a plugin');
  });

  h.test('the commit holds busy from the closed sessions until the write settles', async ({ page }) => {
    await open(h, page);
    // Notes whether the page was busy when the install's transaction began and completed.
    await page.evaluate(() => {
      const begin = IDBDatabase.prototype.transaction;
      window.seen = [];
      IDBDatabase.prototype.transaction = function watched(names, mode, ...rest) {
        const tx = begin.call(this, names, mode, ...rest);
        if (mode === 'readwrite' && [].concat(names).includes('bundles')) {
          window.seen.push(['begin', window.lumora.page.busy]);
          tx.addEventListener('complete', () => window.seen.push(['complete', window.lumora.page.busy]));
        }
        return tx;
      };
    });
    await choose(page, 'install', 'choose', [file('luach.krnplugin', pack(luach))]);
    await reviewOpen(page);
    await confirm(page);
    assert.deepEqual(await page.evaluate(() => window.seen), [['begin', true], ['complete', true]]);
    assert.equal(await page.evaluate(() => window.lumora.page.busy), false);
  });

  h.test('an open plugin with unsaved changes: keeping it abandons the install, closing it lets it through', async ({ page }) => {
    await open(h, page);
    await choose(page, 'install', 'choose', [file('luach.krnplugin', pack(luach))]);
    await reviewOpen(page);
    await confirm(page);
    await page.click('#cards [data-id="org.example.luach"]');
    const frame = await (await page.waitForSelector('#frames iframe')).contentFrame();
    await frame.waitForSelector('h1');
    await frame.evaluate(() => Kerenta.call('ui.setUnsavedChanges', { hasChanges: true, message: 'טיוטה פתוחה' }));
    await page.click('[data-act="home"]');
    const update = file('luach-3.krnplugin', pack({ ...luach, version: '3.0.0' }));
    for (const keep of [true, false]) {
      await choose(page, 'install', 'choose', [update]);
      await reviewOpen(page);
      await page.check('#modal .pick');
      await page.click('#ok');
      await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'סגירת לוח שנה');
      if (keep) {
        await page.click('#modal footer [data-act="dismiss"]');
        await page.waitForTimeout(200);
        assert.equal((await stored(page, 'meta', 'org.example.luach')).version, '2.0.0', 'installed although the session was kept');
        assert.equal(await page.evaluate(() => window.lumora.page.sessions.has('org.example.luach')), true);
        assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false, 'a message after keeping the session');
      } else {
        await confirm(page);
        assert.equal((await stored(page, 'meta', 'org.example.luach')).version, '3.0.0');
        assert.equal(await page.evaluate(() => window.lumora.page.sessions.has('org.example.luach')), false);
      }
    }
  });

  h.test('a bundle of 150 MB is stored, read back after a reload and runs', async ({ page }) => {
    await open(h, page);
    const big = folder('atlas', { ...tree('', luach), 'maps/a.bin': '', 'maps/b.bin': '' });
    truncateSync(join(big, 'maps/a.bin'), 100 * MB);
    truncateSync(join(big, 'maps/b.bin'), 50 * MB);
    await choose(page, 'import', 'chooseDir', big);
    await reviewOpen(page);
    await confirm(page);
    await page.reload();
    await ready(page);
    const sizes = await page.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open('lumora-local-v1');
      request.onsuccess = () => {
        const get = request.result.transaction('bundles').objectStore('bundles').get('org.example.luach');
        get.onsuccess = () => resolve([...get.result].map(([path, v]) => [path, v.size ?? v.length]).sort());
        get.onerror = () => reject(get.error);
      };
    }));
    assert.deepEqual(sizes.filter(([path]) => path.startsWith('maps/')), [['maps/a.bin', 100 * MB], ['maps/b.bin', 50 * MB]]);
    await page.click('#cards [data-id="org.example.luach"]');
    const frame = await (await page.waitForSelector('#frames iframe')).contentFrame();
    assert.equal(await (await frame.waitForSelector('h1')).textContent(), 'שלום');
  });

  h.test('the install and Kerenta import dialogs: their texts, the portable path and the store link', async ({ page }) => {
    await open(h, page);
    await page.click('.bar [data-act="install"]');
    assert.equal(await title(page), 'התקנת תוסף');
    const rows = () => page.$$eval('#modal .option', (list) => list.map((o) => [o.dataset.act, o.querySelector('b').textContent, o.querySelector('small').textContent]));
    assert.deepEqual(await rows(), [
      ['choose', 'בחירה מהמחשב', 'קובצי \u200e.krnplugin או ZIP, אחד או יותר'],
      ['import', 'ייבוא מקרנטה', 'כל התוספים המותקנים, תיקיית תוסף או גיבוי'],
      // The packages the page carries: the Temple installed at the first start, grace not yet.
      ['localBundle', 'בית המקדש בתלת־ממד • 1.0.0', 'מותקן • פרטים והרשאות'],
      ['localBundle', 'ברכת המזון • 1.0.0', 'התקנה מחבילה כלולה ללא רשת'],
    ], 'the store row shown without a store, or a text changed');
    assert.equal(await page.textContent('#modal h3'), 'כלולים בלומורה');
    assert.deepEqual(await page.$eval('#modal a', (a) => [a.textContent, a.target, a.rel, a.referrerPolicy, a.protocol]),
      ['לחנות התוספים של קרנטה', '_blank', 'noopener noreferrer', 'no-referrer', 'https:']);
    await page.click('#modal [data-act="import"]');
    assert.equal(await title(page), 'ייבוא מקרנטה');
    assert.equal(await page.textContent('#modal code'), '%APPDATA%\\kerenta\\plugins\\installed');
    assert.deepEqual(await rows(), [
      ['chooseDir', 'בחירת תיקיית התוספים', 'לומורה תחפש בכל תיקיות המשנה את קובצי התוספים.'],
      ['choose', 'בחירת קובץ גיבוי', 'גיבוי JSON של קרנטה עם קבצים מוטמעים או של לומורה'],
      ['chooseDir', 'בחירת תיקיית גיבויים', 'לגיבוי עם תיקיית store. ייבחר קובץ הגיבוי האחרון לפי זמן השינוי.'],
    ]);
    assert.equal(await page.textContent('#modal .muted'),
      'בגרסה ניידת חפש ליד התוכנה את kerenta_data\\plugins\\installed. הייבוא מעתיק את קובצי התוספים בלבד. תיקיית המקור נשארת ללא שינוי.');
    assert.equal(await page.$eval('#modal .muted bdi', (b) => b.textContent), 'kerenta_data\\plugins\\installed', 'the path is not isolated');
  });

  h.test('cancelling the review stores nothing', async ({ page }) => {
    await open(h, page);
    await choose(page, 'install', 'choose', [file('luach.krnplugin', pack(luach))]);
    await reviewOpen(page);
    await page.click('#modal footer [data-act="dismiss"]');
    assert.deepEqual([await stored(page, 'meta'), await stored(page, 'bundles')], [[], []]);
    assert.equal(await page.$('#cards [data-id="org.example.luach"]'), null);
  });

  h.test('several files at once: packages, a backup and a broken one each alone', async ({ page }) => {
    await open(h, page);
    await choose(page, 'install', 'choose', [
      file('luach.zip', pack(luach)), file('notes.json', '{}'), file('odd.zip', 'PK'), file('zmanim.krnplugin', pack(zmanim)),
    ]);
    await reviewOpen(page);
    assert.deepEqual((await offers(page)).map((o) => o.name), ['לוח שנה', 'זמני היום']);
    assert.deepEqual(await errors(page), ['notes.json — אין תוספים בגיבוי הזה', 'odd.zip — קובץ ZIP פגום או בפורמט לא נתמך']);
    // The input is cleared before its picker opens, so picking the same file again still counts.
    await page.click('#modal footer [data-act="dismiss"]');
    assert.notEqual(await page.$eval('#files', (input) => input.value), '');
    await page.click('.bar [data-act="install"]');
    const chooser = page.waitForEvent('filechooser');
    await page.click('#modal [data-act="choose"]');
    await chooser;
    assert.equal(await page.$eval('#files', (input) => input.value), '');
  });

  h.test('dropped files: the layer, the import, and drops that are ignored', async ({ page }) => {
    await open(h, page);
    const bytes = [...pack(luach)];
    const drag = (type, payload) => page.evaluate(([t, p]) => {
      const data = new DataTransfer();
      if (p.files) data.items.add(new File([new Uint8Array(p.files)], 'luach.krnplugin'));
      if (p.text) data.setData('text/plain', p.text);
      const event = new DragEvent(t, { dataTransfer: data, bubbles: true, cancelable: true });
      document.querySelector('#home').dispatchEvent(event);
      return event.defaultPrevented;
    }, [type, payload]);
    const layer = () => page.$eval('#droplayer', (l) => !l.hidden);

    assert.equal(await drag('dragover', { text: 'a selection' }), false, 'a text drag was taken');
    assert.equal(await layer(), false, 'a text drag showed the layer');
    assert.equal(await drag('dragover', { files: bytes }), true);
    assert.equal(await layer(), true);
    await page.waitForFunction(() => document.querySelector('#droplayer').hidden);

    // With a dialog open the drop is taken from the browser but not imported.
    await page.click('[data-act="install"]');
    assert.equal(await drag('dragover', { files: bytes }), true);
    assert.equal(await layer(), false, 'the layer shown over a dialog');
    assert.equal(await drag('drop', { files: bytes }), true);
    assert.equal(await title(page), 'התקנת תוסף');
    await page.click('#modal [data-act="dismiss"]');

    // With a plugin on the stage the same.
    await page.evaluate(() => { window.lumora.page.current = 'lumora.builtin.calendar'; });
    assert.equal(await drag('drop', { files: bytes }), true);
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false, 'a drop imported with a plugin on the stage');
    await page.evaluate(() => { window.lumora.page.current = ''; });

    await drag('dragover', { files: bytes });
    assert.equal(await drag('drop', { files: bytes }), true);
    assert.equal(await layer(), false, 'the layer stayed after the drop');
    await reviewOpen(page);
    assert.deepEqual((await offers(page)).map((o) => o.name), ['לוח שנה']);
  });

  h.test('while files are checked, clicks, Escape and a second drop are ignored', async ({ page }) => {
    await open(h, page);
    // Holds every file read until the test lets it go.
    await page.evaluate(() => {
      const read = Blob.prototype.arrayBuffer;
      window.release = null;
      const held = new Promise((resolve) => { window.release = resolve; });
      Blob.prototype.arrayBuffer = async function hold() { await held; return read.call(this); };
    });
    await choose(page, 'install', 'choose', [file('luach.krnplugin', pack(luach))]);
    await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'בדיקת קבצים והרשאות');
    assert.equal(await page.$eval('#modal .close', (b) => b.hidden), true, 'the waiting dialog has a close button');
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await page.evaluate(() => document.querySelector('[data-act="install"]').click());
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'other.krnplugin'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    assert.equal(await title(page), 'בדיקת קבצים והרשאות');
    assert.equal(await page.evaluate(() => window.lumora.page.busy), true);
    await page.evaluate(() => window.release());
    await reviewOpen(page);
    assert.deepEqual((await offers(page)).map((o) => o.name), ['לוח שנה'], 'the second drop was imported too');
    assert.equal(await page.evaluate(() => window.lumora.page.busy), false);
  });

  h.test('a full store: the quota text, nothing stored, no card', async ({ page, context }) => {
    const big = folder('big', { ...tree('', luach), 'data.bin': '' });
    truncateSync(join(big, 'data.bin'), 4 * MB);
    // The quota is set before the first start, whose Temple install it refuses too.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: 'file://', quotaSize: 1 * MB });
    await open(h, page);
    await choose(page, 'import', 'chooseDir', big);
    await reviewOpen(page);
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'לא ניתן להשלים את הפעולה');
    assert.equal(await page.textContent('#modal .body'), 'המקום הפנוי בדפדפן אינו מספיק. יש לפנות מקום לפני ההתקנה.');
    assert.deepEqual([await stored(page, 'meta'), await stored(page, 'bundles')], [[], []]);
    assert.equal(await page.evaluate(() => window.lumora.page.plugins.has('org.example.luach')), false);
    assert.equal(await page.$('#cards [data-id="org.example.luach"]'), null);
    assert.equal(await page.evaluate(() => window.lumora.page.busy), false);
  });
}
