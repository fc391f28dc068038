// Sessions in tabs, alone, side by side or stacked: launching, the split view
// and its grip, the tab strip, closing with unsaved changes, wide mode, and the
// events the plugins hear. Plugins are stored as database rows, as installs leave them.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, heardReady } from '../../support/plugins.mjs';
import { installPads } from '../../support/pads.mjs';

const ALLOW = "camera 'none'; microphone 'none'; geolocation 'none'; display-capture 'none'; clipboard-read 'none'; clipboard-write 'none'; usb 'none'; serial 'none'; hid 'none'; payment 'none'; fullscreen 'none'; local-fonts 'none'; web-share 'none'; publickey-credentials-get 'none'; screen-wake-lock 'none'";

async function start(page, url, names = ['אלף', 'בית', 'גימל']) {
  await page.goto(url);
  await ready(page);
  return installPads(page, names);
}

/** Launches through the action and waits until the plugin has booted; gives its frame. */
async function launch(page, id, side = '') {
  if (side) {
    await act(page, 'launch', side);
    await page.waitForFunction((id) => window.lumora.page.current === id, side);
    await act(page, 'split');
    await page.fill('#pickQ', '');
    await page.click(`#pickList [data-id="${id}"] [data-act=pick]`);
  } else {
    await act(page, 'launch', id);
  }
  return booted(page, id);
}

async function booted(page, id) {
  const name = await page.evaluate((id) => window.lumora.page.plugins.get(id).name, id);
  const element = await page.waitForSelector(`#frames iframe[title="${name}"]`, { state: 'attached' });
  const frame = await element.contentFrame();
  await frame.waitForFunction(() => window.Kerenta?._booted === true);
  await heardReady(page, id);
  return frame;
}

const state = (page) => page.evaluate(() => {
  const { page: s } = window.lumora;
  return { current: s.current, side: s.sideId, ratio: s.ratio, pairs: s.pairs.map((p) => ({ ...p })) };
});
const tabs = (page) => page.$$eval('#tabs .tab[data-id]', (list) => list.map((t) => [t.dataset.id, t.className, t.textContent]));
const box = (page, selector) => page.$eval(selector, (el) => {
  const r = el.getBoundingClientRect();
  return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom), width: Math.round(r.width), height: Math.round(r.height) };
});
const grip = (page) => page.$eval('#splitGrip', (g) => [g.hidden, g.getAttribute('aria-orientation'), g.getAttribute('aria-valuenow')]);

export default function suite(h) {
  h.test('launch: the frame settings; a second quick click opens one session; the tab and the title', async ({ page }) => {
    const [a] = await start(page, h.probeUrl);
    await page.evaluate((id) => { document.querySelector(`#cards [data-id="${id}"] .open`).click(); document.querySelector(`#cards [data-id="${id}"] .open`)?.click(); }, a);
    await booted(page, a);
    assert.equal(await page.locator('#frames iframe').count(), 1);
    const attrs = await page.$eval('#frames iframe', (f) => [f.getAttribute('sandbox'), f.getAttribute('allow'), f.referrerPolicy, f.title, f.hasAttribute('srcdoc')]);
    assert.deepEqual(attrs, ['allow-scripts', ALLOW, 'no-referrer', 'אלף', true]);
    assert.deepEqual(await tabs(page), [[a, 'tab active', 'אלף']]);
    assert.equal(await page.getAttribute(`#tabs [data-id="${a}"]`, 'draggable'), 'true');
    assert.equal(await page.getAttribute(`#tabs [data-id="${a}"] [data-act=stop]`, 'aria-label'), 'סגירת אלף');
    assert.equal(await page.title(), 'לומורה • אלף');
    const bar = await page.$$eval('#runtimebar > *', (list) => list.map((el) => (el.dataset.act ? `${el.dataset.act}:${el.getAttribute('aria-label') || el.textContent}` : el.textContent)));
    assert.deepEqual(bar, ['אלף', 'גרסה 2.1.0', '', 'split:פתיחה לצד', 'detail:פרטים והרשאות', 'reload:טעינה מחדש', 'wide:תצוגה מורחבת', 'stop:סגירת התוסף הפעיל']);
    assert.ok(await page.evaluate(() => window.lumora.store.read('meta', 'org.example.pad0').then((m) => m.last > 0)), 'last opening written');
  });

  h.test('split: the picker opens the chosen plugin first, the former current second, at 50; sizes both ways', async ({ page }) => {
    const [a, b, c] = await start(page, h.probeUrl);
    await launch(page, a);
    await act(page, 'split');
    assert.equal(await page.textContent('#dlg-title'), 'פתיחה לצד אלף');
    assert.equal(await page.getAttribute('#pickList', 'data-side'), a);
    const rows = await page.$$eval('#pickList .pickRow', (list) => list.map((r) => r.dataset.id));
    assert.deepEqual(rows.filter((id) => [a, b, c].includes(id)), [b, c], 'no row for the side; never opened, so by name');
    await page.fill('#pickQ', 'בית');
    await page.press('#pickQ', 'Enter');
    await booted(page, b);
    assert.deepEqual(await state(page), { current: b, side: a, ratio: 50, pairs: [{ a: b, b: a, size: 50 }] });
    assert.equal(await page.title(), 'לומורה • בית / אלף');
    assert.deepEqual(await tabs(page), [[b, 'tab active joinedStart', 'בית'], [a, 'tab paired joinedEnd', 'אלף']]);
    assert.deepEqual(await grip(page), [false, 'vertical', '50']);

    await page.setViewportSize({ width: 1000, height: 700 });
    const frames = await box(page, '#frames');
    const first = await box(page, `#frames iframe[title="בית"]`);
    const second = await box(page, `#frames iframe[title="אלף"]`);
    const handle = await box(page, '#splitGrip');
    assert.deepEqual([first.right, first.width], [frames.right, Math.round(frames.width / 2 - 5)], 'first pane at the right');
    assert.deepEqual([second.left, second.width], [frames.left, Math.round(frames.width / 2 - 5)]);
    assert.deepEqual([handle.width, handle.right], [10, Math.round(frames.right - frames.width / 2 + 5)]);

    for (const [width, orientation] of [[760, 'horizontal'], [761, 'vertical'], [700, 'horizontal']]) {
      await page.setViewportSize({ width, height: 700 });
      // The resize event may come after the viewport has changed.
      await page.waitForFunction((want) => document.querySelector('#splitGrip').getAttribute('aria-orientation') === want, orientation)
        .catch(() => assert.fail(`${width} px: not ${orientation}`));
    }
    const tall = await box(page, '#frames');
    const top = await box(page, `#frames iframe[title="בית"]`);
    assert.deepEqual([top.top, top.height], [tall.top, Math.round(tall.height / 2 - 5)], 'stacked: the first pane on top');
  });

  h.test('grip: keys, double click, dragging past the edges; frames ignore the pointer while pressed', async ({ page }) => {
    const [a, b] = await start(page, h.probeUrl);
    await page.setViewportSize({ width: 1000, height: 700 });
    await launch(page, b, a);
    await page.focus('#splitGrip');
    const steps = [['ArrowRight', 45], ['ArrowLeft', 50], ['ArrowLeft', 55], ['ArrowDown', 60], ['ArrowUp', 55], ['Home', 25], ['ArrowRight', 25], ['End', 75], ['ArrowLeft', 75]];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      assert.equal((await state(page)).ratio, want, key);
    }
    assert.deepEqual((await state(page)).pairs, [{ a: b, b: a, size: 75 }], 'the pair keeps the share');
    const frames = await box(page, '#frames');
    const g = await box(page, '#splitGrip');
    const y = frames.top + 100;
    await page.mouse.dblclick(g.left + 5, y);
    assert.equal((await state(page)).ratio, 50);
    // A double click and then a drag still resizes: nothing was selected or dragged natively.
    const at = await box(page, '#splitGrip');
    await page.mouse.move(at.left + 5, y);
    await page.mouse.down();
    assert.deepEqual(await page.$$eval('#frames iframe', (list) => list.map((f) => getComputedStyle(f).pointerEvents)), ['none', 'none']);
    await page.mouse.move(frames.right - frames.width * 0.6, y, { steps: 4 });
    assert.equal((await state(page)).ratio, 60);
    await page.mouse.move(frames.left + 2, y, { steps: 4 });
    assert.equal((await state(page)).ratio, 75, 'held at 75');
    await page.mouse.move(frames.right - 2, y, { steps: 4 });
    assert.equal((await state(page)).ratio, 25, 'held at 25');
    await page.mouse.up();
    assert.equal(await page.evaluate(() => getSelection().toString()), '');
    assert.deepEqual(await page.$$eval('#frames iframe', (list) => list.map((f) => getComputedStyle(f).pointerEvents)), ['auto', 'auto']);
  });

  h.test('pairs: swapping keeps the divider, the second member shows the pair, closing leaves the other alone', async ({ page }) => {
    const [a, b, c] = await start(page, h.probeUrl);
    await launch(page, b, a);
    await page.evaluate(() => window.lumora.page.ratio);
    await page.focus('#splitGrip');
    for (let i = 0; i < 2; i++) await page.keyboard.press('ArrowLeft');
    assert.equal((await state(page)).ratio, 60);
    await act(page, 'swap');
    assert.deepEqual(await state(page), { current: a, side: b, ratio: 40, pairs: [{ a, b, size: 40 }] });
    await launch(page, c);
    assert.deepEqual(await grip(page), [true, 'vertical', '40']);
    assert.deepEqual(await tabs(page), [[a, 'tab joinedStart', 'אלף'], [b, 'tab joinedEnd', 'בית'], [c, 'tab active', 'גימל']]);
    await act(page, 'launch', b);
    assert.deepEqual(await state(page), { current: a, side: b, ratio: 40, pairs: [{ a, b, size: 40 }] }, 'the pair, a first, its own share');
    const hidden = await page.$$eval('#frames iframe', (list) => list.map((f) => [f.title, f.hidden, f.className]));
    assert.deepEqual(hidden, [['אלף', false, 'first'], ['בית', false, 'second'], ['גימל', true, '']]);
    // The hidden frame keeps its boxes and lies over both panes: it must neither show nor take the pointer.
    const hits = await page.$$eval('#frames iframe:not([hidden])', (list) => list.map((f) => {
      const r = f.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.title;
    }));
    assert.deepEqual(hits, ['אלף', 'בית']);
    assert.equal(await page.$eval('#frames iframe[hidden]', (f) => getComputedStyle(f).visibility), 'hidden');

    await act(page, 'stop', a);
    assert.deepEqual(await state(page), { current: b, side: '', ratio: 40, pairs: [] }, 'the side session stays, alone and current');
    await act(page, 'launch', c);
    await act(page, 'stop', c);
    assert.deepEqual([await page.isVisible('#home'), (await state(page)).current], [true, ''], 'home even with a session in the background');
    assert.deepEqual(await tabs(page), [[b, 'tab', 'בית']]);
    // Ending a split keeps both tabs.
    await launch(page, c, b);
    await act(page, 'split');
    assert.deepEqual(await state(page), { current: c, side: '', ratio: 50, pairs: [] });
    assert.equal(await page.locator('#tabs .tab[data-id]').count(), 2);
  });

  h.test('tabs: dragging moves whole groups, onto its own pair nothing; middle click closes, not while busy; dirty mark', async ({ page }) => {
    const [a, b, c] = await start(page, h.probeUrl);
    await launch(page, a);
    await launch(page, c, b);
    const order = async () => (await tabs(page)).map(([id]) => id);
    assert.deepEqual(await order(), [a, c, b]);
    await page.dragAndDrop(`#tabs [data-id="${a}"]`, `#tabs [data-id="${b}"]`);
    assert.deepEqual(await order(), [c, b, a], 'behind the whole pair');
    await page.dragAndDrop(`#tabs [data-id="${b}"]`, `#tabs [data-id="${c}"]`);
    assert.deepEqual(await order(), [c, b, a], 'own pair: no change');
    await page.dragAndDrop(`#tabs [data-id="${b}"]`, `#tabs [data-id="${a}"]`);
    assert.deepEqual(await order(), [a, c, b], 'the pair moves together');

    const frame = await booted(page, c);
    await frame.fill('#pad', 'פרק א\nשורה');
    await page.waitForFunction((id) => document.querySelector(`#tabs [data-id="${id}"]`).textContent === '• פרק א', c);

    await page.evaluate(() => { window.lumora.page.busy = true; });
    await page.click(`#tabs [data-id="${a}"] .name`, { button: 'middle' });
    assert.equal(await page.locator('#tabs .tab[data-id]').count(), 3, 'nothing while busy');
    await page.evaluate(() => { window.lumora.page.busy = false; });
    await page.click(`#tabs [data-id="${a}"] .name`, { button: 'middle' });
    await page.waitForFunction((id) => !document.querySelector(`#tabs [data-id="${id}"]`), a);
  });

  h.test('closing: unsaved changes ask with the plugin\'s text; refused keeps it; another dialog open keeps it', async ({ page }) => {
    const [a] = await start(page, h.probeUrl);
    const frame = await launch(page, a);
    await frame.fill('#pad', 'טיוטה');
    await page.waitForFunction(() => document.querySelector('#tabs .tab.active').textContent.startsWith('• '));
    await act(page, 'stop', a);
    assert.equal(await page.textContent('#dlg-title'), 'סגירת אלף');
    assert.deepEqual(await page.$$eval('#modal .body p', (list) => list.map((p) => p.textContent)), ['יש שינויים שלא נשמרו. סגירה תגרום לאובדן השינויים.', '5 תווים לא נשמרו']);
    assert.equal(await page.textContent('#ok'), 'סגירה בכל זאת');
    await page.click('#modal footer [data-act=dismiss]');
    assert.equal(await page.locator('#frames iframe').count(), 1);
    await page.evaluate(() => window.lumora.ui.modal('אחר', window.lumora.markup.html``));
    assert.equal(await page.evaluate((id) => window.lumora.actions.handleAction('stop', id), a), false);
    assert.equal(await page.textContent('#dlg-title'), 'אחר');
    await page.evaluate(() => window.lumora.ui.closeModal());
    await act(page, 'stop', a);
    await page.click('#ok');
    await page.waitForSelector('#frames iframe', { state: 'detached' });
  });

  h.test('reload hands the restore state and reopens beside the former side; other starts carry none', async ({ page }) => {
    const [a, b] = await start(page, h.probeUrl);
    let frame = await launch(page, b, a);
    assert.equal(await frame.evaluate(() => window.bootRestore), null);
    await frame.fill('#pad', 'עמוד 12');
    await page.waitForFunction(() => window.lumora.page.sessions.get('org.example.pad1').restore?.text === 'עמוד 12');
    await page.evaluate(() => { window.lumora.page.sessions.get('org.example.pad1').dirty = false; });
    await act(page, 'reload');
    frame = await booted(page, b);
    assert.deepEqual(await frame.evaluate(() => window.bootRestore), { reason: 'reloaded', state: { text: 'עמוד 12' } });
    assert.equal(await frame.inputValue('#pad'), 'עמוד 12');
    assert.deepEqual(await state(page), { current: b, side: a, ratio: 50, pairs: [{ a: b, b: a, size: 50 }] });
  });

  h.test('events: wide mode and its ways out, suspended and resumed to visible sessions only', async ({ page }) => {
    const [a, b, c] = await start(page, h.probeUrl);
    const fc = await launch(page, c);
    const fb = await launch(page, b, a);
    const fa = await booted(page, a);
    const heard = async (frame) => frame.evaluate(() => window.heard.splice(0));
    for (const f of [fa, fb, fc]) await heard(f);

    await act(page, 'wide');
    assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), true);
    assert.equal(await page.isVisible('#top'), false);
    assert.deepEqual(await heard(fb), ['ui.fullscreenChanged:true']);
    // The focus is in the plugin's frame, which passes Escape on to the page.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.body.classList.contains('wide'));
    await fb.waitForFunction(() => window.heard.length > 0);
    assert.deepEqual(await heard(fb), ['ui.fullscreenChanged:false']);
    await act(page, 'wide');
    await act(page, 'launch', c);
    assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), false, 'a change of current leaves wide mode');
    assert.deepEqual(await heard(fb), ['ui.fullscreenChanged:true', 'ui.fullscreenChanged:false', 'plugin.suspended']);
    assert.deepEqual(await heard(fa), ['plugin.suspended']);
    assert.deepEqual(await heard(fc), ['plugin.resumed']);

    // Headless Chromium never hides a page: say so, and tell the document.
    const visibility = (hidden) => page.evaluate((hidden) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await visibility(true);
    await visibility(false);
    await page.waitForFunction(() => true);
    assert.deepEqual([await heard(fa), await heard(fb), await heard(fc)], [[], [], ['plugin.suspended', 'plugin.resumed']]);
  });

  h.test('load timer: without "ready" for 10,000 ms the warning shows; the session stays open and may still become ready', async ({ page }) => {
    const [a, b] = await start(page, h.probeUrl, ['אלף', 'בית']);
    // From here on the page's time moves only when the test moves it; waits poll on timers of their own.
    await page.clock.install();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const until = (fn, arg) => page.waitForFunction(fn, arg, { polling: 50 });
    // The guest's "ready" is held back at the host's end of its channel until the test lets it through.
    await page.evaluate(() => {
      const { sessions } = window.lumora.page;
      sessions.set = (id, session) => {
        delete sessions.set;
        const deliver = session.port.onmessage;
        const held = [];
        session.port.onmessage = (event) => (event.data?.kind === 'ready' ? held.push(event) : deliver(event));
        window.letReady = () => {
          session.port.onmessage = deliver;
          held.forEach(deliver);
        };
        return sessions.set(id, session);
      };
    });
    const opened = async (id, name) => {
      await act(page, 'launch', id);
      await until((name) => document.querySelector(`#frames iframe[title="${name}"]`), name);
      const frame = await (await page.$(`#frames iframe[title="${name}"]`)).contentFrame();
      await frame.waitForFunction(() => window.Kerenta?._booted === true, null, { polling: 50 });
      return frame;
    };
    const fa = await opened(a, 'אלף');
    const session = () => page.evaluate((id) => {
      const s = window.lumora.page.sessions.get(id);
      return s && { ready: s.ready, issues: [...s.issues], current: window.lumora.page.current === id };
    }, a);
    const issuesButton = () => page.evaluate(() => document.querySelector('#runtimebar [data-act=issues]')?.textContent ?? '');

    await page.clock.runFor(9999);
    assert.deepEqual(await session(), { ready: false, issues: [], current: true });
    assert.equal(await issuesButton(), '');
    await page.clock.runFor(1);
    assert.deepEqual(await session(), { ready: false, issues: ['טעינת התוסף לא הושלמה. ייתכן שנדרשת יכולת של קרנטה'], current: true });
    assert.equal(await issuesButton(), 'מגבלות (1)');
    assert.deepEqual(await tabs(page), [[a, 'tab active', 'אלף']], 'the session stays open');
    await act(page, 'issues', a);
    assert.equal(await page.textContent('#modal .note'), 'טעינת התוסף לא הושלמה. ייתכן שנדרשת יכולת של קרנטה');
    await act(page, 'dismiss');

    await page.evaluate(() => window.letReady());
    await until((id) => window.lumora.page.sessions.get(id).ready, a);
    await fa.evaluate(() => window.heard.splice(0));
    await opened(b, 'בית');
    await until(() => window.lumora.page.current === 'org.example.pad1');
    await fa.waitForFunction(() => window.heard.length > 0, null, { polling: 50 });
    assert.deepEqual(await fa.evaluate(() => window.heard), ['plugin.suspended'], 'a late "ready" counts: hidden, it hears so');
    assert.deepEqual((await session()).issues.length, 1, 'no second warning');
  });
}
