// Keyboard and screen reader: axe over the views and dialogs, in the page and
// in every frame the page itself ships (built-in tools, carried plugins), and
// where the focus goes when things open and close.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ready, root } from '../../support/browser.mjs';
import { act } from '../../support/plugins.mjs';
import { installPads } from '../../support/pads.mjs';
import { CORS, catalog, entry, hexId, online } from '../../support/shop.mjs';

const AXE = readFileSync(join(root, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const CALENDAR = 'lumora.builtin.calendar';
const GEMATRIA = 'lumora.builtin.gematria';
const NOTES = 'lumora.builtin.notes';
const TEXT = 'lumora.builtin.text';
const TIMER = 'lumora.builtin.timer';
const TEMPLE = 'org.templemodel.temple3d';
const GRACE = 'org.lumora.birkat-hamazon';

/** Serious and critical violations in one document, as "rule: targets". */
async function axeIn(frame) {
  if (!(await frame.evaluate(() => 'axe' in window))) await frame.evaluate(AXE);
  return frame.evaluate(async () => {
    const { violations } = await window.axe.run(document, { iframes: false, resultTypes: ['violations'] });
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}`);
  });
}

/** The page's violations, then those of each shown plugin frame under its title. */
async function audit(page) {
  const found = (await axeIn(page.mainFrame())).map((v) => `page ${v}`);
  for (const element of await page.$$('#frames iframe:not([hidden])')) {
    const title = await element.getAttribute('title');
    found.push(...(await axeIn(await element.contentFrame())).map((v) => `${title} ${v}`));
  }
  return found;
}

/** Opens a plugin through its action and waits until it has started. */
async function launch(page, id) {
  await act(page, 'launch', id);
  await page.waitForFunction((id) => window.lumora.page.current === id, id);
  await started(page);
}

/** Waits until every shown frame has started. */
async function started(page) {
  for (const element of await page.$$('#frames iframe:not([hidden])')) {
    await (await element.contentFrame()).waitForFunction(() => window.Kerenta?._booted === true);
  }
}

const titled = (page, text) => page.waitForFunction((t) => document.querySelector('#dlg-title')?.textContent === t, text, { polling: 50 });

/** Opens the review of the carried grace package. */
async function graceReview(page) {
  await act(page, 'install');
  await page.click('#modal [data-act=localBundle] >> text=ברכת המזון');
  await titled(page, 'אישור התקנה');
}

/** Installs grace from the package the page carries, through its review. */
async function withGrace(page) {
  await graceReview(page);
  await page.click('#ok');
  await page.waitForFunction((id) => window.lumora.page.plugins.has(id) && !document.querySelector('#modal').open, GRACE);
}

/**
 * The fake store for a page from disk: a short catalog, and packages whose
 * body waits until the test ends, so that a download stays on the screen.
 */
function storeFor(h) {
  h.store.on('catalog', catalog([entry(1, { author: 'Example Studio', pluginFileSize: 4096 }), entry(2), entry(3, { hasService: true })]));
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  h.store.on('package', async (req, res) => {
    res.writeHead(200, { ...CORS, 'Content-Type': 'application/octet-stream', 'Content-Length': 4096 });
    if (req.method === 'HEAD') return res.end();
    res.write(Buffer.alloc(1024));
    await gate;
    res.destroy();
  });
  return release;
}

/** The shop view, once the catalog has come. */
async function inShop(page) {
  await page.waitForFunction(() => window.lumora.page.shopReady);
  await act(page, 'shop');
  await page.waitForSelector('.shopCard');
}

/** Chooses the dark theme and starts the page again, so that every frame starts dark too. */
async function darkTheme(page) {
  await page.evaluate(() => window.lumora.actions.handleAction('theme', ''));
  await page.reload();
  await ready(page);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
}

/** [view, what brings it up]: each runs on a fresh page at 1280 × 800. */
const VIEWS = [
  ['home', async () => {}],
  ['a plugin tab: the calendar', (page) => launch(page, CALENDAR)],
  ['a plugin tab: gematria', (page) => launch(page, GEMATRIA)],
  ['a plugin tab: the notebook', (page) => launch(page, NOTES)],
  ['a plugin tab: the text tool', (page) => launch(page, TEXT)],
  ['a plugin tab: the timer', (page) => launch(page, TIMER)],
  ['a plugin tab: the Temple', (page) => launch(page, TEMPLE)],
  ['split view: grace beside the calendar', async (page) => {
    await withGrace(page);
    await launch(page, CALENDAR);
    await act(page, 'split');
    await page.click(`#pickList [data-id="${GRACE}"] [data-act=pick]`);
    await page.waitForFunction(() => window.lumora.page.sideId !== '');
    await started(page);
  }],
  ['install', (page) => act(page, 'install')],
  ['review', (page) => graceReview(page)],
  ['details', (page) => act(page, 'detail', TEMPLE)],
  ['settings', (page) => act(page, 'settings')],
  ['help', (page) => act(page, 'help')],
  ['desks', async (page) => {
    await launch(page, CALENDAR);
    await act(page, 'desks');
  }],
  ['picker', (page) => act(page, 'tools')],
  ['shop', (page) => inShop(page)],
  ['download', async (page) => {
    await inShop(page);
    await page.click(`[data-id="${hexId(1)}"] [data-act="getShop"]`);
    await page.waitForFunction(() => document.querySelector('#dlText')?.textContent.includes('1'));
  }],
];

/** In the page: what has the focus, in words a failure can show. */
function focusName() {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  if (el.tagName === 'IFRAME') return `frame ${el.title}`;
  const id = el.closest('[data-id]')?.getAttribute('data-id') ?? '';
  if (el.getAttribute('role') === 'tab') return `tab ${id || 'view'}`;
  if (el.id) return `#${el.id}`;
  return `${el.parentElement.closest('[id]')?.id ?? 'body'} ${el.dataset.act} ${id}`.trim();
}

/** Waits until the focus is on `want`; fails showing where it is instead. */
async function focusIs(page, want) {
  await page.waitForFunction(([fn, want]) => new Function(`return (${fn})()`)() === want, [focusName.toString(), want], { polling: 50, timeout: 5000 })
    .catch(() => {});
  assert.equal(await page.evaluate(focusName), want);
  if (!want.startsWith('frame ')) return;
  // The plugin's own document holds the focus once it has started, and keys reach it.
  await started(page);
  assert.equal(await page.evaluate(focusName), want, 'the focus left the frame while it started');
  const frame = await (await page.$(`#frames iframe[title="${want.slice(6)}"]`)).contentFrame();
  assert.equal(await frame.evaluate(() => document.hasFocus()), true, 'the frame\'s document has no focus');
}

/** Presses Enter on a control, as a keyboard user who has come to it would. */
async function enter(page, selector) {
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

const PADS = ['אלף', 'בית', 'גימל'];
const [A, B, C] = PADS.map((_, i) => `org.example.pad${i}`);

/** Opens pads as the user would, by their cards; the last one opened is current. */
async function openPads(page, ids) {
  for (const id of ids) {
    await act(page, 'launch', id);
    await page.waitForFunction((id) => window.lumora.page.current === id, id);
  }
  await started(page);
}

/** b beside a, through the split picker. */
async function split(page) {
  await openPads(page, [A]);
  await act(page, 'split');
  await page.fill('#pickQ', PADS[1]);
  await page.press('#pickQ', 'Enter');
  await page.waitForFunction((b) => window.lumora.page.current === b && window.lumora.page.sideId !== '', B);
  await started(page);
}

/** Opens A, gives it unsaved changes and presses its close button, which asks first. */
async function askToClose(page) {
  await openPads(page, [A]);
  await (await (await page.$('#frames iframe')).contentFrame()).fill('#pad', 'טיוטה');
  await page.waitForFunction(() => document.querySelector('#tabs .tab.active').textContent.startsWith('• '));
  await enter(page, `#tabs [data-id="${A}"] .shut`);
  await page.waitForSelector('#modal #ok');
}

/** [what is done, doing it, who then has the focus] */
const FOCUS = [
  ['Enter on a card\'s open button', async (page) => {
    await enter(page, `#cards [data-id="${B}"] .open`);
  }, `frame ${PADS[1]}`],
  ['Enter in the search field', async (page) => {
    await page.fill('#q', PADS[2]);
    await page.press('#q', 'Enter');
  }, `frame ${PADS[2]}`],
  ['a choice in the picker opened from the rail', async (page) => {
    await enter(page, '#rail .rail-tools');
    await page.keyboard.type(PADS[0]);
    await page.keyboard.press('Enter');
  }, `frame ${PADS[0]}`],
  ['a choice in the split picker', (page) => split(page), `frame ${PADS[1]}`],
  ['closing the only tab by its close button', async (page) => {
    await openPads(page, [A]);
    await enter(page, `#tabs [data-id="${A}"] .shut`);
  }, `cards launch ${A}`],
  ['closing the current tab of a split', async (page) => {
    await split(page);
    await enter(page, `#tabs [data-id="${B}"] .shut`);
  }, `tab ${A}`],
  ['closing a tab in the background with Delete', async (page) => {
    await openPads(page, [A, B]);
    await page.focus(`#tabs [data-id="${A}"] [role=tab]`);
    await page.keyboard.press('Delete');
    await page.waitForFunction((a) => !window.lumora.page.sessions.has(a), A);
  }, `tab ${B}`],
  ['closing through the unsaved-changes question', async (page) => {
    await askToClose(page);
    await enter(page, '#modal #ok');
  }, `cards launch ${A}`],
  ['keeping the plugin at the unsaved-changes question', async (page) => {
    await askToClose(page);
    await page.keyboard.press('Escape');
  }, `tabs stop ${A}`],
  ['closing a plugin whose card is not shown', async (page) => {
    await act(page, 'fav');
    await openPads(page, [A]);
    await enter(page, `#tabs [data-id="${A}"] .shut`);
  }, '#q'],
  ['opening a saved desk', async (page) => {
    await openPads(page, [A, B]);
    await act(page, 'desks');
    await page.fill('#deskTitle', 'עיון');
    await page.press('#deskTitle', 'Enter');
    await page.waitForFunction(() => !document.querySelector('#modal').open);
    for (const id of [A, B]) await act(page, 'stop', id);
    await act(page, 'desks');
    await page.click('#modal [data-act=openDesk]');
  }, `frame ${PADS[1]}`],
  ['a question the plugin asked, answered', async (page) => {
    await launch(page, NOTES);
    const notes = await (await page.$('#frames iframe')).contentFrame();
    // The notebook listens to its buttons once it has read its notes.
    await notes.waitForSelector('#notes option', { state: 'attached' });
    await notes.click('#delete');
    await page.waitForSelector('#modal #ok');
    await page.keyboard.press('Escape');
  }, 'frame פנקס לימוד'],
  ['a dialog closed by Escape', async (page) => {
    await enter(page, '#rail .rail-settings');
    await page.waitForSelector('#modal #night');
    await page.keyboard.press('Escape');
  }, 'rail settings'],
  ['a dialog whose opener was redrawn meanwhile', async (page) => {
    await enter(page, '#rail .rail-tools');
    await page.click(`#pickList [data-id="${A}"] [data-act=pin]`);
    await page.waitForSelector('#rail .railpin');
    await page.keyboard.press('Escape');
  }, 'rail tools'],
  ['a dialog that replaced another', async (page) => {
    await enter(page, `#cards [data-id="${A}"] [data-act=detail]`);
    await page.click('#modal [data-act=remove]');
    await page.waitForSelector('#modal #ok');
    await page.keyboard.press('Escape');
  }, `cards detail ${A}`],
  ['a card\'s star, which redraws the cards', async (page) => {
    await enter(page, `#cards [data-id="${A}"] [data-act=star]`);
    await page.waitForSelector(`#cards [data-id="${A}"] .starred`);
  }, `cards star ${A}`],
  ['saving a change in the details, which redraws the cards', async (page) => {
    await enter(page, `#cards [data-id="${A}"] [data-act=detail]`);
    await page.uncheck('#enable');
    await page.click('#ok');
    await page.waitForSelector(`#cards [data-id="${A}"] .warning`);
  }, `cards detail ${A}`],
  ['removing a plugin from its details', async (page) => {
    await enter(page, `#cards [data-id="${A}"] [data-act=detail]`);
    await page.click('#modal [data-act=remove]');
    await page.click('#ok');
    await page.waitForSelector(`#cards [data-id="${A}"]`, { state: 'detached' });
  }, '#q'],
  ['the skip link on the home view', async (page) => {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(focusName), 'body skip', 'the skip link is not the first stop');
    await page.keyboard.press('Enter');
  }, '#home'],
  ['the skip link over a plugin', async (page) => {
    await openPads(page, [A]);
    await enter(page, '.skip');
  }, `frame ${PADS[0]}`],
];

/**
 * Every item of the rail, scrolled to, lies whole inside the rail and the
 * window and answers a click there; the views' names are not cut (a pin's name
 * may end in an ellipsis, its title holds it whole).
 */
const unreachable = (page) => page.evaluate(() => {
  const rail = document.querySelector('#rail');
  const box = rail.getBoundingClientRect();
  return [...rail.querySelectorAll('button')].flatMap((item) => {
    item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = item.getBoundingClientRect();
    const label = item.querySelector('.label');
    const inside = r.width > 0 && r.left >= Math.max(0, box.left) - 0.5 && r.right <= Math.min(innerWidth, box.right) + 0.5;
    const hit = item.contains(document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    const whole = item.dataset.id || label.scrollWidth <= label.clientWidth;
    return inside && hit && whole ? [] : [`${label.textContent}${inside ? '' : ' outside'}${hit ? '' : ' covered'}${whole ? '' : ' clipped'}`];
  });
});

export default function suite(h) {
  // Without motion: axe would otherwise measure colours halfway through the
  // controls' fade into the theme the page has just applied.
  const context = { ignoreHTTPSErrors: true, reducedMotion: 'reduce', viewport: { width: 1280, height: 800 } };
  const test = (name, fn) => h.test(name, fn, { init: online, context });

  for (const [view, show] of VIEWS) for (const dark of [false, true]) {
    test(`axe at 1280 px, ${dark ? 'dark' : 'light'}: ${view}`, async ({ page }) => {
      const release = storeFor(h);
      try {
        await page.goto(h.probeUrl);
        await ready(page);
        if (dark) await darkTheme(page);
        await show(page);
        assert.deepEqual(await audit(page), []);
      } finally {
        release();
      }
    });
  }

  for (const dark of [false, true]) test(`axe at 390 px, ${dark ? 'dark' : 'light'}: home with a plugin open and two pins`, async ({ page }) => {
    const release = storeFor(h);
    try {
      await page.goto(h.probeUrl);
      await ready(page);
      if (dark) await darkTheme(page);
      await page.setViewportSize({ width: 390, height: 800 });
      await act(page, 'pin', GEMATRIA);
      await act(page, 'pin', TEMPLE);
      await launch(page, CALENDAR);
      await act(page, 'returnView');
      assert.deepEqual(await audit(page), []);
    } finally {
      release();
    }
  });

  test('the rail at 320 to 760 px: every item can be scrolled to and pressed', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await act(page, 'pin', GEMATRIA);
    await act(page, 'pin', TEMPLE);
    await page.waitForSelector('#rail .railpin >> nth=1');
    for (const width of [320, 390, 500, 760]) {
      await page.setViewportSize({ width, height: 700 });
      assert.deepEqual(await unreachable(page), [], `${width} px`);
    }
  });

  for (const [what, run, want] of FOCUS) {
    test(`focus: ${what}`, async ({ page }) => {
      await page.goto(h.probeUrl);
      await ready(page);
      await installPads(page, PADS);
      await run(page);
      await focusIs(page, want);
    });
  }

  test('the tab strip: one selected tab and tab stop, the side tab described; arrows mirrored, Home, End', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    await installPads(page, PADS);
    await openPads(page, [C]);
    await split(page);
    const marks = () => page.$$eval('#tabs [role=tab]', (list) => list.map((t) =>
      [t.closest('[data-id]')?.dataset.id ?? 'view', t.getAttribute('aria-selected'), t.tabIndex, t.getAttribute('aria-describedby') ?? '']));
    assert.deepEqual(await marks(), [['view', 'false', -1, ''], [C, 'false', -1, ''], [B, 'true', 0, ''], [A, 'false', -1, 'sideNote']]);
    assert.equal(await page.textContent('#sideNote'), 'מוצגת לצד הלשונית הנבחרת');
    const owned = await page.getAttribute('#tablist', 'aria-owns');
    assert.deepEqual(owned.split(' '), await page.$$eval('#tabs [role=tab]', (list) => list.map((t) => t.id)), 'the list owns every tab, in order');
    const closers = await page.$$eval('#tabs .shut', (list) => list.map((b) => [b.getAttribute('aria-label'), b.tabIndex]));
    assert.deepEqual(closers, [[`סגירת ${PADS[2]}`, -1], [`סגירת ${PADS[1]}`, 0], [`סגירת ${PADS[0]}`, -1]]);

    await page.focus(`#tabs [data-id="${B}"] [role=tab]`);
    // Right to left: ArrowLeft goes on, ArrowRight back; both wrap around.
    for (const [key, want] of [['ArrowLeft', A], ['ArrowLeft', 'view'], ['ArrowRight', A], ['ArrowRight', B], ['Home', 'view'], ['End', A], ['ArrowRight', B], ['ArrowRight', C]]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(focusName), `tab ${want}`, key);
    }
    assert.equal(await page.evaluate(() => window.lumora.page.current), B, 'arrows only move the focus');
    await page.keyboard.press('Enter');
    await page.waitForFunction((c) => window.lumora.page.current === c, C);
    assert.equal(await page.evaluate(focusName), `tab ${C}`, 'choosing a tab keeps the focus on it');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(focusName), `tabs stop ${C}`, 'the chosen tab\'s close button follows it');

    // A tab in the background: its close button follows it while it has the focus.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(focusName), `tab ${B}`);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(focusName), `tabs stop ${B}`, 'a background tab\'s close button');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(focusName), `tab ${B}`, 'back from the close button to its tab');
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await marks(), [['view', 'false', -1, ''], [C, 'true', 0, ''], [B, 'false', -1, ''], [A, 'false', -1, '']],
      'out of the strip, the tab stop is the selected tab again');
    await page.focus(`#tabs [data-id="${B}"] [role=tab]`);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForFunction((b) => !window.lumora.page.sessions.has(b), B);
    await focusIs(page, `tab ${C}`);
  });
}
