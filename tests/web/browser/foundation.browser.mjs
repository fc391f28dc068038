// The page document, start-up, store and interaction primitives in Chromium.
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';
import { CSP, TITLE } from '../../../web/build.mjs';
import { ready } from '../../support/browser.mjs';

const NO_STORAGE = 'האחסון הקבוע אינו זמין בדפדפן זה. כל השינויים זמניים. יש לייצא גיבוי לפני היציאה.';

// The head's elements in their fixed order: tag and the attributes that identify it.
const HEAD = [
  ['META', { charset: 'utf-8' }],
  ['META', { 'http-equiv': 'Content-Security-Policy', content: CSP }],
  ['META', { name: 'lumora-session' }],
  ['META', { name: 'referrer', content: 'no-referrer' }],
  ['META', { name: 'viewport', content: 'width=device-width, initial-scale=1' }],
  ['META', { name: 'color-scheme', content: 'light dark' }],
  ['LINK', { rel: 'icon' }],
  ['TITLE', {}],
  ['STYLE', {}],
  ['SCRIPT', {}],
];

// Skeleton elements the other page modules fill: id, tag and identifying attributes.
const SKELETON = [
  ['tablist', 'DIV', { role: 'tablist', 'aria-label': 'לשוניות פתוחות' }],
  ['tabs', 'DIV', {}],
  ['shopState', 'BUTTON', {}],
  ['date', 'BUTTON', { 'data-act': 'today', title: 'פתיחת הלוח העברי' }],
  ['mode', 'BUTTON', { 'data-act': 'theme' }],
  ['full', 'BUTTON', { 'data-act': 'full', 'aria-label': 'מסך מלא' }],
  ['rail', 'NAV', { 'aria-label': 'ניווט ראשי' }],
  ['home', 'MAIN', {}],
  ['wrap', 'DIV', {}],
  ['q', 'INPUT', { type: 'search', autocomplete: 'off', placeholder: 'חיפוש כלי או תוסף', 'aria-label': 'חיפוש תוסף' }],
  ['notice', 'DIV', { role: 'alert', hidden: '' }],
  ['filters', 'DIV', {}],
  ['sort', 'BUTTON', { 'data-act': 'sort', 'aria-label': 'מיון' }],
  ['shopStatus', 'DIV', { hidden: '' }],
  ['cards', 'SECTION', { 'aria-label': 'תוספים' }],
  ['stage', 'DIV', { hidden: '' }],
  ['runtimebar', 'DIV', {}],
  ['frames', 'DIV', {}],
  ['splitGrip', 'DIV', { role: 'separator', tabindex: '0', 'aria-valuemin': '25', 'aria-valuemax': '75', hidden: '' }],
  ['modal', 'DIALOG', {}],
  ['toast', 'DIV', { role: 'status', hidden: '' }],
  ['droplayer', 'DIV', { hidden: '' }],
  ['files', 'INPUT', { type: 'file', multiple: '', accept: '.krnplugin,.zip,.json,.lumora', hidden: '' }],
  ['folder', 'INPUT', { type: 'file', multiple: '', webkitdirectory: '', hidden: '' }],
];

const attrsOf = (page, selector) => page.$$eval(selector, (list) =>
  list.map((el) => ({ tag: el.tagName, id: el.id, attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])) })));

const pick = (attrs, wanted) => Object.fromEntries(Object.keys(wanted).map((k) => [k, attrs[k]]));

/** The colour of one pixel of the page, from a 1 × 1 PNG screenshot. */
async function pixel(page, { x, y }) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  const data = [];
  for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at)) {
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') data.push(png.subarray(at + 8, at + 8 + png.readUInt32BE(at)));
  }
  // One row: the filter byte, then red, green and blue.
  return [...inflateSync(Buffer.concat(data)).subarray(1, 4)];
}

// Refuses the database the way a browser with storage blocked does.
/**
 * An init script: the database answers 1.5 s late, as on a busy machine, and
 * the page records its theme and layout at its first frame and once its
 * script has run.
 */
function slowDatabase() {
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (...args) {
    const request = open.apply(this, args);
    request.addEventListener('success', (event) => {
      if (event.isTrusted) {
        event.stopImmediatePropagation();
        setTimeout(() => request.dispatchEvent(new Event('success')), 1500);
      }
    });
    return request;
  };
  const dark = () => document.documentElement.classList.contains('dark');
  window.shownAt = [];
  requestAnimationFrame(() => window.shownAt.push({ at: 'first frame', dark: dark() }));
  document.addEventListener('DOMContentLoaded', () => window.shownAt.push({ at: 'script run', dark: dark(), list: document.querySelector('#cards').classList.contains('list') }));
}

function refuseStorage() {
  IDBFactory.prototype.open = () => { throw new DOMException('Storage is blocked', 'SecurityError'); };
}

export default function suite(h) {
  for (const { name, url } of h.targets) {
    h.test(`${name}: the head holds its elements in order, the policy byte for byte`, async ({ page }) => {
      const response = await page.goto(url);
      const text = await response.text();
      assert.equal(text.split('<meta name="lumora-session"').length, 2, 'one session slot');
      assert.ok(text.startsWith('<!doctype html>\n<html lang="he" dir="rtl">\n<head>\n<meta charset="utf-8">\n'));
      assert.ok(text.includes(`<meta http-equiv="Content-Security-Policy" content="${CSP}">`));
      const head = await attrsOf(page, 'head > *');
      assert.deepEqual(head.map((el, i) => [el.tag, pick(el.attrs, HEAD[i]?.[1] ?? {})]), HEAD);
      // The stored title; once running, the tab strip rewrites it.
      assert.ok(text.includes(`<title>${TITLE}</title>`));
      const style = await page.$eval('style', (el) => el.textContent);
      assert.match(style, /^\/\*[^]*SIL OPEN FONT LICENSE|^\/\*[^]*Open Font License/);
      for (const face of ['NotoUI;font-weight:400', 'NotoUI;font-weight:700', 'NotoBook;font-weight:700']) {
        assert.ok(style.includes(`@font-face{font-family:${face};font-style:normal;font-display:swap;src:url(data:font/woff;base64,`), face);
      }
    });

    h.test(`${name}: the skeleton carries its ids, roles and labels; fonts load`, async ({ page }) => {
      await page.goto(url);
      await ready(page);
      const found = new Map((await attrsOf(page, '[id]')).map((el) => [el.id, el]));
      for (const [id, tag, wanted] of SKELETON) {
        const el = found.get(id);
        assert.ok(el, `#${id}`);
        assert.deepEqual([el.tag, pick(el.attrs, wanted)], [tag, wanted], `#${id}`);
      }
      assert.equal(await page.locator('dialog').count(), 1);
      assert.equal(await page.$eval('noscript', (el) => el.textContent.includes('לומורה')), true);
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`).sort();
      });
      assert.deepEqual(fonts, ['NotoBook 700', 'NotoText 400', 'NotoUI 400', 'NotoUI 700']);
    });

    h.test(`${name}: the theme switch persists across a reload`, async ({ page }) => {
      await page.goto(url);
      await ready(page);
      assert.equal(await page.getAttribute('#mode', 'aria-label'), 'מצב כהה');
      await page.click('#mode');
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      // The preference is written asynchronously; wait until it is stored.
      await page.waitForFunction(() => new Promise((resolve) => {
        const open = indexedDB.open('lumora-local-v1');
        open.onsuccess = () => {
          const get = open.result.transaction('prefs').objectStore('prefs').get('ui');
          get.onsuccess = () => { open.result.close(); resolve(get.result?.dark === true); };
        };
      }));
      await page.reload();
      await ready(page);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      assert.equal(await page.getAttribute('#mode', 'aria-label'), 'מצב בהיר');
      assert.equal(await page.getAttribute('#mode', 'title'), 'מצב בהיר');
    });

    h.test(`${name}: the chosen theme and list form show from the first frame, before the database answers`, async ({ page, context }) => {
      await page.goto(url);
      await ready(page);
      await page.click('#mode');
      await page.click('[data-act="list"]');
      await page.waitForFunction(() => new Promise((resolve) => {
        const open = indexedDB.open('lumora-local-v1');
        open.onsuccess = () => {
          const get = open.result.transaction('prefs').objectStore('prefs').get('ui');
          get.onsuccess = () => { open.result.close(); resolve(get.result?.dark === true && get.result?.list === true); };
        };
      }));
      await context.addInitScript(slowDatabase);
      await page.reload();
      await page.waitForFunction(() => window.shownAt.length === 2);
      const shown = await page.evaluate(() => window.shownAt.sort((a, b) => a.at.localeCompare(b.at)));
      assert.deepEqual(shown, [{ at: 'first frame', dark: true }, { at: 'script run', dark: true, list: true }]);
      await ready(page);
      // The stored choice wins over a copy that disagrees with it.
      await page.evaluate(() => localStorage.setItem('lumora-shown', JSON.stringify({ dark: false, list: false })));
      await page.reload();
      await ready(page);
      assert.deepEqual(await page.evaluate(() => [document.documentElement.classList.contains('dark'), document.querySelector('#cards').classList.contains('list')]), [true, true]);
    });

    h.test(`${name}: with storage blocked the page says so and runs on memory`, async ({ page }) => {
      await page.goto(url);
      await ready(page);
      assert.equal(await page.textContent('#notice'), NO_STORAGE);
      assert.equal(await page.isVisible('#notice'), true);
      await page.click('#mode');
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      assert.equal(await page.isVisible('#toast'), false, 'saving to memory does not fail');
      await page.reload();
      await ready(page);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false, 'gone after a reload');
    }, { init: refuseStorage });
  }

  h.test('a write whose second change cannot be stored leaves both stores unchanged', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const result = await page.evaluate(async () => {
      const { read, write } = window.lumora.store;
      await write(['meta', 'a', { v: 1 }], ['state', 'b', { v: 1 }]);
      let error = '';
      try {
        // A function cannot be stored: the put fails on the spot.
        await write(['meta', 'a', { v: 2 }], ['state', 'b', () => 2]);
      } catch (e) {
        error = e.name;
      }
      // A put then a delete of one key leaves nothing.
      await write(['prefs', 'x', 1], ['prefs', 'x']);
      return { error, meta: await read('meta', 'a'), state: await read('state', 'b'), gone: await read('prefs', 'x'), all: await read('state') };
    });
    assert.deepEqual(result, { error: 'DataCloneError', meta: { v: 1 }, state: { v: 1 }, gone: undefined, all: [{ v: 1 }] });
  });

  h.test('the database: key order, version-change closing, and pref failing to a toast', async ({ page, context }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const order = await page.evaluate(async () => {
      const { read, write } = window.lumora.store;
      await write(['state', 'z', 1], ['state', 'a', 2]);
      return read('state');
    });
    assert.deepEqual(order, [2, 1], 'all values in ascending key order');
    // Deleting the database elsewhere succeeds only if this page lets go of it.
    const other = await context.newPage();
    await other.goto(h.probeUrl);
    const deleted = await other.evaluate(() => new Promise((resolve) => {
      const request = indexedDB.deleteDatabase('lumora-local-v1');
      request.onsuccess = () => resolve('deleted');
      request.onblocked = () => resolve('blocked');
    }));
    assert.equal(deleted, 'deleted');
    assert.equal(await page.evaluate(() => window.lumora.store.read('meta').then(() => 'read', (e) => e.name)), 'InvalidStateError');
    await page.click('#mode');
    await page.waitForFunction(() => !document.querySelector('#toast').hidden);
    assert.equal(await page.textContent('#toast'), 'לא ניתן לשמור את העדפות התצוגה');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true, 'the preference stays in memory');
  });

  h.test('ask while a dialog is open resolves false and leaves the dialog alone', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const result = await page.evaluate(async () => {
      const { ui, page: state, markup } = window.lumora;
      let cancelled = 0;
      ui.modal('ראשון', markup.raw('<p id="first">גוף</p>'));
      state.cancelModal = () => { cancelled += 1; };
      const answer = await ui.ask('שני', markup.html``, 'אישור');
      return { answer, title: document.querySelector('#dlg-title').textContent, first: Boolean(document.querySelector('#first')), open: document.querySelector('#modal').open, cancelled };
    });
    assert.deepEqual(result, { answer: false, title: 'ראשון', first: true, open: true, cancelled: 0 });
  });

  h.test('Escape and the backdrop do nothing while busy; afterwards Escape resolves a confirmation false', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await page.evaluate(() => {
      window.lumora.page.busy = true;
      window.lumora.ui.loading('מייבא');
    });
    assert.equal(await page.isVisible('#modal .close'), false, 'no close button while loading');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    // Chromium force-closes on a repeated Escape; the page reopens the dialog on its close event.
    await page.waitForFunction(() => document.querySelector('#modal').open);
    assert.equal(await page.textContent('#dlg-title'), 'מייבא');

    await page.evaluate(() => {
      window.lumora.page.busy = false;
      window.answer = window.lumora.ui.ask('להמשיך?', window.lumora.markup.html``, 'כן');
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.answer), false);
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false);

    await page.evaluate(() => { window.answer = window.lumora.ui.ask('להמשיך?', window.lumora.markup.html``, 'כן'); });
    await page.mouse.click(5, 5);
    assert.equal(await page.evaluate(() => window.answer), false, 'backdrop click cancels');

    await page.evaluate(() => { window.answer = window.lumora.ui.ask('להמשיך?', window.lumora.markup.html``, 'כן'); });
    await page.click('#ok');
    assert.equal(await page.evaluate(() => window.answer), true);
  });

  h.test('a second toast within 3.8 s shows for the full 3.8 s after it', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await page.clock.install();
    const shown = () => page.evaluate(() => !document.querySelector('#toast').hidden && document.querySelector('#toast').textContent);
    await page.evaluate(() => window.lumora.ui.toast('ראשון'));
    await page.clock.runFor(2000);
    await page.evaluate(() => window.lumora.ui.toast('שני'));
    await page.clock.runFor(3000);
    assert.equal(await shown(), 'שני');
    await page.clock.runFor(900);
    assert.equal(await shown(), false);
    // Shown before a dialog opens, it is still drawn above the dialog's backdrop.
    const box = await page.evaluate(() => {
      const { ui, markup } = window.lumora;
      ui.toast('מעל');
      ui.modal('שיח', markup.html`<p>גוף</p>`);
      const r = document.querySelector('#toast').getBoundingClientRect();
      return { x: Math.round(r.x + 4), y: Math.round(r.y + r.height / 2) };
    });
    assert.deepEqual(await pixel(page, box), [0x39, 0x2b, 0x20], 'the toast colour, not the blurred backdrop');
  });

  // Each row: what the operation throws → the text the error dialog must show.
  const FAILURES = [
    ['the quota error is worded specially', "throw new DOMException('Quota exceeded', 'QuotaExceededError')", 'המקום הפנוי בדפדפן אינו מספיק. יש לפנות מקום לפני ההתקנה.'],
    ['a failure shows its own message', "throw new Error('קובץ פגום')", 'קובץ פגום'],
    ['a failure without a message gets the fallback', 'throw null', 'התרחשה שגיאה'],
  ];
  h.test('guard ends busy and shows the error dialog', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    for (const [why, body, text] of FAILURES) {
      const result = await page.evaluate(async (body) => {
        const { ui, page: state } = window.lumora;
        state.busy = true;
        const value = await ui.guard(new Function(body))();
        return { value, busy: state.busy, title: document.querySelector('#dlg-title').textContent, text: document.querySelector('#modal .body').textContent, dismiss: document.querySelector('#modal footer [data-act=dismiss]').textContent };
      }, body);
      assert.deepEqual(result, { value: undefined, busy: false, title: 'לא ניתן להשלים את הפעולה', text, dismiss: 'סגירה' }, why);
    }
  });

  h.test('clicks: disabled buttons, unknown actions and clicks while busy do nothing', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await page.evaluate(() => {
      document.querySelector('#cards').insertAdjacentHTML('beforeend',
        '<button id="off" data-act="theme" disabled>x</button><button id="odd" data-act="noSuchAction">y</button>');
    });
    await page.click('#off', { force: true });
    await page.click('#odd');
    await page.evaluate(() => { window.lumora.page.busy = true; });
    await page.click('#mode');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false, 'no error dialog');
  });
}
