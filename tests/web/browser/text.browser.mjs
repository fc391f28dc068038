// Mixed Hebrew and Latin text as the user reads it, same-named plugins told
// apart, and how confirmations and the search field look, in Chromium.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { PAD, installPads } from '../../support/pads.mjs';
import { act } from '../../support/plugins.mjs';
import { zip } from '../../support/zip-writer.mjs';

const STUDIO = (m) => ({ ...m, author: 'Example Studio', version: '3.0.1' });

/**
 * Whether `first` is drawn to the right of `second` inside the element, as a
 * Hebrew reader meets it first.
 */
const readsFirst = (page, selector, first, second) => page.$eval(selector, (element, [a, b]) => {
  const box = (text) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(text);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + text.length);
      return range.getBoundingClientRect();
    }
    throw new Error(`no ${text}`);
  };
  // By their middles: neighbouring runs may overlap by a fraction of a pixel.
  const middle = (rect) => rect.left + rect.width / 2;
  return middle(box(a)) > middle(box(b));
}, [first, second]);

export default function suite(h) {
  h.test('an author and a version read author first, in the details and in the review', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [id] = await installPads(page, ['פנקס'], STUDIO);
    await act(page, 'detail', id);
    assert.equal(await readsFirst(page, '#modal .detailHead small', 'Example Studio', '3.0.1'), true, 'details: version first');

    await act(page, 'dismiss');
    const manifest = JSON.parse(Buffer.from(PAD.get('manifest.json')).toString('utf8'));
    const files = new Map(PAD);
    files.set('manifest.json', Buffer.from(JSON.stringify(STUDIO({ ...manifest, id: 'org.example.studio' }))));
    const archive = Buffer.from(zip([...files].map(([name, data]) => ({ name, data: new Uint8Array(data) }))));
    await page.setInputFiles('#files', { name: 'studio.krnplugin', mimeType: 'application/zip', buffer: archive });
    await page.waitForSelector('#modal .offer');
    assert.equal(await readsFirst(page, '#modal .offer .names small', 'Example Studio', '3.0.1'), true, 'review: version first');
  });

  h.test('plugins of one name show their author in the picker, on their cards and in the desk summary', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [copy] = await installPads(page, ['פנקס לימוד'], (m) => ({ ...m, author: 'Example Studio' }));
    const notes = 'lumora.builtin.notes';
    const second = (selector) => page.$eval(selector, (el) => el.textContent);
    assert.equal(await second(`.card[data-id="${copy}"] .by`), 'Example Studio');
    assert.equal(await second(`.card[data-id="${notes}"] .by`), 'לומורה');
    assert.equal(await page.locator('.card[data-id="lumora.builtin.text"] .by').count(), 0, 'a name of its own got a second line');

    await act(page, 'tools');
    assert.equal(await second(`#pickList [data-id="${copy}"] .twoLines small`), 'Example Studio');
    assert.equal(await second(`#pickList [data-id="${notes}"] .twoLines small`), 'לומורה');
    await act(page, 'dismiss');

    // A launch reads the stored plugin before its session opens; the summary names open sessions.
    const opened = (id) => page.waitForFunction((id) => window.lumora.page.sessions.has(id), id);
    await act(page, 'launch', notes);
    await opened(notes);
    await act(page, 'launch', copy);
    await opened(copy);
    await act(page, 'desks');
    assert.equal(await second('#modal .deskSave small'), 'פנקס לימוד (לומורה)  •  פנקס לימוד (Example Studio)');
    await act(page, 'dismiss');

    await act(page, 'perm');
    assert.equal(await second(`#modal .permRow[data-id="${copy}"] b`), 'פנקס לימוד (Example Studio)');
    assert.equal(await second(`#modal .permRow[data-id="${notes}"] b`), 'פנקס לימוד (לומורה)');
  });

  h.test('a Latin plugin name and message inside Hebrew text keep their own punctuation', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [id] = await installPads(page, ['Hello!']);
    await act(page, 'launch', id);
    await page.waitForFunction((id) => window.lumora.page.sessions.get(id)?.ready === true, id);
    await page.evaluate((id) => window.lumora.page.sessions.get(id).issues.add('אין הרשאה לפעולה זו'), id);
    await act(page, 'issues', id);
    await page.waitForSelector('#modal[open] p');
    // Left of the name, the mark would end the Hebrew sentence's word instead.
    assert.equal(await readsFirst(page, '#modal p', '!', 'Hello'), true, 'the name read "!Hello"');
    await act(page, 'dismiss');

    const frame = await (await page.waitForSelector('#frames iframe[title="Hello!"]')).contentFrame();
    await frame.evaluate(() => Kerenta.call('ui.showSuccess', { message: 'Saved 3 files.' }));
    await page.waitForSelector('#toast:not([hidden])');
    assert.equal(await page.textContent('#toast'), 'Hello! • Saved 3 files.');
    assert.equal(await readsFirst(page, '#toast', '!', 'Hello'), true, 'the toast read "!Hello"');
    assert.equal(await readsFirst(page, '#toast', '.', 'files'), true, 'the toast read ".Saved 3 files"');
  });

  h.test('split view: the bar names the current plugin first, in the reading order, whatever the names\' script', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [alpha, beta] = await installPads(page, ['Alpha 1', 'Beta 2']);
    await act(page, 'launch', alpha);
    await page.waitForFunction((id) => window.lumora.page.current === id, alpha);
    await act(page, 'split');
    await page.click(`#pickList [data-id="${beta}"] [data-act=pick]`);
    await page.waitForFunction(([a, b]) => window.lumora.page.current === b && window.lumora.page.sideId === a, [alpha, beta]);
    assert.equal(await page.textContent('#runtimebar .what'), 'Beta 2 / Alpha 1');
    assert.equal(await readsFirst(page, '#runtimebar .what', 'Beta 2', 'Alpha 1'), true, 'the side plugin read first');
  });

  h.test('confirmations that lose something look destructive; the main action does not', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const [id] = await installPads(page, ['אלף']);
    const look = async () => {
      await page.waitForSelector('#modal[open] #ok');
      const button = await page.$eval('#ok', (ok) => [ok.className, getComputedStyle(ok).backgroundColor]);
      await act(page, 'dismiss');
      return button;
    };
    const bad = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bad').trim());
    const red = await page.evaluate((colour) => {
      const probe = document.createElement('i');
      probe.style.color = colour;
      document.body.append(probe);
      const value = getComputedStyle(probe).color;
      probe.remove();
      return value;
    }, bad);
    await act(page, 'remove', id);
    assert.deepEqual(await look(), ['destructive', red], 'removal');
    await page.evaluate(() => { window.lumora.ui.ask('שאלה', window.lumora.markup.html`<p>להמשיך?</p>`, 'המשך'); });
    const [kind, colour] = await look();
    assert.deepEqual([kind, colour === red], ['primary', false], 'an ordinary confirmation');
  });

  h.test('the search field shows the 3 px focus ring on its box', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    await page.focus('#q');
    await page.keyboard.press('End');
    const ring = await page.$eval('#home .search', (box) => {
      const style = getComputedStyle(box);
      return [style.outlineStyle, style.outlineWidth];
    });
    assert.deepEqual(ring, ['solid', '3px']);
  });
}
