// The HTTPS relay in Chromium against a local HTTPS server that the browser
// reaches under the public names of approved targets.
import assert from 'node:assert/strict';
import { launchBrowser, ready } from '../../support/browser.mjs';
import { startHttps } from '../../support/https.mjs';
import { bundleOf, install, open } from '../../support/plugins.mjs';

const FAILED = 'הבקשה נכשלה. ייתכן שהאתר מגביל בקשות מדפדפן, מפנה לכתובת אחרת או מחזיר קובץ גדול מדי';
const SEFARIA = 'https://www.sefaria.org/api';
const VERSION = 'https://raw.githubusercontent.com/templemodel/temple3d/main/version.txt';

/** The test site: what each path answers, and what it saw. */
function site() {
  const seen = [];
  const open = { 'access-control-allow-origin': '*' };
  const routes = {
    '/api/echo': (request, response, body) => {
      response.writeHead(200, { ...open, 'content-type': 'application/json', 'x-extra': 'hidden from the page' });
      response.end(JSON.stringify({ method: request.method, body }));
    },
    '/api/cookie': (request, response) => response.writeHead(200, { ...open, 'set-cookie': 'session=1; Secure; SameSite=None' }).end('set'),
    '/api/cached': (request, response) => response.writeHead(200, { ...open, 'cache-control': 'max-age=600' }).end(String(seen.length)),
    '/api/missing': (request, response) => response.writeHead(404, open).end('none'),
    '/api/empty': (request, response) => response.writeHead(204, open).end(),
    '/api/moved': (request, response) => response.writeHead(302, { ...open, location: '/api/echo' }).end(),
    '/api/closed': (request, response) => response.writeHead(200).end('no cross-origin answer'),
    '/api/huge': (request, response) => {
      response.writeHead(200, open);
      response.end(Buffer.alloc(10 * 1024 * 1024 + 1, 97));
    },
    '/api/stalled': (request, response) => {
      response.writeHead(200, open);
      response.write('first bytes');
    },
    '/api/slow': () => {},
    '/templemodel/temple3d/main/version.txt': (request, response) => response.writeHead(200, open).end('1.2.3'),
  };
  const handler = (request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const record = { method: request.method, path: request.url, headers: request.headers, body, aborted: false };
      if (request.method !== 'OPTIONS') seen.push(record);
      response.on('close', () => { if (!response.writableFinished) record.aborted = true; });
      if (request.method === 'OPTIONS') {
        response.writeHead(204, { ...open, 'access-control-allow-headers': 'authorization, content-type, accept', 'access-control-allow-methods': 'GET, POST, HEAD' }).end();
        return;
      }
      const route = routes[new URL(request.url, 'https://x').pathname];
      if (route) route(request, response, body);
      else response.writeHead(404, open).end();
    });
  };
  return { seen, handler };
}

export default function suite(h) {
  h.test('relayed requests: kept headers, no cookie, referrer or cache, both result shapes, and every failure', async () => {
    const { seen, handler } = site();
    const server = await startHttps(['www.sefaria.org', 'hebrewbooks.org', 'raw.githubusercontent.com'], handler);
    const browser = await launchBrowser(server.args);
    try {
      const page = await (await browser.newContext()).newPage();
      await page.goto(h.probeUrl);
      await ready(page);
      const m = await install(page, bundleOf('sources'), { grants: ['network.access'] });
      assert.deepEqual(m.urls, [SEFARIA, 'https://hebrewbooks.org']);
      const frame = await open(page, m);
      const call = (method, payload) => frame.evaluate(([method, payload]) => Kerenta.call(method, payload), [method, payload]);
      const stream = (payload) => frame.evaluate(async (payload) => {
        const chunks = [];
        try {
          for await (const chunk of Kerenta.call('network.fetchStream', payload)) chunks.push(chunk);
          return chunks;
        } catch (error) {
          return `${error.code} ${error.message}`;
        }
      }, payload);

      const chunks = await stream({ url: `${SEFARIA}/echo?q=1`, headers: { Accept: 'application/json', Authorization: 'Bearer t', 'X-Api-Key': 'secret' } });
      assert.deepEqual(chunks.map((c) => [c.type, c.sequence]), [['response', 0], ['data', 1]]);
      assert.deepEqual([chunks[0].status, chunks[0].ok, chunks[0].headers['content-type'], chunks[0].headers['x-extra']], [200, true, 'application/json', undefined]);
      assert.deepEqual(JSON.parse(chunks[1].body), { method: 'GET', body: '' });
      const echo = seen.at(-1);
      assert.equal(echo.path, '/api/echo?q=1');
      assert.equal(echo.headers.authorization, 'Bearer t');
      assert.equal(echo.headers.accept, 'application/json');
      for (const name of ['x-api-key', 'cookie', 'referer']) assert.equal(echo.headers[name], undefined, name);

      const posted = await frame.evaluate(async (url) => {
        const response = await fetch(url, { method: 'post', body: 'שלום', headers: { 'content-type': 'text/plain' } });
        const empty = await fetch(url.replace('echo', 'empty'));
        return [response.status, await response.json(), empty.status, empty.body];
      }, `${SEFARIA}/echo`);
      assert.deepEqual(posted, [200, { method: 'POST', body: 'שלום' }, 204, null]);
      assert.equal((await call('lumora.fetch', { url: `${SEFARIA}/echo`, method: 'GET', body: 'dropped' })).data.status, 200);
      assert.equal(seen.at(-1).body, '', 'a body sent with GET');

      await call('lumora.fetch', { url: `${SEFARIA}/cookie` });
      await call('lumora.fetch', { url: `${SEFARIA}/echo` });
      assert.equal(seen.at(-1).headers.cookie, undefined, 'a cookie came back');
      const cached = await Promise.all([1, 2].map(async () => new TextDecoder().decode(new Uint8Array(Object.values((await call('lumora.fetch', { url: `${SEFARIA}/cached` })).data.bytes)))));
      assert.notEqual(cached[0], cached[1], 'a response came from the cache');

      const missing = await call('lumora.fetch', { url: `${SEFARIA}/missing` });
      assert.deepEqual([missing.success, missing.data.status], [true, 404]);
      const failure = (code) => ({ code, message: FAILED });
      // [payload, error, the fault it would catch]
      for (const [payload, error, fault] of [
        [{ url: `${SEFARIA}/moved` }, failure('error.network'), 'a redirect followed'],
        [{ url: `${SEFARIA}/closed` }, failure('error.network'), 'a refused cross-origin answer'],
        [{ url: `${SEFARIA}/huge` }, failure('error.network'), 'a body past 10 MB'],
        [{ url: `${SEFARIA}/stalled`, timeoutMs: 400 }, failure('error.timeout'), 'a stalled body'],
        [{ url: `${SEFARIA}/slow`, timeoutMs: 300 }, failure('error.timeout'), 'no answer at all'],
        [{ url: `${SEFARIA}/echo`, timeoutMs: 0 }, { code: 'error.invalid_params', message: 'פרמטרים לא תקינים' }, 'a zero timeout'],
        [{ url: `${SEFARIA}/echo`, method: 'put' }, { code: 'error.invalid_params', message: 'פרמטרים לא תקינים' }, 'PUT'],
        [{ url: `${SEFARIA}/echo`, method: 'POST', body: 'x'.repeat(1024 * 1024 + 1) }, { code: 'error.invalid_params', message: 'פרמטרים לא תקינים' }, 'a body past 1 MB'],
        [{ url: 'https://www.sefaria.org/texts' }, { code: 'error.forbidden', message: 'הכתובת אינה ברשימת היעדים המאושרים' }, 'outside the target'],
        [{ url: 'notaurl' }, { code: 'error.invalid_params', message: 'כתובת לא תקינה' }, 'not an address'],
      ]) {
        assert.deepEqual((await call('lumora.fetch', payload)).error, error, fault);
      }
      assert.deepEqual(await stream({ url: `${SEFARIA}/moved` }), `error.network ${FAILED}`, 'the stream throws the envelope’s code');

      // The frame goes with the session, so this call is never answered.
      frame.evaluate((url) => Kerenta.call('lumora.fetch', { url }), `${SEFARIA}/slow`).catch(() => {});
      await page.waitForFunction((id) => window.lumora.page.sessions.get(id).controllers.size === 1, m.id);
      await page.evaluate((id) => window.lumora.sessions.stop(id), m.id);
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(seen.at(-1).path, '/api/slow');
      assert.equal(seen.at(-1).aborted, true, 'the server did not see the request end');
    } finally {
      await browser.close();
      await server.close();
    }
  });

  h.test('the Temple reads its version file with plain GETs only; without the grant nothing is sent', async () => {
    const { seen, handler } = site();
    const server = await startHttps(['raw.githubusercontent.com', 'www.sefaria.org'], handler);
    const browser = await launchBrowser(server.args);
    try {
      const page = await (await browser.newContext()).newPage();
      await page.goto(h.probeUrl);
      await ready(page);
      const m = await install(page, bundleOf('version-check'), { grants: ['network.access'] });
      const frame = await open(page, m);
      const call = (payload) => frame.evaluate((payload) => Kerenta.call('lumora.fetch', payload), payload);
      const version = await call({ url: `${VERSION}?t=1734739200000` });
      assert.equal(new TextDecoder().decode(new Uint8Array(Object.values(version.data.bytes))), '1.2.3');
      const only = { code: 'error.forbidden', message: 'מותרת קריאת גרסה בלבד' };
      for (const [payload, error, fault] of [
        [{ url: VERSION, headers: { accept: 'text/plain' } }, only, 'a header'],
        [{ url: VERSION, method: 'POST', body: 'x' }, only, 'a body'],
        [{ url: VERSION, method: 'HEAD' }, only, 'HEAD'],
        [{ url: `${VERSION}?t=123` }, { code: 'error.forbidden', message: 'הכתובת אינה ברשימת היעדים המאושרים' }, 'a short t'],
      ]) {
        assert.deepEqual((await call(payload)).error, error, fault);
      }

      const sources = await install(page, bundleOf('sources'));
      const ungranted = await open(page, sources);
      const before = seen.length;
      const refused = await ungranted.evaluate(async (url) => {
        const plain = (await Kerenta.call('lumora.fetch', { url })).error;
        try {
          for await (const chunk of Kerenta.call('network.fetchStream', { url })) return chunk;
        } catch (error) {
          return [plain, { code: error.code, message: error.message }];
        }
      }, `${SEFARIA}/echo`);
      const denied = { code: 'error.permission_denied', message: 'אין הרשאה לפעולה זו • network.access' };
      assert.deepEqual(refused, [denied, denied]);
      assert.equal(seen.length, before);
    } finally {
      await browser.close();
      await server.close();
    }
  });
}
