// The guest loader in Chromium: a plugin's pages, styles, modules and data
// served from its package inside the sandboxed frame, the emulated browser
// facilities, and the loader's reports.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, install, open } from '../../support/plugins.mjs';
import { policy } from '../../../web/runtime/guest/policy.js';

const issuesOf = (page, id) => page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], id);

/** Waits until the session's issues hold every text. */
const reported = (page, id, texts) => page.waitForFunction(([id, texts]) => {
  const issues = window.lumora.page.sessions.get(id)?.issues;
  return texts.every((text) => issues?.has(text));
}, [id, texts]);

async function atlas(h, page) {
  await page.goto(h.probeUrl);
  await ready(page);
  const m = await install(page, bundleOf('atlas'));
  const frame = await open(page, m);
  await frame.waitForFunction(() => window.results);
  return { m, frame };
}

export default function suite(h) {
  h.test('the entry page is rewritten: its modules, styles, fonts, pictures and sub-pages come from the package', async ({ page }) => {
    const { m, frame } = await atlas(h, page);
    assert.deepEqual(await frame.evaluate(() => window.results), { total: 6, label: 'מקורות' }, 'modules across folders');
    assert.equal(await frame.evaluate(() => window.classicRan), true);
    const look = await frame.evaluate(async () => ({
      color: getComputedStyle(document.querySelector('h1')).color,
      font: (await document.fonts.load('16px AtlasSerif')).length,
      body: getComputedStyle(document.body).backgroundImage,
      styled: document.querySelector('#styled').getAttribute('style'),
      framed: getComputedStyle(document.querySelector('#side')).backgroundImage,
      dot: document.querySelector('#dot').naturalWidth,
      remote: document.querySelector('#remote').hasAttribute('src'),
      use: document.querySelector('#mark-use').getAttribute('href'),
    }));
    assert.equal(look.color, 'rgb(10, 20, 30)', 'both @import forms');
    assert.equal(look.font, 1, 'the font face from the package');
    for (const key of ['body', 'styled', 'framed']) assert.match(look[key], /url\("blob:/, key);
    assert.equal(look.dot, 4, 'a picture with query and fragment');
    assert.equal(look.remote, false, 'a picture from outside keeps its address');
    assert.equal(look.use, '#mark');

    const head = await frame.evaluate(() => [...document.head.children].map((el) => [el.localName, el.getAttribute('http-equiv') ?? el.getAttribute('type') ?? el.getAttribute('rel'), el.getAttribute('content') ?? '']));
    assert.deepEqual(head.slice(0, 2).map(([name, kind]) => [name, kind]), [['meta', 'Content-Security-Policy'], ['script', 'importmap']]);
    assert.equal(head[0][2], policy);
    assert.deepEqual(head.filter(([name]) => name === 'link').map(([, rel]) => rel), ['resource', 'stylesheet', 'resource'],
      'a resource link that is also a fetching kind kept');
    const resources = await frame.evaluate(() => [...document.querySelectorAll('link[rel=resource]')].map((link) => link.getAttribute('href')));
    assert.deepEqual(resources, ['https://package.invalid/data/books.json', null], 'resource links: a package address, or none');
    assert.equal(head.filter(([name, kind]) => name === 'meta' && kind).length, 1, 'the page’s own http-equiv kept');
    const map = await frame.evaluate(() => JSON.parse(document.querySelector('script[type=importmap]').textContent).imports);
    assert.deepEqual(Object.keys(map).sort(), ['lumora:js%2Fapp.mjs', 'lumora:js%2Fclassic.js', 'lumora:js%2Flazy.js', 'lumora:js%2Flib%2Flabel.js', 'lumora:js%2Flib%2Fsum.js', 'lumora:pages%2Fside.js']);
    assert.equal(await frame.evaluate(() => document.querySelectorAll('base, script[src^="https"]').length), 0);

    const frames = await frame.evaluate(() => Object.fromEntries([...document.querySelectorAll('iframe')].map((f) => [f.id, [f.hasAttribute('src'), f.hasAttribute('allow'), f.getAttribute('srcdoc') ?? '']])));
    assert.deepEqual(frames.self, [false, false, ''], 'a frame of the entry page itself');
    assert.deepEqual(frames.missing, [false, false, '']);
    assert.deepEqual(frames.side.slice(0, 2), [false, false]);
    const sub = await (await (await frame.$('#side')).contentFrame()).evaluate(() => new Promise((resolve) => {
      const look = () => resolve({
        color: getComputedStyle(document.querySelector('#said')).color,
        ran: document.querySelector('#said').dataset.ran,
        background: getComputedStyle(document.querySelector('#said')).backgroundImage.slice(0, 19),
        frames: document.querySelectorAll('iframe').length,
        peer: typeof RTCPeerConnection,
      });
      if (document.readyState === 'complete') look();
      else addEventListener('load', look);
    }));
    assert.deepEqual(sub, { color: 'rgb(40, 50, 60)', ran: 'yes', background: 'url("data:image/png', frames: 0, peer: 'undefined' }, 'the sub-page with its style and script');

    await reported(page, m.id, ['קובץ לא זמין בחבילה • https://cdn.example/analytics.js', 'קובץ לא זמין בחבילה • https://elsewhere.example/list.json', 'דף משנה לא נמצא בחבילה • index.html',
      'דף משנה לא נמצא בחבילה • pages/none.html']);
  });

  h.test('package data by fetch and XMLHttpRequest, resources and frames set at run time, and the reports', async ({ page }) => {
    const { m, frame } = await atlas(h, page);
    const got = await frame.evaluate(async () => {
      const books = (await (await fetch('./data/books.json?fresh=1')).json()).books;
      const xhr = await new Promise((resolve) => {
        const request = new XMLHttpRequest();
        request.open('GET', 'data/books.json');
        request.onload = () => resolve(JSON.parse(request.responseText).books.length);
        request.send();
      });
      // A script resolves its data against the resource link's address.
      const list = document.querySelector('link[rel=resource]').href;
      const resource = (await (await fetch(new URL('./books.json', list))).json()).books.length;
      const refused = await Promise.all(['nothing.json', 'http://plain.example/x'].map((target) => fetch(target).then(() => 'fetched', (error) => `${error.name}: ${error.message}`)));
      const script = document.createElement('script');
      script.src = 'js/lazy.js';
      await new Promise((resolve) => { script.onload = resolve; document.head.append(script); });
      // A script reads its own address as the package's, and a file named from it loads too.
      const beside = document.createElement('script');
      beside.src = new URL('classic.js', script.src).href;
      const outside = document.createElement('script');
      outside.src = 'https://cdn.example/other.js';
      const addresses = [script.src, beside.getAttribute('src').slice(0, 5), outside.src];
      // A library finds its images from the address a style sheet gives one of them;
      // a Blob URL the page made itself names no package file, whatever its fragment.
      const sheet = getComputedStyle(document.body).backgroundImage.replace(/^url\("|"\)$/g, '');
      const found = await (await fetch(sheet.replace(/img\/dot\.png$/, 'data/books.json'))).text();
      const own = await (await fetch(`${URL.createObjectURL(new Blob(['own']))}#data/books.json`)).text();
      const fromSheet = [sheet.slice(sheet.indexOf('#')), JSON.parse(found).books.length, own];
      const img = document.createElement('img');
      img.setAttribute('SRC', 'img/dot.png');
      const frameEl = document.createElement('iframe');
      frameEl.src = 'pages/extra.html';
      const other = document.createElement('iframe');
      other.setAttribute('src', 'pages/none.html');
      document.body.append(frameEl, other);
      return {
        books, xhr, resource, refused, lazy: window.lazyRan, addresses, sheet: fromSheet, img: img.src.slice(0, 5),
        frame: [frameEl.getAttribute('src'), frameEl.srcdoc.includes('נוסף')],
        // Nothing but the prelude every frame document starts with.
        other: other.srcdoc.replace(/^<script>[^]*<\/script>$/, ''),
      };
    });
    assert.deepEqual(got, {
      books: ['בראשית', 'שמות'], xhr: 2, resource: 2, refused: ['TypeError: קובץ מקומי לא נמצא', 'TypeError: קובץ מקומי לא נמצא'],
      lazy: true, addresses: ['https://package.invalid/js/lazy.js', 'blob:', 'https://cdn.example/other.js'],
      sheet: ['#https://package.invalid/img/dot.png', 2, 'own'], img: 'blob:', frame: [null, true], other: '',
    });
    await frame.evaluate(() => {
      setTimeout(() => { throw new Error('boom'); });
      Promise.reject(new Error('nope'));
      const late = document.createElement('script');
      late.src = 'https://cdn.example/late.js';
      document.head.append(late);
    });
    await reported(page, m.id, ['Uncaught Error: boom', 'nope', 'טעינת סקריפט נכשלה', 'הדפדפן חסם משאב • script-src-elem',
      'דף משנה לא נמצא בחבילה • pages/none.html']);
    assert.ok((await issuesOf(page, m.id)).every((text) => text.length <= 240));
  });

  h.test('the Kerenta object: late start events, one registration per callback, refused payloads, lazy streams', async ({ page }) => {
    const { m, frame } = await atlas(h, page);
    const seen = await frame.evaluate(async () => {
      const calls = [];
      const late = (detail) => calls.push(['boot', detail.plugin.name, detail.theme.mode]);
      Kerenta.on('plugin.boot', late);
      Kerenta.on('plugin.boot', late);
      const removed = () => calls.push(['removed']);
      Kerenta.on('plugin.ready', removed);
      Kerenta.off('plugin.ready', removed);
      Kerenta.on('plugin.ready', (detail) => calls.push(['ready', detail]));
      Kerenta.on('plugin.ready', 'not a function');
      const synchronous = calls.length;
      await new Promise((resolve) => setTimeout(resolve));
      let refused = '';
      try {
        await Kerenta.call('app.getLocale', { callback: () => 1 });
      } catch (error) {
        refused = error.name;
      }
      Kerenta.call('search.query', { q: 'never iterated' });
      const iterator = Kerenta.call('semantic.nearest', {});
      let thrown = null;
      try {
        await iterator.next();
      } catch (error) {
        thrown = [error.code, error.message];
      }
      return { booted: Kerenta._booted, synchronous, calls, refused, thrown };
    });
    assert.deepEqual(seen, {
      booted: true, synchronous: 0, calls: [['boot', m.name, 'light'], ['ready', null]], refused: 'DataCloneError',
      thrown: ['error.permission_denied', 'אין הרשאה לפעולה זו • search.semantic.read'],
    });
    assert.deepEqual((await issuesOf(page, m.id)).filter((text) => text.includes('search.')), ['אין הרשאה לפעולה זו • search.semantic.read'],
      'a stream never iterated was sent');
  });

  h.test('Web Storage: named properties, the mirror across a relaunch, and the 5 MB refusal', async ({ page }) => {
    const { m, frame } = await atlas(h, page);
    const named = await frame.evaluate(() => {
      const s = localStorage;
      s.a = 1;
      s.setItem('b', 'two');
      s.getItem = 'shadowed';
      s.length = 'stored too';
      const seen = {
        a: s.a, missing: s.missing, missingItem: s.getItem('missing'), member: typeof s.getItem,
        stored: s.getItem('getItem'), lengthKey: s.getItem('length'), length: s.length, keys: Object.keys(s),
        has: ['a' in s, 'zzz' in s, 'key' in s], first: s.key(0), outOfRange: s.key(9), tag: String(s),
      };
      delete s.a;
      seen.afterDelete = [s.getItem('a'), Object.keys(s)];
      sessionStorage.x = 'gone with the frame';
      return seen;
    });
    assert.deepEqual(named, {
      a: '1', missing: undefined, missingItem: null, member: 'function', stored: 'shadowed', lengthKey: 'stored too',
      length: 4, keys: ['a', 'b', 'getItem', 'length'], has: [true, false, true], first: 'a', outOfRange: null,
      tag: '[object Storage]', afterDelete: [null, ['b', 'getItem', 'length']],
    });
    const refusal = await frame.evaluate(() => {
      const big = 'x'.repeat(5 * 1024 * 1024);
      const tries = [() => localStorage.setItem('big', big), () => { localStorage.big = big; }];
      return tries.map((run) => {
        try {
          run();
          return 'stored';
        } catch (error) {
          return [error.name, localStorage.getItem('big'), localStorage.length];
        }
      });
    });
    assert.deepEqual(refusal, [['QuotaExceededError', null, 3], ['QuotaExceededError', null, 3]]);
    // The mirror is saved through the session's queue; a call after it returns once it is written.
    await frame.evaluate(() => Kerenta.call('app.getLocale'));
    await act(page, 'stop', m.id);
    await page.waitForFunction((id) => !window.lumora.page.sessions.has(id), m.id);
    const again = await open(page, m);
    assert.deepEqual(await again.evaluate(() => [Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)]), sessionStorage.length]),
      [[['b', 'two'], ['getItem', 'shadowed'], ['length', 'stored too']], 0]);
  });
}
