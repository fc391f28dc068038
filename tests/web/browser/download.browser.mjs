// Store installs: a package downloaded through the real launcher from the fake
// store, checked against its catalog row, reviewed and committed; and the two
// packages the page carries.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { reply } from '../../support/fake-store.mjs';
import { ready } from '../../support/browser.mjs';
import { zip } from '../../support/zip-writer.mjs';
import { catalog, entry, hexId, online, settled } from '../../support/shop.mjs';

const MB = 1024 * 1024;
const TEMPLE = 'org.templemodel.temple3d';
const FIRST_RUN = 'installed-temple-v1';

/** A plugin package as a store would serve it. */
const pack = (manifests) => Buffer.from(zip(manifests.flatMap((m, i) => {
  const root = manifests.length > 1 ? `p${i}/` : '';
  return [
    { name: `${root}manifest.json`, data: JSON.stringify({ entrypoint: 'index.html', author: 'מחבר', ...m }), method: 8 },
    { name: `${root}index.html`, data: '<!doctype html><meta charset="utf-8"><h1>שלום</h1>', method: 8 },
  ];
})));
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

const luach = { id: 'org.example.luach', name: 'לוח', version: '1.0.0' };

/** A catalog row promising `bytes`, with the package's plugin ID. */
const rowFor = (bytes, extra = {}) => entry(7, {
  name: luach.name, pluginUid: luach.id, pluginFileSize: bytes.length, sha256: sha(bytes), ...extra,
});

/** A value of the real database, read without the page's own code. */
const stored = (page, store, key) => page.evaluate(([s, k]) => new Promise((resolve, reject) => {
  const request = indexedDB.open('lumora-local-v1');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const get = request.result.transaction(s).objectStore(s)[k === undefined ? 'getAllKeys' : 'get'](k);
    get.onsuccess = () => { resolve(get.result); request.result.close(); };
    get.onerror = () => reject(get.error);
  };
}), [store, key]);

/** Changes the real database, as another tab or an earlier run would have. */
const change = (page, store, key, value) => page.evaluate(([s, k, v]) => new Promise((resolve, reject) => {
  const request = indexedDB.open('lumora-local-v1');
  request.onsuccess = () => {
    const tx = request.result.transaction(s, 'readwrite');
    if (v === null) tx.objectStore(s).delete(k);
    else tx.objectStore(s).put(v, k);
    tx.oncomplete = () => { request.result.close(); resolve(); };
    tx.onerror = () => reject(tx.error);
  };
}), [store, key, value]);

/** Plugins stored beside the Temple, which the first run installs. */
const others = async (page) => (await stored(page, 'meta')).filter((id) => id !== TEMPLE);
const titled = (page, text) => page.waitForFunction((t) => document.querySelector('#modal h2')?.textContent === t, text, { polling: 50 });

/**
 * In the page: marks the end of a download (its 150 s timer is stopped
 * whatever the outcome) in `watched.ended`, and with `hold` keeps the SHA-256
 * digest waiting, `watched.digesting` set, until `watched.release()`.
 */
function watchDownload(hold) {
  const watched = { ended: false, digesting: false, release: () => {} };
  window.watched = watched;
  const { setTimeout: set, clearTimeout: clear } = window;
  let timer;
  window.setTimeout = (fn, ms, ...rest) => {
    const id = set(fn, ms, ...rest);
    if (ms === 150_000) timer = id;
    return id;
  };
  window.clearTimeout = (id) => {
    if (id !== undefined && id === timer) watched.ended = true;
    clear(id);
  };
  if (!hold) return;
  const digest = crypto.subtle.digest.bind(crypto.subtle);
  const held = new Promise((resolve) => { watched.release = resolve; });
  Object.defineProperty(crypto.subtle, 'digest', {
    configurable: true,
    value: async (...args) => {
      watched.digesting = true;
      await held;
      return digest(...args);
    },
  });
}
const ended = (page) => page.waitForFunction(() => window.watched.ended, null, { polling: 50 });
const dialogOpen = (page) => page.$eval('#modal', (d) => d.open);

export default function suite(h) {
  const test = (name, fn, options = {}) => h.test(name, fn, { init: online, ...options });
  const served = h.targets.find((t) => t.name === 'served');

  /** The served page, in the shop, with `entries` as the catalog and `bytes` as every package. */
  async function shopWith(page, entries, handler) {
    h.store.on('catalog', catalog(entries));
    h.store.on('package', handler);
    await page.goto(served.url);
    await settled(page);
    await page.click('#shopState');
    await page.waitForSelector('.shopCard');
  }

  /** Installs the row with store ID n from its card; resolves when the review shows. */
  async function install(page, n) {
    await page.click(`[data-id="${hexId(n)}"] [data-act="getShop"]`);
    await titled(page, 'אישור התקנה');
  }

  if (served) {
    test('served: a store package installs through the review, with its store marks', async ({ page }) => {
      const bytes = pack([luach]);
      await shopWith(page, [rowFor(bytes)], reply({ body: bytes, type: 'application/octet-stream' }));
      assert.deepEqual(await others(page), [], 'something stored before the review');
      await install(page, 7);
      assert.ok((await page.textContent('#modal .body')).includes('החבילה תואמת לגרסה בקטלוג. בדיקת SHA-256 עברה בהצלחה.'));
      assert.deepEqual(await others(page), [], 'something stored before the confirm');
      await page.click('#ok');
      await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('ההתקנה הושלמה'), null, { polling: 50 });
      const record = await stored(page, 'meta', luach.id);
      assert.deepEqual([record.storeId, record.storeHash], [hexId(7), sha(bytes)]);
      assert.ok(await page.$(`#cards .toolCard[data-id="${luach.id}"]`), 'no card at home');

      await page.click('#shopState');
      await page.waitForSelector('.shopCard');
      assert.equal(await page.getAttribute(`[data-id="${hexId(7)}"] .foot [data-act="launch"]`, 'data-id'), luach.id,
        'the card of an installed row does not open the installed plugin');
      assert.equal(await page.textContent(`[data-id="${hexId(7)}"] .kind`), 'מותקן');

      // The store now lists an update whose package holds another plugin.
      const other = pack([{ ...luach, id: 'org.example.other', version: '1.0.1' }]);
      await shopWith(page, [rowFor(other, { pluginUid: '', version: '1.0.1' })], reply({ body: other }));
      assert.equal(await page.textContent(`[data-id="${hexId(7)}"] .foot [data-act="getShop"]`), 'עדכון');
      await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
      await titled(page, 'ההתקנה לא בוצעה');
      assert.equal(await page.textContent('#modal .body p'), 'מזהה העדכון אינו תואם לתוסף המותקן');
    });

    test('served: a package that is not what the row promised is refused, and nothing is stored', async ({ page }) => {
      const good = pack([luach]);
      const changed = Buffer.from(good);
      changed[changed.length - 30] ^= 1;
      /** What the store serves, and the row it lists for it. */
      const as = (bytes, extra = {}, listed = bytes) => [bytes, rowFor(listed, extra)];
      const cases = [
        ['size one byte more', ...as(good, { pluginFileSize: good.length + 1 }), 'גודל הקובץ שונה מהרשום בחנות. יש לרענן את הקטלוג'],
        ['size one byte less', ...as(good, { pluginFileSize: good.length - 1 }), 'גודל הקובץ שונה מהרשום בחנות. יש לרענן את הקטלוג'],
        // Without a declared length the row's size is all the page expects.
        ['size one byte more, no length', ...as(good, { pluginFileSize: good.length + 1 }), 'גודל הקובץ שונה מהרשום בחנות. יש לרענן את הקטלוג', false],
        ['size one byte less, no length', ...as(good, { pluginFileSize: good.length - 1 }), 'גודל הקובץ שונה מהרשום בחנות. יש לרענן את הקטלוג', false],
        ['one changed byte', ...as(changed, {}, good), 'בדיקת SHA-256 נכשלה. הקובץ לא יותקן. יש לרענן את הקטלוג'],
        ['two plugins', ...as(pack([luach, { ...luach, id: 'org.example.two' }])), 'חבילת התוסף לא תקינה'],
        ['another plugin ID', ...as(pack([{ ...luach, id: 'org.example.other' }])), 'מזהה התוסף שונה מהמזהה בחנות'],
        ['another version', ...as(pack([{ ...luach, version: '1.0.1' }])), 'הגרסה השתנתה מאז רענון הקטלוג. יש לרענן אותו'],
        ['another name, no plugin ID', ...as(pack([{ ...luach, name: 'אחר' }]), { pluginUid: '' }), 'שם התוסף שונה מהשם בחנות'],
        ['not a package', ...as(Buffer.from('not a zip archive at all')), null],
      ];
      for (const [what, body, row, message, declare = true] of cases) {
        await shopWith(page, [row], reply({ body, declare, type: 'application/octet-stream' }));
        await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
        await titled(page, 'ההתקנה לא בוצעה');
        if (message) assert.equal(await page.textContent('#modal .body p'), message, what);
        assert.ok(await page.$('#modal footer [data-act="refreshShop"]'), `${what}: no way to refresh the store`);
        assert.deepEqual(await others(page), [], `${what}: something stored`);
      }
    });

    test('served: the count grows, under an indeterminate bar without a length, read left to right with one; cancel ends it silently', async ({ page }) => {
      const bytes = pack([luach]);
      const total = `${Math.ceil(bytes.length / 1024)} KB`;
      // [row size, headers, the line while 300 bytes have come, whether the bar is indeterminate]
      for (const [size, headers, line, indeterminate] of [
        [0, {}, '1 KB', true],
        [bytes.length, { 'Content-Length': bytes.length }, `1 KB / ${total}`, false],
      ]) {
        let release;
        const hold = new Promise((resolve) => { release = resolve; });
        await shopWith(page, [rowFor(bytes, { pluginFileSize: size })], async (req, res) => {
          res.writeHead(200, { 'Content-Type': 'application/octet-stream', ...headers });
          res.write(bytes.subarray(0, 300));
          await hold;
          res.end(bytes.subarray(300));
        });
        await page.evaluate(watchDownload, false);
        await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
        await titled(page, `הורדת ${luach.name}`);
        await page.waitForFunction((want) => document.querySelector('#dlText')?.textContent === want, line, { polling: 50 });
        assert.equal(await page.$eval('#dlProgress', (bar) => bar.position === -1), indeterminate, line);
        // In the Hebrew line the sizes keep their own order: the count on the left.
        const [count, all] = await page.$eval('#dlText', (p) => [...p.textContent.matchAll(/\d+ KB/g)].map((match) => {
          const range = document.createRange();
          const text = p.querySelector('bdi').firstChild;
          range.setStart(text, match.index);
          range.setEnd(text, match.index + match[0].length);
          return range.getBoundingClientRect().left;
        }));
        if (all !== undefined) assert.ok(count < all, 'the sizes read right to left');
        await page.click('#modal footer [data-act="dismiss"]');
        release();
        await ended(page);
        assert.equal(await dialogOpen(page), false, 'a message after cancelling');
        assert.equal(await page.$eval('#toast', (t) => t.hidden), true);
      }
    });

    test('served: cancelling while the package is checked ends silently, whatever the check finds', async ({ page }) => {
      const good = pack([luach]);
      const changed = Buffer.from(good);
      changed[changed.length - 30] ^= 1;
      for (const [what, body] of [['a good package', good], ['a changed byte', changed]]) {
        await shopWith(page, [rowFor(good)], reply({ body, type: 'application/octet-stream' }));
        await page.evaluate(watchDownload, true);
        await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
        await page.waitForFunction(() => window.watched.digesting, null, { polling: 50 });
        assert.equal(await page.textContent('#dlText'), 'בודק את שלמות החבילה ואת פרטי התוסף…', what);
        await page.click('#modal footer [data-act="dismiss"]');
        assert.equal(await dialogOpen(page), false, `${what}: cancel left the dialog open`);
        await page.evaluate(() => window.watched.release());
        await ended(page);
        assert.equal(await dialogOpen(page), false, `${what}: a dialog after cancelling`);
        assert.equal(await page.$eval('#toast', (t) => t.hidden), true, `${what}: a toast after cancelling`);
        assert.deepEqual(await others(page), [], `${what}: something stored`);
      }
    });

    test('served: a package past 200 MB without a declared length is refused', async ({ page }) => {
      const bytes = pack([luach]);
      await shopWith(page, [rowFor(bytes, { pluginFileSize: 0 })],
        reply({ body: { size: 200 * MB + 1 }, declare: false, type: 'application/octet-stream' }));
      await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
      await titled(page, 'ההתקנה לא בוצעה');
      assert.equal(await page.textContent('#modal .body p'), 'הקובץ גדול מדי');
    });

    test('served: after 150 s the download ends with its own message and the store is looked at again', async ({ page }) => {
      const bytes = pack([luach]);
      await page.clock.install();
      await shopWith(page, [rowFor(bytes)], (req, res) => {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.write(bytes.subarray(0, 100));
      });
      const catalogs = h.store.log.filter((r) => r.kind === 'catalog').length;
      await page.click(`[data-id="${hexId(7)}"] [data-act="getShop"]`);
      await titled(page, `הורדת ${luach.name}`);
      await page.clock.fastForward(150_000);
      await titled(page, 'ההתקנה לא בוצעה');
      assert.equal(await page.textContent('#modal .body p'), 'זמן ההורדה הסתיים.');
      await page.waitForFunction(() => !document.querySelector('#shopState').disabled, null, { polling: 50 });
      assert.equal(h.store.log.filter((r) => r.kind === 'catalog').length, catalogs + 1, 'the store not looked at again');
    });
  }

  /** The page from disk, started; resolves once the first-run install has had its turn. */
  async function openFile(page) {
    await page.goto(h.probeUrl);
    await ready(page);
  }

  h.test('carried: the first run installs the Temple with its network grant; a removal stays removed', async ({ page }) => {
    await openFile(page);
    const record = await stored(page, 'meta', TEMPLE);
    assert.ok(record, 'the Temple not installed on the first run');
    assert.ok(record.grants.includes('network.access'), 'the Temple lacks its network grant');
    assert.equal(await stored(page, 'prefs', FIRST_RUN), true);
    assert.ok(await stored(page, 'bundles', TEMPLE));

    await change(page, 'prefs', FIRST_RUN, null);
    await page.reload();
    await ready(page);
    assert.equal(await stored(page, 'prefs', FIRST_RUN), true, 'an installed Temple did not get the mark');
    assert.equal((await stored(page, 'meta', TEMPLE)).installed, record.installed, 'an installed Temple was installed again');

    await change(page, 'meta', TEMPLE, null);
    await change(page, 'bundles', TEMPLE, null);
    await page.reload();
    await ready(page);
    assert.equal(await stored(page, 'meta', TEMPLE), undefined, 'a removed Temple came back');
  });

  h.test('carried: a failed first run leaves the notice and no mark, and the next start tries again', async ({ context }) => {
    const failing = await context.newPage();
    await failing.addInitScript(() => {
      SubtleCrypto.prototype.digest = () => Promise.reject(new Error('החישוב נכשל.'));
    });
    await openFile(failing);
    assert.equal(await failing.textContent('#notice'),
      'ההתקנה הראשונית של בית המקדש לא הושלמה. החישוב נכשל. אפשר לנסות שוב דרך החנות.');
    assert.equal(await stored(failing, 'prefs', FIRST_RUN), undefined);
    assert.deepEqual(await stored(failing, 'meta'), []);
    await failing.close();
    const next = await context.newPage();
    await openFile(next);
    assert.ok(await stored(next, 'meta', TEMPLE), 'the next start did not install the Temple');
    assert.equal(await next.isHidden('#notice'), true);
  });

  h.test('carried: the install dialog offers both packages; the one not installed goes through the review', async ({ page }) => {
    await openFile(page);
    await page.click('.bar [data-act="install"]');
    const offers = await page.$$eval('#modal [data-act="localBundle"]', (list) => list.map((b) => b.querySelector('small').textContent));
    assert.deepEqual(offers, ['מותקן • פרטים והרשאות', 'התקנה מחבילה כלולה ללא רשת']);
    await page.click('#modal [data-act="localBundle"] >> nth=1');
    await titled(page, 'אישור התקנה');
    assert.ok((await page.textContent('#modal .body')).includes('החבילה תואמת לגרסה בקטלוג. בדיקת SHA-256 עברה בהצלחה.'));
    assert.deepEqual(await stored(page, 'meta'), [TEMPLE], 'stored before the confirm');
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('ההתקנה הושלמה'), null, { polling: 50 });
    const keys = await stored(page, 'meta');
    assert.equal(keys.length, 2);
    const grace = await stored(page, 'meta', keys.find((k) => k !== TEMPLE));
    assert.match(grace.storeId, /^[0-9a-f]{24}$/);
  });
}
