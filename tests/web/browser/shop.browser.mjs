// The shop against the real launcher and the fake store, and straight from
// disk with the store's host mapped to the fake store.
import assert from 'node:assert/strict';
import { reply } from '../../support/fake-store.mjs';
import { ready } from '../../support/browser.mjs';
import { CORS, HASH, catalog, entry as storeEntry, hexId, online, settled, toastText } from '../../support/shop.mjs';

const NAMES = ['תהילים', 'אבות', 'גמטריה', 'זמנים', 'בית'];
// A 1 × 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

/** A store entry named by a few words, downloaded a varying number of times. */
const entry = (n, extra = {}) => storeEntry(n, { name: `${NAMES[n % NAMES.length]} ${n}`, downloadCount: (n * 7) % 40, ...extra });

const cardNames = (page) => page.$$eval('#cards .shopCard h3', (list) => list.map((h) => h.textContent));
const filterCounts = (page) => page.$$eval('#filters [data-market]', (list) =>
  Object.fromEntries(list.map((b) => [b.dataset.market, Number(b.querySelector('.count').textContent)])));
const badge = (page) => page.$eval('#shopState', (b) => ({ text: b.textContent, title: b.title, act: b.dataset.act, disabled: b.disabled }));
/** The store's other entry points: whether the rail offers the shop, and the settings dialog's store line. */
async function storeEntries(page) {
  const rail = await page.$$eval('#rail > button', (list) => list.map((b) => b.dataset.act));
  await page.click('#rail .rail-settings');
  const line = await page.textContent('#modal [data-act="connect"] small');
  await page.click('#modal header [data-act="dismiss"]');
  return { rail: rail.includes('shop'), line };
}

export default function suite(h) {
  const test = (name, fn, options = {}) => h.test(name, fn, { init: online, ...options });
  const served = h.targets.find((t) => t.name === 'served');
  const catalogRequests = () => h.store.log.filter((r) => r.kind === 'catalog').length;

  /** Opens the served page and waits until the badge has settled. */
  async function openServed(page) {
    await page.goto(served.url);
    await settled(page);
  }

  if (served) {
    test('served: the shop lists the catalog with counts, filters, order and paging', async ({ page }) => {
      const entries = Array.from({ length: 40 }, (_, n) => entry(n));
      entries[0] = entry(0, { hasService: true });
      entries[1] = entry(1, { sha256: undefined, isLatestVersion: false });
      entries.push({ ...entry(99), id: hexId(2), name: 'כפול' });
      h.store.on('catalog', catalog(entries));
      await openServed(page);
      assert.deepEqual(await badge(page), { text: 'החנות מחוברת', title: 'פתיחת חנות קרנטה', act: 'shop', disabled: false });
      assert.deepEqual(await storeEntries(page), { rail: true, line: 'החנות מחוברת • פתיחה ורענון' });
      await page.click('#rail .rail-shop');
      await page.waitForSelector('.shopCard');
      assert.equal(await page.getAttribute('#rail .rail-shop', 'aria-current'), 'page', 'the rail does not mark the shop');
      assert.equal(await page.isHidden('#shopState'), true, 'badge shown in the shop view');
      assert.equal(await page.textContent('.hero h1'), 'חנות התוספים');
      assert.equal((await cardNames(page)).length, 36, 'not 36 cards on the first page');
      assert.deepEqual(await filterCounts(page), { all: 40, installed: 0, supported: 38, update: 0 });
      assert.equal(await page.textContent(`[data-id="${hexId(0)}"] .kind`), 'שירות חיצוני');
      assert.equal(await page.textContent(`[data-id="${hexId(1)}"] .kind`), 'הורדה חיצונית');
      assert.equal(await page.textContent(`[data-id="${hexId(1)}"] .foot [data-act]`), 'מידע');
      assert.equal(await page.textContent(`[data-id="${hexId(3)}"] .foot [data-act]`), 'התקנה');
      assert.equal(await page.textContent(`[data-id="${hexId(2)}"] h3`), `${NAMES[2]} 2`, 'a later duplicate replaced the first');

      await page.click('text=תוספים נוספים');
      assert.equal((await cardNames(page)).length, 40, 'more did not show the rest');
      assert.equal(await page.isVisible('text=תוספים נוספים'), false);
      await page.click('[data-market="supported"]');
      assert.equal((await cardNames(page)).length, 36, 'a filter kept the grown limit');
      assert.equal(await page.getAttribute('[data-market="supported"]', 'aria-pressed'), 'true');

      await page.click('[data-market="all"]');
      await page.click('#sort');
      assert.equal(await page.textContent('#dlg-title'), 'סדר החנות');
      await page.click('[data-shop-sort="popular"]');
      const counts = entries.slice(0, 40).map((e) => e.downloadCount);
      const top = entries.slice(0, 40).filter((e) => e.downloadCount === Math.max(...counts)).map((e) => e.name);
      assert.deepEqual((await cardNames(page)).slice(0, top.length), top, 'popular order not by downloads, stable');
      await page.click('#sort');
      await page.click('[data-shop-sort="name"]');
      const byName = entries.slice(0, 40).map((e) => e.name).sort(new Intl.Collator('he').compare);
      assert.deepEqual(await cardNames(page), byName.slice(0, 36), 'name order not by Hebrew collation');

      await page.fill('#q', 'תהילים 1');
      await page.click('[data-market="all"]');
      assert.deepEqual(await cardNames(page), ['תהילים 10', 'תהילים 15'], 'search not over the joined fields');
      await page.fill('#q', 'זמנים 3 מחבר');
      await page.click('[data-market="all"]');
      assert.deepEqual(await cardNames(page), ['זמנים 3'], 'fields not joined with spaces');
      await page.fill('#q', 'אין כזה');
      await page.click('[data-market="update"]');
      assert.equal(await page.textContent('#cards .empty h3'), 'לא נמצאו תוצאות');
      await page.fill('#q', '');
      await page.click('[data-market="update"]');
      assert.equal(await page.textContent('#cards .empty h3'), 'לא נמצאו עדכונים');
    });

    test('served: the details dialog of a store row', async ({ page }) => {
      h.store.on('catalog', catalog([
        entry(5, { description: 'תיאור ארוך', tags: ['א', 'ב'], ratingAvg: 4.25, ratingCount: 8, pluginFileSize: 2048, requiresNetwork: true }),
        entry(6, { hasService: true }),
      ]));
      await openServed(page);
      await page.click('#shopState');
      await page.click(`[data-id="${hexId(5)}"] h3`);
      assert.equal(await page.textContent('#dlg-title'), `${NAMES[0]} 5`);
      const text = await page.textContent('#modal .body');
      for (const part of ['גרסה 1.0.0 • 2 KB • 35 הורדות', 'תיאור ארוך', 'א • ב', 'דירוג 4.3 מתוך 5 לפי 8 מדרגים',
        'התוסף מבקש גישה לרשת. לפני ההתקנה יוצגו ההרשאות מתוך החבילה.', 'אימות הקובץ • SHA-256', HASH]) {
        assert.ok(text.includes(part), `missing: ${part}`);
      }
      const links = await page.$$eval('#modal .links a', (list) => list.map((a) => [a.textContent, a.target, a.rel, a.referrerPolicy]));
      assert.deepEqual(links.map((l) => l.slice(1)), [['_blank', 'noopener noreferrer', 'no-referrer'], ['_blank', 'noopener noreferrer', 'no-referrer']]);
      assert.equal(await page.textContent('#modal footer [data-act="getShop"]'), 'הורדה והתקנה');
      await page.click('#modal [data-act="dismiss"] >> nth=-1');
      await page.click(`[data-id="${hexId(6)}"] [data-act="shopDetail"] >> nth=-1`);
      assert.ok((await page.textContent('#modal .body')).includes('תוסף זה מצריך שירות חיצוני. לומורה אינה מתקינה שירותי מערכת.'));
      assert.equal(await page.$('#modal footer [data-act="getShop"]'), null, 'a service row offers an install');
      assert.equal(await page.$$eval('#modal .links a', (list) => list.length), 1, 'a service row links its package');
    });

    test('served: a store that fails says why in the badge, a toast only when asked', async ({ page }) => {
      const unreachable = (req, res) => res.socket.destroy();
      const cases = [
        ['store unreachable (launcher 502)', unreachable, null, 'החיבור לאתר קרנטה נכשל.'],
        ['store busy', reply({ status: 429 }), null, 'החנות עמוסה. אפשר לנסות שוב בעוד דקה.'],
        ['nothing installable', catalog([entry(1, { sha256: '' })]), null, 'לא נמצאו בחנות חבילות הניתנות להתקנה'],
        ['token of an earlier run (403)', catalog([entry(1)]), (route) => {
          const headers = { ...route.request().headers() };
          delete headers['x-lumora-session'];
          return route.continue({ headers });
        }, 'יש לפתוח מחדש את לומורה דרך המפעיל.'],
      ];
      for (const [what, handler, intercept, message] of cases) {
        h.store.on('catalog', handler);
        await page.unroute('**/store/catalog');
        if (intercept) await page.route('**/store/catalog', intercept);
        await openServed(page);
        assert.deepEqual(await badge(page), { text: 'חיבור מחדש', title: message, act: 'connect', disabled: false }, what);
        assert.equal(await toastText(page), '', `${what}: a toast without a forced refresh`);
        assert.deepEqual(await storeEntries(page), { rail: false, line: message }, what);
      }
      await page.click('#shopState');
      await page.waitForFunction(() => !document.querySelector('#toast').hidden);
      assert.equal(await toastText(page), 'יש לפתוח מחדש את לומורה דרך המפעיל. אפשר להמשיך להשתמש בתוספים המותקנים.');
      assert.equal(await page.isVisible('#shopStatus'), false, 'the shop opened without a catalog');

      // While the next catalog is on its way, settings says so; once it is in, connecting opens the shop.
      await page.unroute('**/store/catalog');
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      h.store.on('catalog', async (req, res) => {
        await held;
        catalog([entry(1)])(req, res);
      });
      await page.click('#rail .rail-settings');
      await page.click('#modal [data-act="connect"]');
      await page.waitForFunction(() => document.querySelector('#shopState').disabled, null, { polling: 50 });
      await page.click('#rail .rail-settings');
      assert.equal(await page.textContent('#modal [data-act="connect"] small'), 'מתחבר…');
      await page.click('#modal header [data-act="dismiss"]');
      release();
      await page.waitForSelector('.shopCard');
      assert.equal(await page.isVisible('#rail .rail-shop'), true, 'no shop on the rail once connected');
    });

    test('served: a good catalog is reused for three minutes; a failed ping after it asks for a restart', async ({ page }) => {
      h.store.on('catalog', catalog([entry(1)]));
      await page.clock.install();
      await openServed(page);
      const before = catalogRequests();
      await page.evaluate(() => dispatchEvent(new Event('online')));
      await page.clock.fastForward(170_000);
      await page.evaluate(() => dispatchEvent(new Event('online')));
      assert.equal(catalogRequests(), before, 'a fresh catalog fetched again');
      await page.clock.fastForward(11_000);
      await page.evaluate(() => dispatchEvent(new Event('online')));
      await settled(page);
      assert.equal(catalogRequests(), before + 1, 'a catalog older than three minutes reused');

      await page.route('**/alive', (route) => route.fulfill({ status: 403, body: 'Forbidden' }));
      await page.clock.fastForward(60_000);
      await page.waitForFunction(() => document.querySelector('#shopState').dataset.act === 'connect', null, { polling: 50 });
      assert.deepEqual(await badge(page), { text: 'חיבור מחדש', title: 'יש לפתוח מחדש את Lumora.exe כדי להתחבר.', act: 'connect', disabled: false });
      assert.equal(await toastText(page), 'יש לפתוח מחדש את Lumora.exe כדי להתחבר.');
      assert.deepEqual(await storeEntries(page), { rail: false, line: 'יש לפתוח מחדש את Lumora.exe כדי להתחבר.' });
    });
  }

  if (served) {
    test('served: the badge says connecting, never reconnect, until the first refresh has ended', async ({ page }) => {
      h.store.on('catalog', catalog([entry(1)]));
      // Every label the badge is ever given, in order, however briefly.
      await page.addInitScript(() => {
        window.badgeLabels = [];
        new MutationObserver((records) => {
          for (const record of records) {
            const label = [...record.addedNodes].map((node) => node.textContent).join('');
            if (record.target.id === 'shopState' && label) window.badgeLabels.push(label);
          }
        }).observe(document, { subtree: true, childList: true });
      });
      await openServed(page);
      const labels = await page.evaluate(() => window.badgeLabels.filter((label, i, all) => i === 0 || all[i - 1] !== label));
      assert.deepEqual(labels, ['מתחבר לחנות…', 'החנות מחוברת'], `the badge read ${labels.join(' → ')}`);
    });
  }

  test('file: the page reaches the store itself, without the session header, after a HEAD probe; each icon is fetched once', async ({ page }) => {
    h.store.on('catalog', catalog([entry(1, { image: 'x' }), entry(2, { image: 'x' }), entry(3, { image: 'x' }), entry(4), entry(5, { image: 'x', name: 'איטי' })]));
    h.store.on('package', reply({ headers: CORS }));
    const icons = {
      [hexId(1)]: reply({ type: 'Image/PNG; charset=binary', body: PNG, headers: CORS }),
      [hexId(2)]: reply({ type: 'image/svg+xml', body: '<svg xmlns="http://www.w3.org/2000/svg"/>', headers: CORS }),
      [hexId(3)]: reply({ type: 'image/png', body: Buffer.concat([PNG, Buffer.alloc(2 * 1024 * 1024)]), declare: false, headers: CORS }),
      // Never ends: only the page can stop it.
      [hexId(5)]: (req, res) => {
        res.writeHead(200, { 'Content-Type': 'image/png', ...CORS });
        res.write(PNG.subarray(0, 8));
        res.on('close', () => { slowStopped = true; });
      },
    };
    let slowStopped = false;
    h.store.on('icon', (req, res, url) => icons[url.pathname.split('/')[3]](req, res));
    const start = h.store.log.length;
    await page.goto(h.probeUrl);
    await ready(page);
    await page.waitForFunction(() => window.lumora.page.shopReady);
    const seen = h.store.log.slice(start);
    assert.deepEqual(seen.map((r) => [r.kind, r.method]), [['catalog', 'GET'], ['package', 'HEAD']]);
    assert.ok(seen.every((r) => !('x-lumora-session' in r.headers) && !('cookie' in r.headers) && !('referer' in r.headers)));
    assert.equal(seen[0].url, '/api/plugins?appVersion=0.9.99');
    assert.equal(seen[1].url, `/api/plugins/${hexId(1)}/download?version=1.0.0`);
    assert.equal(await page.isHidden('#shopState'), true, 'a badge without the launcher');

    await page.evaluate(() => window.lumora.actions.handleAction('shop', ''));
    await page.waitForSelector(`[data-id="${hexId(1)}"] .tile img[src^="data:image/png;base64,"]`);
    await page.waitForFunction(() => window.lumora.page.shopBusy === false);
    await page.waitForTimeout(300);
    const tiles = () => page.$$eval('.shopCard .tile', (list) => list.map((t) => t.firstElementChild.tagName.toLowerCase()));
    const iconRequests = () => h.store.log.slice(start).filter((r) => r.kind === 'icon').length;
    assert.deepEqual(await tiles(), ['img', 'svg', 'svg', 'svg', 'svg'], 'an SVG or oversized icon replaced the tile, or one without image was fetched');
    assert.equal(iconRequests(), 4);

    // Redraws by typing and by filters reuse what came and what is coming.
    await page.fill('#q', '');
    for (const letter of 'מחב') await page.type('#q', letter);
    await page.click('[data-market="supported"]');
    await page.click('[data-market="all"]');
    await page.waitForTimeout(300);
    assert.deepEqual(await tiles(), ['img', 'svg', 'svg', 'svg', 'svg'], 'a redraw lost a fetched icon');
    assert.equal(iconRequests(), 4, 'a redraw fetched icons again');
    assert.equal(slowStopped, false, 'a fetch was stopped while its card stayed');
    // The slow icon's card leaves: its fetch is stopped.
    await page.fill('#q', 'אבות');
    for (let i = 0; i < 100 && !slowStopped; i++) await page.waitForTimeout(50);
    assert.equal(slowStopped, true, 'the fetch of a card no longer drawn went on');

    h.store.on('package', reply({ status: 404, headers: CORS }));
    await page.evaluate(() => window.lumora.actions.handleAction('refreshShop', ''));
    await page.waitForFunction(() => !document.querySelector('#toast').hidden);
    assert.equal(await toastText(page), 'אין גישה ישירה להורדת התוסף אפשר להמשיך להשתמש בתוספים המותקנים.');
  }, { context: { ignoreHTTPSErrors: true } });

  h.test('file: offline, the page asks the store nothing', async ({ page, context }) => {
    await context.setOffline(true);
    const start = h.store.log.length;
    await page.goto(h.fileUrl);
    await ready(page);
    await page.waitForTimeout(300);
    assert.deepEqual(h.store.log.slice(start), []);
    assert.equal(await page.isHidden('#shopState'), true);
  }, { context: { ignoreHTTPSErrors: true } });
}
