// The built-in study tools and the header's Hebrew date, used through the page
// as a user would: opened from their cards, run by the plugin runtime.
import assert from 'node:assert/strict';
import { baseline } from '../../../web/runtime/permissions.js';
import { knownGrants, readMeta } from '../../../web/packages/manifest.js';
import { dateText } from '../../../web/ui/hebrew.js';
import { ready } from '../../support/browser.mjs';

const NAMES = { gematria: 'גימטריה', calendar: 'לוח עברי', notes: 'פנקס לימוד', text: 'כלי טקסט', timer: 'שעון לימוד' };
const idOf = (slug) => `lumora.builtin.${slug}`;
const toolFrame = (page, name) => page.frameLocator(`#frames iframe[title="${name}"]`);

/** Polls a condition from Node, a bounded number of times (real time, also under a fake page clock). */
async function until(check, what) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`never: ${what}`);
}

const textIs = (locator, want) => until(async () => (await locator.textContent()) === want, `${want}`);

/** Opens a tool from its card and waits until its page has started. */
async function openTool(page, slug) {
  await page.click(`.card[data-id="${idOf(slug)}"] h3`);
  const frame = toolFrame(page, NAMES[slug]);
  await frame.locator('main > #error').waitFor({ state: 'attached' });
  return frame;
}

// An installed plugin's record and bundle, put into the database the way an install leaves them.
async function seed(page, changes) {
  await page.evaluate(async (list) => {
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('lumora-local-v1');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const tx = db.transaction([...new Set(list.map(([store]) => store))], 'readwrite');
    for (const [store, key, value] of list) {
      tx.objectStore(store).put(store === 'bundles' ? new Map(value.map(([path, bytes]) => [path, new Uint8Array(bytes)])) : value, key);
    }
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });
    db.close();
  }, changes);
}

/** A plugin's stored state as the page keeps it; the notebook's list is under "notes". */
const storedNotes = (page) => page.evaluate(() => new Promise((resolve) => {
  const open = indexedDB.open('lumora-local-v1');
  open.onsuccess = () => {
    const get = open.result.transaction('state').objectStore('state').get('lumora.builtin.notes');
    get.onsuccess = () => { open.result.close(); resolve(get.result?.kv.get('notes')); };
  };
}));

const enc = new TextEncoder();

// A third-party plugin that asks the host for gematria values and prints the answers.
const CHECKER_FILES = {
  'manifest.json': JSON.stringify({
    id: 'org.example.gematria-check', name: 'בודק גימטריה', version: '1.2.0', author: 'Example', entrypoint: 'index.html',
    permissions: ['tools.read'],
  }),
  'index.html': '<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8"><title>בודק</title></head>'
    + '<body><pre id="out"></pre><script src="app.js"></script></body></html>',
  'app.js': `Kerenta.on('plugin.ready', async () => {
  const asks = [{ text: 'שלום', method: 'finalLetters' }, { text: 'א'.repeat(2001) }, { text: 'שלום עליכם', withKolel: true }, { text: 'א', method: 'gadol' }];
  const answers = [];
  for (const ask of asks) answers.push(await Kerenta.call('tools.gematria', ask));
  document.getElementById('out').textContent = JSON.stringify(answers);
});`,
};

/** The checker installed under an id and a name, with or without the grant it asks for. */
function checker(id, name, granted) {
  const manifest = { ...JSON.parse(CHECKER_FILES['manifest.json']), id, name };
  const files = new Map(Object.entries({ ...CHECKER_FILES, 'manifest.json': JSON.stringify(manifest) }).map(([path, text]) => [path, enc.encode(text)]));
  const m = readMeta(files);
  m.grants = knownGrants(m, granted ? ['tools.read'] : []);
  return [['meta', id, m], ['bundles', id, [...files].map(([path, bytes]) => [path, [...bytes]])]];
}

/** The answers the checker prints once it has asked. */
async function checkerAnswers(page, name) {
  const out = toolFrame(page, name).locator('#out');
  await until(async () => (await out.count()) === 1 && (await out.textContent()) !== '', `${name} answered`);
  return JSON.parse(/** @type {string} */ (await out.textContent()));
}

// An installed clock fakes waitForFunction's polling and replaces performance
// (so the start-up mark is out of sight): wait for the drawn header date instead.
const readyUnderClock = (page) => until(() => page.evaluate(() => document.querySelector('#date')?.textContent !== ''), 'start-up');

export default function suite(h) {
  h.test('the header date shows today and turns within a minute after local midnight', async ({ page }) => {
    // Node and Chromium share the time zone, so the same local moments hold in both.
    const evening = new Date(2026, 11, 21, 23, 59, 30);
    await page.clock.install({ time: evening });
    await page.goto(h.fileUrl);
    await readyUnderClock(page);
    assert.equal(await page.textContent('#date'), dateText(evening));
    assert.equal(await page.getAttribute('#date svg', 'width'), '18');
    await page.clock.runFor(59_000);
    assert.equal(await page.textContent('#date'), dateText(evening), 'redrawn before its minute');
    await page.clock.runFor(1_000);
    assert.equal(await page.textContent('#date'), 'יום שלישי, י״ב בטבת תשפ״ז');
  });

  h.test('every tool opens from its card as a built-in plugin page of its own', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    for (const [slug, name] of Object.entries(NAMES)) {
      const frame = await openTool(page, slug);
      const shape = await frame.locator('html').evaluate((root) => ({
        dir: root.dir, lang: root.lang, charset: document.characterSet, title: document.title,
        heading: document.querySelector('main > h1')?.textContent,
        error: [document.querySelector('main')?.lastElementChild?.id, document.querySelector('#error')?.getAttribute('role')],
      }));
      assert.deepEqual(shape, { dir: 'rtl', lang: 'he', charset: 'UTF-8', title: name, heading: name, error: ['error', 'alert'] }, slug);
      assert.match(await page.textContent('#runtimebar'), /כלי מובנה/, slug);
      await page.click('.brand');
    }
    assert.equal(await page.locator('#frames iframe').count(), 5, 'each tool in a frame of its own');
  });

  h.test('the header date opens the calendar', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    await page.click('#date');
    await toolFrame(page, NAMES.calendar).locator('#days .today').waitFor();
  });

  h.test('gematria: the value, its word chips, kolel, method and reset, as typed', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const frame = await openTool(page, 'gematria');
    const chips = () => frame.locator('#parts span').allTextContents();
    assert.equal(await frame.locator('#value').textContent(), '0');
    await frame.locator('#phrase').fill('שלום עליכם');
    await textIs(frame.locator('#value'), '546');
    assert.deepEqual(await chips(), ['שלום = 376', 'עליכם = 170']);
    await frame.locator('#all').check();
    await textIs(frame.locator('#value'), '548');
    assert.deepEqual(await chips(), ['שלום = 377', 'עליכם = 171'], 'each word with its own kolel');
    await frame.locator('#method').selectOption('finalLetters');
    await textIs(frame.locator('#value'), '1,668');
    assert.deepEqual(await chips(), ['שלום = 937', 'עליכם = 731'], 'chips in plain digits');
    await frame.locator('#reset').click();
    await textIs(frame.locator('#value'), '0');
    assert.deepEqual(await chips(), []);
  });

  h.test('calendar: today outlined, a day selected, months moved, a date picked', async ({ page }) => {
    await page.clock.setFixedTime(new Date(2026, 11, 21, 9, 30));
    await page.goto(h.fileUrl);
    await readyUnderClock(page);
    const frame = await openTool(page, 'calendar');
    const days = frame.locator('#days');
    await textIs(frame.locator('#month'), 'דצמבר 2026');
    assert.deepEqual(await days.locator('.head').allTextContents(), ['א׳', 'ב׳', 'ג׳', 'ד׳', 'ה׳', 'ו׳', 'ש׳']);
    assert.equal(await days.locator('.blank').count(), 2, 'the 1st of December 2026 is a Tuesday');
    assert.equal(await days.locator('.selected.today small').textContent(), '21');
    assert.equal(await days.locator('.selected b').textContent(), 'יא');
    assert.equal(await frame.locator('#full').textContent(), 'יום שני, י״א בטבת תשפ״ז • 21.12.2026');
    assert.deepEqual(await days.locator('.sat small').allTextContents(), ['5', '12', '19', '26']);

    await days.locator('button', { hasText: '25' }).click();
    assert.equal(await days.locator('.selected small').textContent(), '25');
    assert.equal(await days.locator('.today small').textContent(), '21', 'today keeps its outline');
    assert.equal(await days.locator('.selected').getAttribute('aria-label'), 'טו 25, יום שישי, ט״ו בטבת תשפ״ז', 'the name starts with the day shown');
    assert.equal(await days.locator('.selected b').textContent(), 'טו');
    assert.equal(await frame.locator('#full').textContent(), 'יום שישי, ט״ו בטבת תשפ״ז • 25.12.2026');
    assert.equal(await frame.locator('#picker').inputValue(), '2026-12-25');

    await frame.locator('#next').click();
    await textIs(frame.locator('#month'), 'ינואר 2027');
    assert.equal(await days.locator('.selected small').textContent(), '1', 'a new month selects its first day');
    assert.equal(await days.locator('.today').count(), 0);
    await frame.locator('#prev').click();
    await frame.locator('#prev').click();
    await textIs(frame.locator('#month'), 'נובמבר 2026');
    assert.equal(await frame.locator('#picker').inputValue(), '2026-11-01');

    await frame.locator('#picker').fill('2027-03-24');
    await textIs(frame.locator('#month'), 'מרץ 2027');
    assert.equal(await frame.locator('#full').textContent(), 'יום רביעי, ט״ו באדר ב׳ תשפ״ז • 24.3.2027', 'the picked day at noon, local time');
    await frame.locator('#today').click();
    await textIs(frame.locator('#month'), 'דצמבר 2026');
    assert.equal(await days.locator('.selected.today small').textContent(), '21');
  });

  h.test('notebook: a note saved, kept over a reload, and deleted down to one empty note', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    let frame = await openTool(page, 'notes');
    const state = frame.locator('#state');
    await frame.locator('#title').fill('חידוש על בראשית');
    assert.equal(await state.textContent(), 'טרם נשמר');
    await textIs(state, 'נשמר בדפדפן');
    assert.deepEqual(await frame.locator('#notes option').allTextContents(), ['חידוש על בראשית']);

    await page.reload();
    await ready(page);
    frame = await openTool(page, 'notes');
    await until(async () => (await frame.locator('#title').inputValue()) === 'חידוש על בראשית', 'the note read back');
    await frame.locator('#new').click();
    assert.equal(await frame.locator('html').evaluate(() => document.activeElement?.id), 'title', 'a new note focuses its title');
    await frame.locator('#body').fill('שורה ראשונה');
    await textIs(frame.locator('#state'), 'נשמר בדפדפן');
    assert.deepEqual(await frame.locator('#notes option').allTextContents(), ['חידוש על בראשית', 'שורה ראשונה']);
    assert.deepEqual(await storedNotes(page), [{ title: 'חידוש על בראשית', body: '' }, { title: '', body: 'שורה ראשונה' }]);

    for (const left of [['חידוש על בראשית'], ['רשומה חדשה']]) {
      await frame.locator('#delete').click();
      assert.equal(await page.textContent('#modal .body'), 'מחיקת הרשומההרשומה תימחק מהפנקס המקומי. להמשיך?');
      await page.click('#ok');
      await until(async () => JSON.stringify(await frame.locator('#notes option').allTextContents()) === JSON.stringify(left), `${left} left`);
      await textIs(frame.locator('#state'), 'נשמר בדפדפן');
    }
    assert.deepEqual(await storedNotes(page), [{ title: '', body: '' }], 'the only note deleted leaves one empty note');
  });

  h.test('notebook: a save the database refuses keeps the unsaved mark and says why; the next edit saves', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const frame = await openTool(page, 'notes');
    const tab = page.locator('#tabs .tab[data-id="lumora.builtin.notes"] .name');
    // The database refuses every write, the way a full disk does.
    await page.evaluate(() => {
      window.put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function put() { throw new DOMException('full', 'QuotaExceededError'); };
    });
    await frame.locator('#title').fill('לא יישמר');
    await textIs(frame.locator('#error'), 'השמירה בדפדפן נכשלה');
    assert.equal(await frame.locator('#state').textContent(), 'שומר…');
    assert.equal(await tab.textContent(), '• פנקס לימוד');
    await page.evaluate(() => { IDBObjectStore.prototype.put = window.put; });
    await frame.locator('#title').fill('יישמר');
    await textIs(frame.locator('#state'), 'נשמר בדפדפן');
    assert.equal(await frame.locator('#error').textContent(), '', 'a fixed problem leaves no stale line');
    await textIs(tab, 'פנקס לימוד');
  });

  h.test('a fault inside a tool reaches its error line and the session\'s issues', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const frame = await openTool(page, 'notes');
    // A confirmation answered without its data: the tool's own code then fails.
    await frame.locator('html').evaluate(() => {
      const call = Kerenta.call.bind(Kerenta);
      Kerenta.call = (method, payload) => (method === 'ui.showWarning' ? Promise.resolve({ success: true, data: null, error: null }) : call(method, payload));
    });
    await frame.locator('#delete').click();
    await textIs(frame.locator('#error'), 'אירעה תקלה בכלי. אפשר לנסות שוב.');
    await until(() => page.evaluate((id) => window.lumora.page.sessions.get(id).issues.size > 0, idOf('notes')), 'an issue');
  });

  h.test('text tool: points and marks removed, the maqaf kept, spaces tidied, words counted', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const frame = await openTool(page, 'text');
    const count = frame.locator('#count');
    assert.equal(await count.textContent(), '0 מילים • 0 תווים');
    await frame.locator('#input').fill('כָּל־הָעָ֖ם   אָמֵן׃');
    await textIs(count, '2 מילים • 13 תווים');
    assert.equal(await frame.locator('#output').inputValue(), 'כל־העם   אמן׃');
    await frame.locator('#spaces').check();
    await textIs(count, '2 מילים • 11 תווים');
    await frame.locator('#copy').click();
    assert.equal(await count.textContent(), 'להעתקה לחצו Ctrl+C');
    assert.deepEqual(await frame.locator('#output').evaluate((box) => [box.selectionStart, box.selectionEnd]), [0, 11]);
    await frame.locator('#clear').click();
    await textIs(count, '0 מילים • 0 תווים');
  });

  h.test('text tool: every vowel point and cantillation mark draws on its letter, in the text face the page carries', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const frame = toolFrame(page, NAMES.text);
    await openTool(page, 'text');
    // A combining mark drawn takes no room of its own; a missing glyph's box does.
    const spacing = ['\u05be', '\u05c0', '\u05c3', '\u05c6'];
    const marks = Array.from({ length: 0x05c7 - 0x0591 + 1 }, (_, i) => String.fromCodePoint(0x0591 + i)).filter((c) => !spacing.includes(c));
    const wide = await frame.locator('#input').evaluate(async (input, list) => {
      const font = getComputedStyle(input).font;
      await document.fonts.load(font, 'א\u0591');
      const context = document.createElement('canvas').getContext('2d');
      context.font = font;
      const base = context.measureText('א').width;
      return list.filter((mark) => Math.abs(context.measureText(`א${mark}`).width - base) > 0.5).map((mark) => mark.codePointAt(0).toString(16));
    }, marks);
    assert.deepEqual(wide, [], 'marks drawn as boxes');
    // Not the machine's fonts: the face the page carries, first for both texts.
    const faces = await frame.locator('#input').evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family));
    assert.ok(faces.includes('NotoText'), `the text face did not load: ${faces}`);
    for (const field of ['#input', '#output']) {
      assert.match(await frame.locator(field).evaluate((el) => getComputedStyle(el).fontFamily), /^NotoText,/, field);
    }
  });

  h.test('timer: paused at 00:31 and resumed from there, the end toast, the minutes field kept in range', async ({ page }) => {
    await page.clock.install({ time: new Date(2026, 11, 21, 10) });
    await page.goto(h.fileUrl);
    await readyUnderClock(page);
    const frame = await openTool(page, 'timer');
    const [time, status, start, minutes] = ['#time', '#status', '#start', '#minutes'].map((s) => frame.locator(s));
    await textIs(time, '30:00');
    await minutes.fill('1');
    await minutes.press('Enter');
    await textIs(time, '01:00');
    await start.click();
    assert.deepEqual([await start.textContent(), await status.textContent(), await minutes.isDisabled()], ['השהיה', 'זמן שנותר', true]);
    await page.clock.runFor(29_000);
    await textIs(time, '00:31');
    await start.click();
    assert.deepEqual([await start.textContent(), await status.textContent()], ['המשך', 'בהשהיה']);
    await page.clock.runFor(20_000);
    assert.equal(await time.textContent(), '00:31', 'a pause stops the time');
    await start.click();
    await page.clock.runFor(30_000);
    await textIs(time, '00:01');
    await page.clock.runFor(1_000);
    await textIs(status, 'הזמן הסתיים');
    assert.deepEqual([await time.textContent(), await start.textContent(), await minutes.isDisabled()], ['00:00', 'התחלה מחדש', false]);
    await textIs(page.locator('#toast'), 'שעון לימוד • זמן הלימוד הסתיים');

    for (const [value, shown, kept] of [['0', '01:00', '1'], ['1000', '720:00', '720'], ['', '01:00', '1'], ['2.6', '03:00', '3']]) {
      await minutes.fill(value);
      await minutes.press('Enter');
      await textIs(time, shown);
      assert.equal(await minutes.inputValue(), kept, value);
    }
  });

  h.test('the theme switch reaches an open tool', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const frame = await openTool(page, 'gematria');
    const look = () => frame.locator('html').evaluate((root) =>
      [getComputedStyle(root).getPropertyValue('--surface'), root.style.colorScheme, getComputedStyle(document.body).backgroundColor]);
    await until(async () => (await look())[0] === '#fffdf9', 'the light theme');
    assert.deepEqual(await look(), ['#fffdf9', 'light', 'rgb(250, 248, 244)']);
    await page.click('#mode');
    await until(async () => (await look())[0] === '#292521', 'the dark theme');
    assert.deepEqual(await look(), ['#292521', 'dark', 'rgb(30, 26, 22)']);
  });

  h.test('tools.gematria answers a plugin holding tools.read, and refuses one without', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    await seed(page, [...checker('org.example.gematria-check', 'בודק גימטריה', true), ...checker('org.example.gematria-nogrant', 'בודק בלי הרשאה', false)]);
    await page.reload();
    await ready(page);
    await page.click('.card[data-id="org.example.gematria-check"] h3');
    const fail = (code, message) => ({ success: false, data: null, error: { code, message } });
    const invalid = fail('error.invalid_params', 'פרמטרים לא תקינים');
    assert.deepEqual(await checkerAnswers(page, 'בודק גימטריה'), [
      { success: true, data: { value: 936, method: 'finalLetters', words: 1 }, error: null },
      invalid,
      { success: true, data: { value: 548, method: 'regular', words: 2 }, error: null },
      invalid,
    ]);
    await page.click('.brand');
    await page.click('.card[data-id="org.example.gematria-nogrant"] h3');
    const denied = fail('error.permission_denied', 'אין הרשאה לפעולה זו • tools.read');
    assert.deepEqual(await checkerAnswers(page, 'בודק בלי הרשאה'), [denied, denied, denied, denied]);
  });

  h.test('a stored record under a tool\'s id lends only its favourite mark; the tool stays', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const id = idOf('gematria');
    const impostor = {
      id, name: 'גימטריה מזויפת', version: '9.9.9', author: 'זר', description: 'x', entrypoint: 'evil.html', builtin: false,
      permissions: ['network.access'], urls: ['https://www.sefaria.org'], grants: [...baseline, 'network.access'], fav: true, last: 1_700_000_000_000,
    };
    await seed(page, [['meta', id, impostor], ['bundles', id, [['evil.html', [...enc.encode('<p id="evil">x</p>')]]]]]);
    await page.reload();
    await ready(page);
    assert.equal(await page.textContent(`.card[data-id="${id}"] h3`), 'גימטריה');
    assert.equal(await page.getAttribute(`.card[data-id="${id}"] [data-act="star"]`, 'aria-pressed'), 'true');
    const frame = await openTool(page, 'gematria');
    await frame.locator('#phrase').fill('אמן');
    await textIs(frame.locator('#value'), '91');
    assert.equal(await frame.locator('#evil').count(), 0);
  });
}
