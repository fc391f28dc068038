// The rail and the pins in Chromium.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';

const plugin = (id, extra = {}) => ({
  id, name: `שם ${id}`, description: '', author: '', version: '1.0.0', permissions: [], grants: [], installed: 1000, last: 0, fav: false, ...extra,
});

const usePlugins = (page, list) => page.evaluate((list) => {
  const { page: state, hooks } = window.lumora;
  state.plugins = new Map(list.map((p) => [p.id, p]));
  hooks.drawRail();
  hooks.renderCards();
}, list);

const railItems = (page) => page.$$eval('#rail > button', (list) => list.map((b) =>
  [b.dataset.act, b.className, b.title, b.textContent, b.dataset.id ?? '']));
const pinned = (page) => page.evaluate(() => [...window.lumora.page.pinned]);

export default function suite(h) {
  h.test('rail: items in order with names and titles; the active view only on the home view', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    assert.deepEqual(await railItems(page), [
      ['all', 'rail-all active', 'ספרייה', 'ספרייה', ''],
      ['tools', 'rail-tools', 'כלים ותוספים', 'כלים', ''],
      ['fav', 'rail-fav', 'מועדפים', 'מועדפים', ''],
      ['recent', 'rail-recent', 'אחרונים', 'אחרונים', ''],
      ['help', 'rail-help', 'עזרה', 'עזרה', ''],
      ['settings', 'rail-settings', 'הגדרות', 'הגדרות', ''],
    ]);
    await page.click('#rail .rail-fav');
    assert.equal(await page.textContent('#home h1'), 'מועדפים');
    assert.deepEqual((await railItems(page)).filter(([, cls]) => cls.includes('active')).map(([act]) => act), ['fav']);
    await page.evaluate(() => { window.lumora.page.shopReady = true; window.lumora.hooks.drawRail(); });
    assert.deepEqual((await railItems(page)).map(([act]) => act).slice(0, 3), ['all', 'shop', 'tools'], 'the store only while connected');
  });

  h.test('pins: from a card, in pin order on the rail, stored', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const list = [plugin('org.a'), plugin('org.b'), plugin('org.c')];
    await page.evaluate((list) => window.lumora.store.write(...list.map((p) => ['meta', p.id, p])), list);
    await usePlugins(page, list);
    for (const [n, id] of [[1, 'org.c'], [2, 'org.a']]) {
      await page.click(`[data-id="${id}"] [data-act=pin]`);
      await page.waitForFunction((n) => document.querySelectorAll('#rail .railpin').length === n, n);
    }
    assert.deepEqual((await railItems(page)).filter(([act]) => act === 'launch'),
      [['launch', 'railpin', 'שם org.c', 'שם org.c', 'org.c'], ['launch', 'railpin', 'שם org.a', 'שם org.a', 'org.a']]);
    const button = await page.$eval('[data-id="org.c"] [data-act=pin]', (b) => [b.getAttribute('aria-label'), b.getAttribute('aria-pressed'), b.classList.contains('pinned')]);
    assert.deepEqual(button, ['ביטול הצמדה של שם org.c', 'true', true]);
    assert.deepEqual(await page.evaluate(() => window.lumora.store.read('prefs', 'pinned')), ['org.c', 'org.a']);

  });

  h.test('a pin that cannot be stored is put back in its place and the failure is shown', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await usePlugins(page, [plugin('org.a'), plugin('org.b'), plugin('org.c')]);
    for (const [n, id] of [[1, 'org.a'], [2, 'org.b'], [3, 'org.c']]) {
      await page.click(`[data-id="${id}"] [data-act=pin]`);
      await page.waitForFunction((n) => document.querySelectorAll('#rail .railpin').length === n, n);
    }
    await page.evaluate(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (value, key) {
        if (key === 'pinned') throw new DOMException('full', 'QuotaExceededError');
        return put.call(this, value, key);
      };
    });
    await page.click('[data-id="org.b"] [data-act=pin]');
    await page.waitForFunction(() => document.querySelector('#modal').open);
    assert.equal(await page.textContent('#modal .body'), 'המקום הפנוי בדפדפן אינו מספיק. יש לפנות מקום לפני ההתקנה.');
    assert.deepEqual(await pinned(page), ['org.a', 'org.b', 'org.c']);
    await page.click('#modal footer [data-act=dismiss]');
    await page.evaluate(() => window.lumora.actions.handleAction('pin', 'unknown'));
    assert.deepEqual(await pinned(page), ['org.a', 'org.b', 'org.c'], 'unknown ids are ignored');
  });
}
