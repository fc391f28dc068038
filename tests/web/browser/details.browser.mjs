// The details dialog, removal, the permissions overview, settings, help and
// the keyboard shortcuts, in Chromium.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act } from '../../support/plugins.mjs';
import { installPads } from '../../support/pads.mjs';

const NETWORK_PAD = (m) => ({ ...m, permissions: [...m.permissions, 'network.access', 'library.search'], urls: ['https://api.example.org'], author: '' });

async function start(page, url, names = ['אלף', 'בית'], edit) {
  await page.goto(url);
  await ready(page);
  return installPads(page, names, edit);
}

const stored = (page, store, id) => page.evaluate(([store, id]) => window.lumora.store.read(store, id), [store, id]);
const booted = async (page, name) => {
  const element = await page.waitForSelector(`#frames iframe[title="${name}"]`, { state: 'attached' });
  const frame = await element.contentFrame();
  await frame.waitForFunction(() => window.Kerenta?._booted === true);
  return frame;
};

export default function suite(h) {
  h.test('details: facts in order; saving without a change keeps the session; a new grant closes it and is stored', async ({ page }) => {
    const [a] = await start(page, h.probeUrl, ['אלף'], NETWORK_PAD);
    await act(page, 'launch', a);
    await booted(page, 'אלף');
    await act(page, 'detail', a);
    assert.equal(await page.textContent('#dlg-title'), 'פרטי התוסף');
    assert.match(await page.textContent('#modal .detailHead small'), /^מחבר לא צוין • 2\.1\.0 • \d+ KB$/);
    assert.equal(await page.textContent('#modal pre.code'), a);
    assert.equal(await page.isChecked('#enable'), true);
    assert.equal(await page.textContent('#modal .body > .tip:last-child'), 'שמירת שינויים תסגור את התוסף הפעיל.');
    const foot = await page.$$eval('#modal footer button', (list) => list.map((b) => b.dataset.act || b.id));
    assert.deepEqual(foot, ['remove', 'dismiss', 'ok']);
    await page.click('#ok');
    assert.equal(await page.locator('#frames iframe').count(), 1, 'nothing changed: still open');

    await act(page, 'detail', a);
    await page.check('#modal input[data-perm="network.access"]');
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#toast').textContent === 'ההרשאות נשמרו');
    assert.equal(await page.locator('#frames iframe').count(), 0, 'the session closed first');
    assert.ok((await stored(page, 'meta', a)).grants.includes('network.access'));
    await act(page, 'detail', a);
    assert.equal(await page.isChecked('#modal input[data-perm="network.access"]'), true, 'shown again');
  });

  h.test('details: turning a dirty plugin off asks; refusing keeps everything as it was', async ({ page }) => {
    const [a] = await start(page, h.probeUrl, ['אלף']);
    await act(page, 'launch', a);
    const frame = await booted(page, 'אלף');
    await frame.fill('#pad', 'טיוטה');
    await page.waitForFunction(() => document.querySelector('#tabs .tab.active').textContent.startsWith('• '));
    await act(page, 'detail', a);
    await page.uncheck('#enable');
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'סגירת אלף');
    await page.click('#modal footer [data-act=dismiss]');
    assert.equal(await page.locator('#frames iframe').count(), 1);
    assert.equal((await stored(page, 'meta', a)).disabled, false);
    assert.equal(await page.evaluate((id) => window.lumora.page.plugins.get(id).disabled, a), false);
  });

  h.test('removal: asks, then record, files, data and pin go in one write; the overview summarises grants', async ({ page }) => {
    const [a, b] = await start(page, h.probeUrl, ['אלף', 'בית'], NETWORK_PAD);
    await page.evaluate((a) => window.lumora.store.write(['state', a, { kv: new Map([['k', 'v']]), fs: new Map(), local: new Map() }]), a);
    await page.click(`#cards [data-id="${a}"] [data-act=pin]`);
    await page.waitForSelector('#rail .railpin');

    await act(page, 'perm');
    const rows = await page.$$eval('#modal .permRow', (list) => list.map((r) => [r.dataset.id, r.querySelector('small').textContent]));
    assert.deepEqual(rows.filter(([id]) => id.startsWith('org.example')), [[a, '0 הרשאות נוספות פעילות'], [b, '0 הרשאות נוספות פעילות']]);
    assert.ok(rows.some(([id, text]) => id.startsWith('lumora.builtin.') && text === 'הרשאות בסיס בלבד'), 'a built-in asks for nothing more');
    await page.click(`#modal .permRow[data-id="${a}"]`);
    await page.click('#modal [data-act=remove]');
    assert.equal(await page.textContent('#dlg-title'), 'הסרת אלף');
    assert.equal(await page.textContent('#modal .body p'), 'הפעולה תמחק את התוסף ואת כל הנתונים שלו מלומורה בדפדפן הזה. היא לא תשנה את קובצי קרנטה. מומלץ לגבות לפני ההסרה.');
    assert.equal(await page.textContent('#ok'), 'הסרה ומחיקת נתונים');
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#toast').textContent === 'התוסף הוסר מלומורה');
    assert.deepEqual([await stored(page, 'meta', a), await stored(page, 'bundles', a), await stored(page, 'state', a)], [undefined, undefined, undefined]);
    assert.deepEqual(await page.evaluate(() => window.lumora.store.read('prefs', 'pinned')), []);
    assert.equal(await page.locator('#rail .railpin').count(), 0);
    assert.equal(await page.locator(`#cards [data-id="${a}"]`).count(), 0);
  });

  h.test('settings switch the theme and the layout; help opens its first section', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await act(page, 'settings');
    assert.equal(await page.textContent('#dlg-title'), 'הגדרות');
    assert.equal(await page.locator('#modal footer').count(), 0);
    await page.check('#night');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
    await page.check('#asList');
    assert.equal(await page.evaluate(() => document.querySelector('#cards').classList.contains('list')), true);
    await page.waitForFunction(() => window.lumora.store.read('prefs', 'ui').then((ui) => ui?.dark && ui?.list));
    await page.click('#modal [data-act=help]');
    assert.equal(await page.textContent('#dlg-title'), 'עזרה ומידע');
    const parts = await page.$$eval('#modal details.helpPart', (list) => list.map((d) => [d.querySelector('summary').textContent, d.open]));
    assert.deepEqual(parts, [['איך מתחילים?', true], ['איך עובדים עם שני כלים יחד?', false], ['איך מתקינים מהחנות?', false],
      ['אילו תוספים יפעלו?', false], ['מה נשמר ואיפה?', false], ['הרשאות ובטיחות', false]]);
    assert.deepEqual(await page.$eval('#modal a', (a) => [a.target, a.rel, a.referrerPolicy]), ['_blank', 'noopener noreferrer', 'no-referrer']);
  });

  h.test('shortcuts: Ctrl+K by the physical key, also on a Hebrew layout; "/" focuses the search; nothing over a dialog', async ({ page }) => {
    const [a] = await start(page, h.probeUrl, ['אלף']);
    await page.fill('#q', 'אלף');
    await page.focus('#mode');
    await page.keyboard.press('Control+KeyK');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart, document.activeElement.selectionEnd]), ['q', 0, 3], 'its text selected');
    await page.keyboard.type('/');
    assert.equal(await page.inputValue('#q'), '/', 'in the search field "/" types a slash');
    await page.fill('#q', '');
    await page.focus('#mode');
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');

    await act(page, 'launch', a);
    await booted(page, 'אלף');
    await page.focus('#mode');
    // A Hebrew layout: the K key gives "ל".
    const cdp = await page.context().newCDPSession(page);
    for (const type of ['keyDown', 'keyUp']) {
      await cdp.send('Input.dispatchKeyEvent', { type, key: 'ל', code: 'KeyK', windowsVirtualKeyCode: 75, modifiers: 2 });
    }
    await page.waitForFunction(() => document.querySelector('#modal').open);
    assert.equal(await page.textContent('#dlg-title'), 'כלים ותוספים');
    await page.keyboard.press('Escape');
    await act(page, 'detail', a);
    await page.keyboard.press('Control+KeyK');
    assert.equal(await page.textContent('#dlg-title'), 'פרטי התוסף', 'nothing while a dialog is open');
  });
}
