// The home view in Chromium: cards, filters, search, orders, layouts, favourites,
// empty states, and the start-up that never leaves a dead page.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';

const TEMPLE = 'org.templemodel.temple3d';

const builtins = [['calendar', 'לוח עברי', 'calendar'], ['gematria', 'גימטריה', 'aleph'], ['notes', 'פנקס', 'note'], ['zmanim', 'זמנים', 'clock'], ['reader', 'קורא', 'book']]
  .map(([slug, name, ic], color) => ({ id: `lumora.builtin.${slug}`, name, ic, color, builtin: true, installed: 0, last: 0, fav: false, description: `תיאור ${name}` }));

const plugin = (id, extra = {}) => ({
  id, name: id, description: '', author: '', version: '1.0.0', permissions: [], grants: [], installed: 1000, last: 0, fav: false, ...extra,
});

/** Replaces the plugin table and redraws. */
const usePlugins = (page, list) => page.evaluate((list) => {
  const { page: state, hooks } = window.lumora;
  state.plugins = new Map(list.map((p) => [p.id, p]));
  hooks.renderCards();
}, list);

const cardIds = (page) => page.$$eval('#cards .card', (cards) => cards.map((c) => c.dataset.id));
const filterRow = (page) => page.$$eval('#filters button', (list) => list.map((b) => [b.dataset.filter, b.textContent, b.getAttribute('aria-pressed')]));
const emptyText = (page) => page.$eval('#cards .empty', (box) => [box.querySelector('h3').textContent, box.querySelector('p').textContent]);

const storedMeta = (page, id) => page.evaluate((id) => window.lumora.store.read('meta', id), id);
const storedPrefs = (page) => page.evaluate(() => window.lumora.store.read('prefs', 'ui'));

async function openHome(h, page) {
  await page.goto(h.probeUrl);
  await ready(page);
}

export default function suite(h) {
  h.test('cards: markup, labels, fallbacks and warnings; plugin texts stay text', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, [
      ...builtins,
      plugin(TEMPLE, { name: 'מקדש', description: 'ignored' }),
      plugin('org.x.bg', { name: 'רקע', headless: true }),
      plugin('org.x.off', { name: 'כבוי', disabled: true }),
      plugin('org.x.partial', { name: 'חלקי', permissions: ['library.search'] }),
      plugin('org.x.evil', { name: '<img src=x onerror="window.owned=1">', description: '<b>bold</b>', fav: true }),
    ]);
    const cards = await page.$$eval('#cards .card', (list) => list.map((c) => ({
      id: c.dataset.id, classes: c.className, title: c.querySelector('h3').textContent, text: c.querySelector('p').textContent,
      foot: [...c.querySelector('.foot').children].map((el) => [el.dataset.act || el.className, el.getAttribute('aria-label') || el.textContent]),
      star: [c.querySelector('[data-act=star]').getAttribute('aria-pressed'), c.querySelector('[data-act=star]').classList.contains('starred')],
    })));
    const byId = Object.fromEntries(cards.map((c) => [c.id, c]));
    assert.equal(byId[TEMPLE].text, 'סיור תלת־ממדי בבית המקדש, בחצרות ובהיכל.');
    assert.equal(byId['org.x.bg'].text, 'פרטים על התוסף זמינים בחלון ההרשאות.');
    assert.equal(byId['org.x.evil'].text, '<b>bold</b>');
    assert.equal(byId['org.x.evil'].title, '<img src=x onerror="window.owned=1">');
    assert.equal(await page.evaluate(() => window.owned), undefined);
    assert.equal(byId['lumora.builtin.calendar'].classes, 'card toolCard');
    const rows = [
      // [id, the foot in order: action or class, label]
      [TEMPLE, [['launch', 'פתיחה מקדש'], ['grow', ''], ['star', 'הוספה למועדפים'], ['pin', 'הצמדה לסרגל של מקדש'], ['detail', 'ניהול מקדש']]],
      ['org.x.bg', [['detail', 'פרטים רקע'], ['warning', 'תוסף רקע בלבד'], ['grow', ''], ['star', 'הוספה למועדפים'], ['pin', 'הצמדה לסרגל של רקע'], ['detail', 'ניהול רקע']]],
      ['org.x.off', [['detail', 'פרטים כבוי'], ['warning', 'מושבת'], ['grow', ''], ['star', 'הוספה למועדפים'], ['pin', 'הצמדה לסרגל של כבוי'], ['detail', 'ניהול כבוי']]],
      ['org.x.partial', [['launch', 'פתיחה חלקי'], ['warning', 'תאימות חלקית'], ['grow', ''], ['star', 'הוספה למועדפים'], ['pin', 'הצמדה לסרגל של חלקי'], ['detail', 'ניהול חלקי']]],
    ];
    for (const [id, foot] of rows) assert.deepEqual(byId[id].foot, foot, id);
    assert.deepEqual(byId['org.x.evil'].star, ['true', true]);
    assert.deepEqual(byId['org.x.evil'].foot[2], ['star', 'הסרה מהמועדפים']);
    assert.deepEqual(byId[TEMPLE].star, ['false', false]);
  });

  h.test('filters, counts and empty states; counts stay while typing in favourites', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, builtins);
    assert.deepEqual(await filterRow(page), [['all', 'הכול5', 'true'], ['added', 'מותקנים0', 'false'], ['builtin', 'מובנים5', 'false']]);
    await page.click('[data-filter=added]');
    assert.deepEqual(await emptyText(page), ['אין תוספים להצגה', 'תוספים שייפתחו יופיעו כאן.']);
    assert.equal(await page.getAttribute('[data-filter=added]', 'aria-pressed'), 'true');

    await usePlugins(page, [...builtins, plugin('org.a', { fav: true }), { ...builtins[0], id: 'lumora.builtin.x', fav: true }]);
    await page.evaluate(() => window.lumora.actions.handleAction('fav', ''));
    assert.equal(await page.textContent('#home h1'), 'מועדפים');
    assert.deepEqual(await filterRow(page), [['all', 'הכול2', 'true'], ['added', 'מותקנים1', 'false'], ['builtin', 'מובנים1', 'false']], 'the fav view resets the filter');
    await page.fill('#q', 'zzz');
    assert.deepEqual(await filterRow(page), [['all', 'הכול2', 'true'], ['added', 'מותקנים1', 'false'], ['builtin', 'מובנים1', 'false']]);
    assert.deepEqual(await emptyText(page), ['לא נמצאו תוצאות', 'אפשר לנסות שם או תיאור אחר.'], 'the query case comes first');
    await page.click('#cards .empty [data-act=home]');
    assert.equal(await page.inputValue('#q'), '', 'goHome empties the search');
    assert.equal(await page.textContent('#home h1'), 'ספריית התוספים');

    await usePlugins(page, builtins);
    await page.evaluate(() => window.lumora.actions.handleAction('fav', ''));
    assert.deepEqual(await emptyText(page), ['עדיין אין כאן מועדפים', 'לחיצה על הכוכב בכרטיס התוסף תוסיף אותו לכאן.']);
    await page.evaluate(() => window.lumora.actions.handleAction('recent', ''));
    assert.equal(await page.textContent('#home h1'), 'נפתחו לאחרונה');
    assert.equal(await page.isDisabled('#sort'), true, 'no sorting in the recent view');
  });

  h.test('search matches across fields and Enter opens the first card', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, [...builtins, plugin('org.x.psalms', { name: 'תהילים', description: 'פרק ליום', installed: 5 })]);
    await page.fill('#q', 'תהילים פרק');
    assert.deepEqual(await cardIds(page), ['org.x.psalms']);
    await page.evaluate(() => {
      window.opened = [];
      // Only the click is wanted here: stopped before the page launches the plugin, which has no files.
      document.addEventListener('click', (event) => {
        window.opened.push(event.target.closest('.card')?.dataset.id);
        event.stopPropagation();
      }, { capture: true });
    });
    await page.press('#q', 'Enter');
    assert.deepEqual(await page.evaluate(() => window.opened), ['org.x.psalms']);
    await page.fill('#q', 'ZMANIM');
    assert.deepEqual(await cardIds(page), ['lumora.builtin.zmanim'], 'lower-cased id');
  });

  h.test('orders and layouts are saved; the filter is not', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, [...builtins.slice(0, 2), plugin('org.b', { name: 'בית', installed: 10 }), plugin('org.a', { name: 'אבן', installed: 5 })]);
    assert.deepEqual(await cardIds(page), ['org.b', 'org.a', 'lumora.builtin.calendar', 'lumora.builtin.gematria']);
    await page.click('#sort');
    assert.equal(await page.textContent('#dlg-title'), 'סדר התוספים');
    const options = await page.$$eval('#modal [data-sort]', (list) => list.map((b) => [b.dataset.sort, b.textContent, Boolean(b.querySelector('svg'))]));
    assert.deepEqual(options, [['default', 'התקנות חדשות תחילה', true], ['name', 'לפי שם התוסף', false], ['recent', 'לפי פתיחה אחרונה', false]]);
    await page.click('#modal [data-sort=name]');
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false);
    assert.deepEqual((await cardIds(page)).slice(0, 2), ['org.a', 'org.b']);
    await page.click('[data-filter=builtin]');
    await page.click('.layoutToggle [data-act=list]');
    const toggle = () => page.$$eval('.layoutToggle button', (list) => list.map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(await toggle(), ['false', 'true']);
    await page.waitForFunction(() => window.lumora.store.read('prefs', 'ui').then((ui) => ui?.list === true));
    assert.deepEqual(await storedPrefs(page), { dark: false, sort: 'name', list: true, author: false });
    await page.reload();
    await ready(page);
    assert.deepEqual([await page.evaluate(() => [window.lumora.page.sort, window.lumora.page.list, window.lumora.page.filter]), await toggle()],
      [['name', true, 'all'], ['false', 'true']]);
    assert.equal(await page.evaluate(() => document.querySelector('#cards').classList.contains('list')), true);
  });

  h.test('a star is written with the whole record and shows at once in favourites; a failed write keeps the flag', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, [...builtins, plugin('org.a', { name: 'א' })]);
    await page.evaluate(() => window.lumora.actions.handleAction('fav', ''));
    await page.evaluate(() => window.lumora.actions.handleAction('all', ''));
    await page.click('[data-id="org.a"] [data-act=star]');
    await page.waitForFunction(() => window.lumora.store.read('meta', 'org.a').then(Boolean));
    assert.deepEqual(await storedMeta(page, 'org.a'), plugin('org.a', { name: 'א', fav: true }));
    await page.evaluate(() => window.lumora.actions.handleAction('fav', ''));
    assert.deepEqual(await cardIds(page), ['org.a']);
    await page.click('[data-id="org.a"] [data-act=star]');
    await page.waitForFunction(() => !document.querySelector('#cards .card'));
    assert.deepEqual(await emptyText(page), ['עדיין אין כאן מועדפים', 'לחיצה על הכוכב בכרטיס התוסף תוסיף אותו לכאן.']);

    // A value the database cannot store makes the write fail.
    await page.evaluate(() => { window.lumora.page.plugins.get('org.a').bad = () => 1; });
    await page.evaluate(() => window.lumora.actions.handleAction('all', ''));
    await page.click('[data-id="org.a"] [data-act=star]');
    await page.waitForFunction(() => document.querySelector('#modal').open);
    assert.equal(await page.textContent('#dlg-title'), 'לא ניתן להשלים את הפעולה');
    assert.equal(await page.evaluate(() => window.lumora.page.plugins.get('org.a').fav), true, 'not turned back');
    assert.equal(await page.getAttribute('[data-id="org.a"] [data-act=star]', 'aria-pressed'), 'true');
  });

  h.test('columns: three, two and one; list mode drops descriptions and art on a phone', async ({ page }) => {
    await openHome(h, page);
    await usePlugins(page, [...builtins, plugin('org.a', { description: 'תיאור' })]);
    const columns = () => page.$eval('#cards', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    for (const [width, want] of [[1280, 3], [1020, 2], [636, 2], [635, 1]]) {
      await page.setViewportSize({ width, height: 800 });
      assert.equal(await columns(), want, `${width} px`);
    }
    await page.click('.layoutToggle [data-act=list]');
    const shown = () => page.$eval('[data-id="org.a"]', (c) => [c.querySelector('p'), c.querySelector('.volume')].map((el) => getComputedStyle(el).display !== 'none'));
    assert.deepEqual(await shown(), [false, false]);
    await page.setViewportSize({ width: 900, height: 800 });
    assert.deepEqual(await shown(), [true, true]);
  });

  h.test('search text in the text colour and a readable placeholder, in both themes', async ({ page }) => {
    await openHome(h, page);
    const luminance = (rgb) => {
      const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (x, y) => {
      const [hi, lo] = [luminance(x), luminance(y)].sort((a, b) => b - a);
      return (hi + 0.05) / (lo + 0.05);
    };
    for (const dark of [false, true]) {
      if (dark) await page.click('#mode');
      await page.waitForTimeout(300);
      const colours = await page.evaluate(() => {
        const q = document.querySelector('#q');
        const probe = document.createElement('span');
        probe.style.color = 'var(--text)';
        document.body.append(probe);
        const text = getComputedStyle(probe).color;
        probe.remove();
        return { typed: getComputedStyle(q).color, text, placeholder: getComputedStyle(q, '::placeholder').color, field: getComputedStyle(q.closest('.search')).backgroundColor };
      });
      assert.equal(colours.typed, colours.text, `typed text, dark ${dark}`);
      assert.ok(contrast(colours.placeholder, colours.field) >= 4.5, `placeholder contrast, dark ${dark}`);
    }
  });

  h.test('the busy bar is not the toolbar; the empty date is no tab stop; the tab strip is a tab list', async ({ page }) => {
    await openHome(h, page);
    await page.evaluate(() => window.lumora.ui.loading('מייבא'));
    const bar = await page.$eval('#modal progress', (el) => [el.className, getComputedStyle(el).display, getComputedStyle(el).marginBottom]);
    assert.deepEqual(bar, ['meter', 'block', '0px']);
    assert.equal(await page.getAttribute('#tablist', 'role'), 'tablist');
    assert.equal(await page.isVisible('#date'), true, 'drawn at start');
    await page.evaluate(() => document.querySelector('#date').replaceChildren());
    assert.equal(await page.isVisible('#date'), false, 'no focus ring around nothing');
  });

  h.test('a database that never answers: icons, theme and controls are there at once, the notice follows', async ({ page }) => {
    await page.clock.install();
    await page.goto(h.probeUrl);
    // The faked clock also stops the polling of waitForFunction: ask directly.
    assert.equal(await page.evaluate(() => Boolean(document.querySelector('[data-act=desks] svg') && document.querySelector('#mode svg'))), true);
    assert.equal(await page.getAttribute('#mode', 'aria-label'), 'מצב כהה');
    await page.click('#mode');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false, 'clicks wait for the database');
    await page.clock.runFor(6500);
    assert.equal(await page.isVisible('#notice'), true);
    await page.click('#mode');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
  }, { init: () => { IDBFactory.prototype.open = () => ({}); } });
}
