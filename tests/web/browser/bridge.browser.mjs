// The bridge with real sessions: a dialog that holds a session's queue, the
// overload rule, closing during a call, and the events plugins receive.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, heardReady, install, open } from '../../support/plugins.mjs';

async function hello(h, page) {
  await page.goto(h.probeUrl);
  await ready(page);
  const m = await install(page, bundleOf('hello'));
  const frame = await open(page, m);
  await heardReady(page, m.id);
  return { m, frame };
}

const issuesOf = (page, id) => page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], id);

export default function suite(h) {
  h.test('a confirmation holds the queue; past 301 pending, calls are dropped with one issue', async ({ page }) => {
    const { m, frame } = await hello(h, page);
    await frame.evaluate(() => {
      window.answered = 0;
      window.confirmed = Kerenta.call('ui.showConfirm', { title: 'מחיקה', content: 'למחוק את הרשימה?', subtitle: 7 });
    });
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#dlg-title'), `הודעה מהתוסף • ${m.name}`);
    assert.deepEqual(await page.$$eval('#modal .body > *', (list) => list.map((el) => [el.localName, el.textContent])),
      [['h3', 'מחיקה'], ['p', 'למחוק את הרשימה?'], ['p', '']]);
    await frame.evaluate(() => {
      for (let i = 0; i < 301; i++) Kerenta.call('app.getLocale').then(() => window.answered++);
    });
    await page.waitForFunction((id) => window.lumora.page.sessions.get(id).pending === 301, m.id);
    assert.equal(await frame.evaluate(() => window.answered), 0, 'a call overtook the dialog');
    assert.deepEqual(await issuesOf(page, m.id), ['עומס בקשות בתוסף']);
    await page.click('#ok');
    assert.deepEqual(await frame.evaluate(() => window.confirmed), { success: true, data: { confirmed: true }, error: null });
    await frame.waitForFunction(() => window.answered === 300);
    await page.waitForTimeout(200);
    assert.equal(await frame.evaluate(() => window.answered), 300, 'the dropped call was answered');
  });

  h.test('closing during a call: nothing is posted or saved, and stop waits for the queue', async ({ page }) => {
    const { m, frame } = await hello(h, page);
    await frame.evaluate(() => {
      Kerenta.call('ui.showConfirm', { title: 'x' });
      localStorage.setItem('late', 'never saved');
    });
    await page.waitForSelector('#modal[open]');
    const stopped = await page.evaluate(async (id) => {
      const lumora = window.lumora;
      const session = lumora.page.sessions.get(id);
      const posted = [];
      const post = session.port.postMessage.bind(session.port);
      session.port.postMessage = (message) => { posted.push(message); post(message); };
      let done = false;
      const stopping = lumora.sessions.stop(id).then((result) => { done = result; });
      await new Promise((resolve) => setTimeout(resolve, 100));
      const early = done;
      lumora.ui.closeModal();
      await stopping;
      return { early, done, posted, frames: document.querySelectorAll('#frames iframe').length, state: await lumora.store.read('state', id) };
    }, m.id);
    assert.deepEqual(stopped, { early: false, done: true, posted: [], frames: 0, state: undefined });
    assert.equal(await page.isVisible('#home'), true);
  });

  h.test('unsaved changes mark the tab and make closing ask first', async ({ page }) => {
    const { m, frame } = await hello(h, page);
    await frame.evaluate(() => Kerenta.call('ui.setUnsavedChanges', { hasChanges: true, message: 'שתי הערות חדשות' }));
    await frame.evaluate(() => Kerenta.call('ui.setTabInfo', { title: 'פרק א' }));
    assert.equal(await page.textContent(`#tabs [data-id="${m.id}"] button[data-act=launch]`), '• פרק א');
    const closing = page.evaluate((id) => window.lumora.sessions.stop(id), m.id);
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#dlg-title'), `סגירת ${m.name}`);
    assert.deepEqual(await page.$$eval('#modal .body p', (list) => list.map((p) => p.textContent)), ['יש שינויים שלא נשמרו. סגירה תגרום לאובדן השינויים.', 'שתי הערות חדשות']);
    // The key goes to the dialog's own button, not to whichever frame the browser
    // last saw focused.
    await page.focus('#modal footer [data-act=dismiss]');
    await page.keyboard.press('Escape');
    assert.equal(await closing, false);
    assert.equal(await page.evaluate((id) => window.lumora.page.sessions.has(id), m.id), true);
    const again = page.evaluate((id) => window.lumora.sessions.stop(id), m.id);
    await page.waitForSelector('#modal[open]');
    await page.click('#ok');
    assert.equal(await again, true);
    assert.equal(await page.evaluate((id) => window.lumora.page.sessions.has(id), m.id), false);
  });

  h.test('reloading hands the plugin its restore state; any other start carries none', async ({ page }) => {
    const { m, frame } = await hello(h, page);
    assert.equal(await frame.evaluate(() => new Promise((resolve) => Kerenta.on('plugin.boot', (boot) => resolve('restore' in boot)))), false);
    await frame.evaluate(() => Kerenta.call('plugin.setRestoreState', { state: { chapter: 3, words: ['שלום'] } }));
    await act(page, 'reload', m.id);
    const reloaded = await (await page.waitForSelector(`#frames iframe[title="${m.name}"]`, { state: 'attached' })).contentFrame();
    await reloaded.waitForFunction(() => window.Kerenta?._booted);
    const restore = await reloaded.evaluate(() => new Promise((resolve) => Kerenta.on('plugin.boot', (boot) => resolve(boot.restore))));
    assert.deepEqual(restore, { reason: 'reloaded', state: { chapter: 3, words: ['שלום'] } });
    await act(page, 'reload', m.id);
    const twice = await (await page.waitForSelector(`#frames iframe[title="${m.name}"]`, { state: 'attached' })).contentFrame();
    await twice.waitForFunction(() => window.Kerenta?._booted);
    assert.deepEqual(await twice.evaluate(() => new Promise((resolve) => Kerenta.on('plugin.boot', (boot) => resolve(boot.restore)))), { reason: 'reloaded', state: null });
  });

  h.test('plugins hear of being hidden and shown, and of the expanded view; hidden sessions cannot prompt', async ({ page }) => {
    const { m, frame } = await hello(h, page);
    await frame.evaluate(() => {
      window.heard = [];
      for (const name of ['plugin.suspended', 'plugin.resumed', 'ui.fullscreenChanged']) {
        Kerenta.on(name, (detail) => window.heard.push([name, detail]));
      }
    });
    const heard = () => frame.evaluate(() => window.heard.splice(0));
    await page.evaluate(() => window.lumora.sessions.activate(''));
    await page.evaluate((id) => window.lumora.sessions.activate(id), m.id);
    await frame.waitForFunction(() => window.heard.length === 2);
    assert.deepEqual(await heard(), [['plugin.suspended', null], ['plugin.resumed', null]]);

    // Playwright's evaluate carries a user gesture, as a click in the plugin would.
    assert.equal((await frame.evaluate(() => Kerenta.call('ui.setFullscreen', { fullscreen: true }))).data, true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), true);
    await frame.click('h1');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.body.classList.contains('wide'));
    await frame.waitForFunction(() => window.heard.length === 2);
    assert.deepEqual(await heard(), [['ui.fullscreenChanged', { fullscreen: true }], ['ui.fullscreenChanged', { fullscreen: false }]]);

    await page.evaluate(() => window.lumora.sessions.activate(''));
    const hidden = await frame.evaluate(async () => [await Kerenta.call('ui.showMessage', { message: 'שלום' }), await Kerenta.call('ui.showConfirm', {})]);
    assert.equal(hidden[0].data, true, 'a hidden session’s message');
    assert.equal(await page.isHidden('#toast'), true, 'a hidden session showed a toast');
    assert.deepEqual(hidden[1].error, { code: 'error.forbidden', message: 'נדרשת לשונית פעילה' });
    await page.evaluate((id) => window.lumora.sessions.activate(id), m.id);
    await frame.evaluate(() => Kerenta.call('ui.showMessage', { message: 'שלום\u202e לכולם' }));
    assert.equal(await page.textContent('#toast'), `${m.name} • שלום  לכולם`);
  });
}
