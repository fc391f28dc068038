// Desks in Chromium: saving the open tabs with their pairs and shares, reopening
// them beside other tabs, the name rules and removal.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act } from '../../support/plugins.mjs';
import { installPads } from '../../support/pads.mjs';

const live = (page) => page.evaluate(() => {
  const { page: s } = window.lumora;
  return { current: s.current, side: s.sideId, ratio: s.ratio, open: [...s.sessions.keys()].sort(), pairs: s.pairs.map((p) => ({ ...p })) };
});
const tabIds = (page) => page.$$eval('#tabs .tab[data-id]', (list) => list.map((t) => t.dataset.id));


async function saveAs(page, name) {
  await act(page, 'desks');
  await page.fill('#deskTitle', name);
  await page.press('#deskTitle', 'Enter');
}

export default function suite(h) {
  h.test('a desk of two tabs side by side at 70% comes back after closing everything and after a reload', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [a, b, c] = await installPads(page, ['פנקס 0', 'פנקס 1', 'פנקס 2']);
    await act(page, 'launch', a);
    await page.waitForFunction((a) => window.lumora.page.current === a, a);
    await act(page, 'split');
    await page.click(`#pickList [data-id="${b}"] [data-act=pick]`);
    await page.waitForFunction(() => window.lumora.page.sideId);
    await page.focus('#splitGrip');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    assert.deepEqual((await live(page)).pairs, [{ a: b, b: a, size: 70 }]);

    await act(page, 'desks');
    assert.equal(await page.textContent('#modal .deskSave small'), 'פנקס 1 לצד פנקס 0');
    await page.fill('#deskTitle', '   ');
    await page.press('#deskTitle', 'Enter');
    assert.equal(await page.textContent('#deskMsg'), 'יש להזין שם לשולחן.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'deskTitle');
    await page.fill('#deskTitle', 'ערב  עיון');
    await page.click('#modal [data-act=saveDesk]');
    await page.waitForFunction(() => !document.querySelector('#modal').open);
    assert.equal(await page.textContent('#toast'), 'שולחן העבודה ״ערב  עיון״ נשמר');
    await saveAs(page, 'ערב  עיון');
    assert.equal(await page.textContent('#deskMsg'), 'שם זה כבר שמור. יש לבחור שם אחר.');
    await page.fill('#deskTitle', 'ערב עיון');
    await page.press('#deskTitle', 'Enter');
    await page.waitForFunction(() => window.lumora.page.desks.length === 2);
    assert.deepEqual(await page.evaluate(() => window.lumora.store.read('prefs', 'desks').then((list) => list.map((d) => d.name))), ['ערב עיון', 'ערב  עיון'], 'newest first, stored');

    for (const id of [a, b]) await act(page, 'stop', id);
    await page.waitForFunction(() => window.lumora.page.sessions.size === 0);
    await act(page, 'desks');
    await page.click('#modal .deskRow[data-id="1"] [data-act=openDesk]');
    await page.waitForFunction(() => window.lumora.page.sideId && !window.lumora.page.busy);
    assert.deepEqual(await live(page), { current: b, side: a, ratio: 70, open: [a, b], pairs: [{ a: b, b: a, size: 70 }] });

    await page.reload();
    await ready(page);
    await act(page, 'launch', c);
    await page.waitForFunction((c) => window.lumora.page.current === c, c);
    await act(page, 'desks');
    await page.click('#modal .deskRow[data-id="0"] [data-act=openDesk]');
    await page.waitForFunction(() => window.lumora.page.sideId && !window.lumora.page.busy);
    assert.deepEqual(await live(page), { current: b, side: a, ratio: 70, open: [a, b, c], pairs: [{ a: b, b: a, size: 70 }] });
    assert.deepEqual(await tabIds(page), [b, a, c], 'the desk\'s tabs first, the other open tab after them');
  });

  h.test('opening a desk takes a paired tab from its old pair; clicks wait meanwhile; a desk of a removed plugin is disabled', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [a, b, c] = await installPads(page, ['פנקס 0', 'פנקס 1', 'פנקס 2']);
    await page.evaluate(([a, b]) => window.lumora.store.write(['prefs', 'desks', [
      { name: 'שניים', ids: [a, b], groups: [{ a, b, size: 40 }], active: b },
      { name: 'חסר', ids: [a, 'org.example.gone'], groups: [], active: a },
    ]]), [a, b]);
    await page.reload();
    await ready(page);
    await act(page, 'launch', c);
    await page.waitForFunction((c) => window.lumora.page.current === c, c);
    await act(page, 'split');
    await page.click(`#pickList [data-id="${a}"] [data-act=pick]`);
    await page.waitForFunction(() => window.lumora.page.sideId);
    assert.deepEqual((await live(page)).pairs, [{ a, b: c, size: 50 }]);

    await act(page, 'desks');
    const rows = await page.$$eval('#modal .deskRow', (list) => list.map((r) => [r.querySelector('small').textContent, r.querySelector('.deskOpen').disabled]));
    assert.deepEqual(rows, [['פנקס 0 לצד פנקס 1', false], ['פנקס 0  •  תוסף חסר · נדרשת התקנה או הפעלה של תוסף', true]]);
    const busy = await page.evaluate(() => {
      document.querySelector('#modal .deskRow[data-id="0"] [data-act=openDesk]').click();
      const during = window.lumora.page.busy;
      document.querySelector('#mode').click();
      return during;
    });
    assert.equal(busy, true, 'busy while the desk opens');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false, 'clicks ignored meanwhile');
    await page.waitForFunction(() => !window.lumora.page.busy);
    assert.deepEqual(await live(page), { current: a, side: b, ratio: 40, open: [a, b, c], pairs: [{ a, b, size: 40 }] }, 'the desk\'s pair replaces the old one');

    await act(page, 'desks');
    await page.click('#modal .deskRow[data-id="1"] [data-act=dropDesk]');
    await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'הסרת שולחן עבודה');
    assert.equal(await page.textContent('#modal .body p'), 'להסיר את הסידור השמור ״חסר״? התוספים והנתונים שלהם יישארו במקומם.');
    await page.click('#ok');
    await page.waitForFunction(() => document.querySelector('#dlg-title')?.textContent === 'שולחנות עבודה');
    assert.equal(await page.locator('#modal .deskRow').count(), 1);
    assert.deepEqual(await page.evaluate(() => window.lumora.store.read('prefs', 'desks').then((list) => list.map((d) => d.name))), ['שניים']);
  });
}
