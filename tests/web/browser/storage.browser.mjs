// Plugin storage in Chromium: what a plugin keeps survives a reload, the
// database's failures never leave memory ahead of it, old rows still load,
// and files the user picks reach the plugin only through the dialog.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, install, mapArg, bytesArg, open, putRows } from '../../support/plugins.mjs';

const NOTEBOOK = { grants: ['fs.user_files.read'] };

async function notebook(h, page, rows = []) {
  await page.goto(h.probeUrl);
  await ready(page);
  if (rows.length) await putRows(page, rows);
  const m = await install(page, bundleOf('notebook'), NOTEBOOK);
  return { m, frame: await open(page, m) };
}

const call = (frame, method, payload) => frame.evaluate(([method, payload]) => Kerenta.call(method, payload), [method, payload]);

async function relaunch(page, m) {
  await page.reload();
  await ready(page);
  return open(page, m);
}

export default function suite(h) {
  h.test('stored pairs and files survive a reload; a row with bytes inline loads and moves them out', async ({ page }) => {
    const id = 'org.example.notebook';
    const old = {
      kv: mapArg(new Map([['notes', ['בראשית']]])),
      local: mapArg(new Map([['theme', 'sepia']])),
      fs: mapArg(new Map([
        ['old', { path: 'old', name: 'old', type: 'directory', size: 0, modified: '2025-01-01T00:00:00.000Z', bytes: null }],
        ['old/a.txt', { path: 'old/a.txt', name: 'a.txt', type: 'file', size: 3, modified: '2025-01-01T00:00:00.000Z', bytes: bytesArg(Buffer.from('abc')) }],
      ]), (entry) => entry),
    };
    const { m, frame } = await notebook(h, page, [['state', id, old]]);
    assert.equal(await frame.textContent('#notes'), 'בראשית', 'stored pairs from before');
    assert.equal(await frame.evaluate(() => localStorage.getItem('theme')), 'sepia');
    assert.equal((await call(frame, 'fs.readFile', { path: 'old/a.txt' })).data.content, 'abc', 'inline bytes');
    for (const [key, value] of [['notes', ['בראשית', 'שמות']], ['zero', 0], ['no', false]]) {
      assert.equal((await call(frame, 'storage.set', { key, value })).data, true);
    }
    await call(frame, 'fs.writeFile', { path: 'new/b.txt', content: 'שלום' });
    const rows = await page.evaluate(async (id) => {
      const { read } = window.lumora.store;
      const row = await read('state', id);
      return { inline: row.fs.get('old/a.txt').bytes, moved: [...(await read('state', `${id}/old/a.txt`))], added: [...(await read('state', `${id}/new/b.txt`))].length };
    }, id);
    assert.deepEqual(rows, { inline: null, moved: [97, 98, 99], added: 8 });

    const again = await relaunch(page, m);
    assert.deepEqual(await again.$$eval('#notes li', (list) => list.map((li) => li.textContent)), ['בראשית', 'שמות']);
    assert.deepEqual((await call(again, 'storage.list')).data, ['no', 'notes', 'zero']);
    assert.equal((await call(again, 'storage.get', { key: 'zero' })).data, 0);
    assert.deepEqual((await call(again, 'fs.readFile', { path: 'old/a.txt' })).data.content, 'abc');
    assert.deepEqual((await call(again, 'fs.readFile', { path: 'new/b.txt' })).data.content, 'שלום');
  });

  h.test('a refused local map is recorded and the old one comes back at the next start', async ({ page }) => {
    const { m, frame } = await notebook(h, page);
    await frame.evaluate(() => { localStorage.a = '1'; localStorage.b = '2'; });
    await call(frame, 'app.getLocale');
    await page.evaluate((id) => {
      const { bridge, page: state } = window.lumora;
      const session = state.sessions.get(id);
      bridge.enqueue(session, { kind: 'local', pairs: [['a', 'x'.repeat(5 * 1024 * 1024)]] });
      bridge.enqueue(session, { kind: 'local', pairs: [['a', 1]] });
    }, m.id);
    await call(frame, 'app.getLocale');
    assert.deepEqual(await page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], m.id), ['הנתונים חורגים ממכסת האחסון המקומי']);
    const again = await relaunch(page, m);
    assert.deepEqual(await again.evaluate(() => Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)])), [['a', '1'], ['b', '2']]);
  });

  h.test('a failed save answers error.storage and memory follows the database, even when it cannot be read back', async ({ page }) => {
    const { m, frame } = await notebook(h, page);
    await call(frame, 'storage.set', { key: 'kept', value: 1 });
    const refuse = (what) => page.evaluate((what) => {
      window.saved = { put: IDBObjectStore.prototype.put, get: IDBObjectStore.prototype.get };
      IDBObjectStore.prototype.put = function put() { throw new DOMException('full', 'QuotaExceededError'); };
      if (what === 'both') IDBObjectStore.prototype.get = function get() { throw new DOMException('gone', 'UnknownError'); };
    }, what);
    const allow = () => page.evaluate(() => Object.assign(IDBObjectStore.prototype, window.saved));
    for (const what of ['put', 'both']) {
      await refuse(what);
      const failed = await call(frame, 'storage.set', { key: `lost-${what}`, value: 2 });
      await allow();
      assert.deepEqual(failed.error, { code: 'error.storage', message: 'השמירה בדפדפן נכשלה' }, what);
      assert.deepEqual((await call(frame, 'storage.list')).data, ['kept'], `memory ahead of the database (${what})`);
    }
    await call(frame, 'storage.set', { key: 'after', value: 3 });
    const stored = await page.evaluate(async (id) => [...(await window.lumora.store.read('state', id)).kv.keys()], m.id);
    assert.deepEqual(stored, ['kept', 'after'], 'a later save wrote over the stored data');
  });

  h.test('a picked file reaches the plugin through the dialog only, and its token ends with the session', async ({ page }) => {
    const { m, frame } = await notebook(h, page);
    const pick = (payload) => frame.evaluate((payload) => { window.picked = Kerenta.call('fs.pickUserFile', payload); }, payload);
    const result = () => frame.evaluate(() => window.picked);

    await pick({ extensions: ['txt', 'PDF', '.doc', 'a b', 5] });
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#dlg-title'), 'אישור קריאה חד־פעמי');
    assert.match(await page.textContent('#modal .body p'), new RegExp(`^התוסף ${m.name} יקבל עותק של הקובץ שבחרת`));
    assert.equal(await page.getAttribute('#pickFile', 'accept'), '.txt,.PDF');
    assert.equal(await page.isDisabled('#ok'), true, 'handing over before choosing');
    await page.setInputFiles('#pickFile', { name: 'דף.txt', mimeType: 'text/plain', buffer: Buffer.from('תוכן הקובץ') });
    await page.click('#ok');
    const chosen = (await result()).data;
    assert.deepEqual({ ...chosen, token: typeof chosen.token }, {
      token: 'string', name: 'דף.txt', size: 19, url: `data:application/octet-stream;base64,${Buffer.from('תוכן הקובץ').toString('base64')}`,
      cancelled: false, access: 'read',
    });
    assert.equal((await call(frame, 'fs.readTextFile', { token: chosen.token })).data, 'תוכן הקובץ');
    assert.equal((await call(frame, 'fs.resolveFileUrl', { token: chosen.token })).data.name, 'דף.txt');

    await pick({});
    await page.waitForSelector('#modal[open]');
    // On the dialog's own button, not on whichever frame the browser last saw focused.
    await page.focus('#modal footer [data-act=dismiss]');
    await page.keyboard.press('Escape');
    assert.deepEqual((await result()).data, { cancelled: true });
    await pick({});
    await page.waitForSelector('#modal[open]');
    await page.setInputFiles('#pickFile', { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
    await page.click('#ok');
    assert.deepEqual((await result()).error, { code: 'error.too_large', message: 'מותר לבחור קובץ עד 10 מגה־בתים' });
    assert.deepEqual((await call(frame, 'fs.pickUserFile', { access: 'write' })).error, { code: 'error.forbidden', message: 'בחירת קובץ לקריאה בלבד' });

    assert.equal((await call(frame, 'fs.revokeFile', { token: chosen.token })).data, true);
    const gone = { code: 'error.not_found', message: 'יש לבחור את הקובץ מחדש' };
    assert.deepEqual((await call(frame, 'fs.readTextFile', { token: chosen.token })).error, gone, 'after revoking');
    await pick({});
    await page.waitForSelector('#modal[open]');
    await page.setInputFiles('#pickFile', { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('b') });
    await page.click('#ok');
    const second = (await result()).data.token;
    const again = await relaunch(page, m);
    assert.deepEqual((await call(again, 'fs.readTextFile', { token: second })).error, gone, 'after a reload');
    await act(page, 'stop', m.id);
  });
}
