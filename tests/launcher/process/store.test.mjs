// The store relay against the real launcher and a fake store on 127.0.0.1.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { binaries, closeEndsPendingReceive, startLauncher, waitFor } from '../../support/launcher.mjs';
import { held, reply, startFakeStore } from '../../support/fake-store.mjs';
import { rawStoreGet, sessionToken, storeGet } from '../../support/fake-store-page.mjs';

const A = '0123456789abcdef0123456a'; // installable, version with a build suffix
const S = '0123456789abcdef0123456b'; // needs a service
const N = '0123456789abcdef0123456c'; // not offered for direct installation
const D = '0123456789abcdef0123456d'; // listed twice, the later version counts
const unknown = 'ffffffffffffffffffffffff';

const goodCatalog = JSON.stringify([
  { id: A, version: '1.0.0+build.5', supportsDirectInstall: true, hasService: false, name: 'א' },
  { id: S, version: '1.0.0', supportsDirectInstall: true, hasService: true },
  { id: N, version: '1.0.0', supportsDirectInstall: false, hasService: false },
  { id: D, version: '1.0.0', supportsDirectInstall: true },
  { id: D, version: '2.0.0', supportsDirectInstall: true },
]);

const MiB = 1024 * 1024;
const catalogCap = 12 * MiB;
const iconCap = 2 * MiB;
const packageCap = 200 * MiB;

/** A good catalog padded with white space inside the array to exactly `size` bytes. */
function sizedCatalog(size) {
  const inner = goodCatalog.slice(0, -1);
  return inner + ' '.repeat(size - Buffer.byteLength(inner) - 1) + ']';
}

/** `n` entries: one acceptable, the rest null. */
function entries(n) {
  return `[${goodCatalog.slice(1, -1).split('},')[0]}}${',null'.repeat(n - 1)}]`;
}

/** Declares `length` bytes, sends `sent` of them and cuts the connection. */
const cutShort = (length, sent, type = 'application/json') => (req, res) => {
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': length });
  res.write('['.padEnd(sent, ' '));
  setTimeout(() => res.socket.destroy(), 50);
};

const iconPath = (id) => `/store/icon/${id}`;
const packagePath = (id, version) => `/store/package/${id}/${version}`;

describe('store relay', () => {
  let store;
  let launcher;
  let token;
  const get = (path, options = {}) => storeGet(path, { token, ...options });
  const loadGoodCatalog = async () => {
    store.on('catalog', reply({ type: 'application/json', body: goodCatalog }));
    assert.equal((await get('/store/catalog')).status, 200);
  };

  before(async () => {
    store = await startFakeStore();
    launcher = await startLauncher({ binary: binaries.test, env: { SSL_CERT_FILE: store.caFile } });
    token = await sessionToken();
  });
  after(async () => {
    await launcher?.stop();
    await store?.stop();
  });

  it('relays the catalog or says why not', async () => {
    const invalid = [502, 'Invalid catalog\n'];
    const unavailable = (status) => [status, 'Catalog unavailable\n'];
    const cases = [
      ['good catalog not relayed as received', reply({ type: 'application/json', body: goodCatalog }), [200, goodCatalog]],
      ['undeclared length not read', reply({ body: goodCatalog, declare: false }), [200, goodCatalog]],
      ['404 not passed on', reply({ status: 404 }), unavailable(404)],
      ['429 not passed on', reply({ status: 429 }), unavailable(429)],
      ['503 not passed on', reply({ status: 503 }), unavailable(503)],
      ['other status passed on', reply({ status: 500 }), unavailable(502)],
      ['redirect followed', reply({ status: 302, headers: { Location: '/api/plugins/x/image' } }), unavailable(502)],
      ['unreachable store not mapped to 502', (req, res) => res.socket.destroy(), unavailable(502)],
      ['catalog at the size limit refused', reply({ body: sizedCatalog(catalogCap) }), [200, sizedCatalog(catalogCap)]],
      ['one byte over the limit accepted', reply({ body: sizedCatalog(catalogCap + 1) }), invalid],
      ['excess without declared length accepted', reply({ body: sizedCatalog(catalogCap + 1), declare: false }), invalid],
      ['cut body accepted', cutShort(1000, 10), invalid],
      ['syntax error accepted', reply({ body: '[{"id":' }), invalid],
      ['data after the array accepted', reply({ body: `${goodCatalog} []` }), invalid],
      ['string as hasService accepted', reply({ body: goodCatalog.replace('"hasService":false', '"hasService":"false"') }), invalid],
      ['4000 entries refused', reply({ body: entries(4000) }), [200, entries(4000)]],
      ['4001 entries accepted', reply({ body: entries(4001) }), invalid],
    ];
    for (const [fault, handler, [status, body]] of cases) {
      store.on('catalog', handler);
      const got = await get('/store/catalog');
      assert.equal(got.status, status, fault);
      assert.equal(got.body.toString('utf8'), body, fault);
      if (status === 200) {
        assert.equal(got.headers['content-type'], 'application/json', fault);
        assert.equal(got.headers['content-length'], String(Buffer.byteLength(body)), fault);
      }
    }
    assert.match(launcher.stderr(), /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Store connection: /m);
  });

  it('asks the store in the fixed form', async () => {
    await loadGoodCatalog();
    store.on('icon', reply({ type: 'image/png', body: 'x' }));
    store.on('package', reply({ body: 'x' }));
    await get(iconPath(A));
    await get(packagePath(A, '1.0.0+build.5'));
    const [catalogAsk, iconAsk, packageAsk] = store.log.slice(-3);
    assert.equal(catalogAsk.url, '/api/plugins?appVersion=0.9.99');
    assert.equal(iconAsk.url, `/api/plugins/${A}/image`);
    assert.equal(packageAsk.url, `/api/plugins/${A}/download?version=1.0.0%2Bbuild.5`);
    for (const ask of [catalogAsk, iconAsk, packageAsk]) {
      assert.equal(ask.method, 'GET');
      assert.equal(ask.headers['user-agent'], 'Lumora/1.3 (public Kerenta store)');
      assert.equal(ask.headers.accept, '*/*');
      for (const name of ['cookie', 'authorization', 'accept-encoding', 'x-lumora-session']) {
        assert.equal(ask.headers[name], undefined, name);
      }
    }
  });

  it('keeps the previous cards when a catalog has no acceptable entry', async () => {
    await loadGoodCatalog();
    const dropped = [
      { id: A.toUpperCase(), version: '1.0.0' },
      { id: A.slice(1), version: '1.0.0' },
      { id: `${A}0`, version: '1.0.0' },
      { id: A, version: '1.2' },
      { id: A, version: 'v1.2.3' },
      { id: A, version: `1.0.0-${'a'.repeat(59)}` },
    ];
    store.on('catalog', reply({ body: JSON.stringify(dropped) }));
    const empty = await get('/store/catalog');
    assert.deepEqual([empty.status, empty.body.toString()], [502, 'Empty catalog\n']);
    store.on('package', reply({ body: 'pkg' }));
    assert.equal((await get(packagePath(A, '1.0.0+build.5'))).status, 200);
  });

  it('matches member names without regard to case', async () => {
    const id = 'abcdefabcdefabcdefabcdef';
    store.on('catalog', reply({ body: JSON.stringify([{ ID: id, Version: '3.1.4', SupportsDirectInstall: true }]) }));
    assert.equal((await get('/store/catalog')).status, 200);
    store.on('package', reply({ body: 'pkg' }));
    assert.equal((await get(packagePath(id, '3.1.4'))).status, 200);
  });

  it('relays icons and packages within their rules', async () => {
    await loadGoodCatalog();
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
    const notFound = [404, '404 page not found\n'];
    const unavailable = (status) => [status, 'Unavailable\n'];
    const icon = (handler) => ({ icon: handler });
    const pkg = (handler) => ({ package: handler });
    const okPng = icon(reply({ type: 'image/png', body: png }));
    const okPkg = pkg(reply({ type: 'text/plain', body: 'pkg' }));
    const cases = [
      ['icon type not normalised', iconPath(A), icon(reply({ type: 'Image/PNG; charset=binary', body: png })), [200, png]],
      ['SVG icon accepted', iconPath(A), icon(reply({ type: 'image/svg+xml', body: '<svg/>' })), [415, 'Unsupported icon\n']],
      ['ID outside the catalog relayed', iconPath(unknown), okPng, notFound],
      ['ID pattern not checked', iconPath(A.toUpperCase()), okPng, notFound],
      ['empty ID reaches the store', '/store/icon/', okPng, notFound],
      ['segment after the icon ID accepted', `${iconPath(A)}/x`, okPng, notFound],
      ['icon of a service plugin refused', iconPath(S), okPng, [200, png]],
      ['icon 404 not passed on', iconPath(A), icon(reply({ status: 404 })), unavailable(404)],
      ['icon 429 not passed on', iconPath(A), icon(reply({ status: 429 })), unavailable(429)],
      ['icon 503 not passed on', iconPath(A), icon(reply({ status: 503 })), unavailable(503)],
      ['icon 500 passed on', iconPath(A), icon(reply({ status: 500 })), unavailable(502)],
      ['icon over its cap relayed', iconPath(A), icon(reply({ type: 'image/png', body: { size: iconCap + 1 } })), [413, 'Too large\n']],
      ['package version compared without case', packagePath(A, '1.0.0+BUILD.5'), okPkg, notFound],
      ['service plugin downloadable', packagePath(S, '1.0.0'), okPkg, notFound],
      ['plugin not for direct installation downloadable', packagePath(N, '1.0.0'), okPkg, notFound],
      ['earlier duplicate decides', packagePath(D, '1.0.0'), okPkg, notFound],
      ['later duplicate refused', packagePath(D, '2.0.0'), okPkg, [200, 'pkg']],
      ['package path without version accepted', `/store/package/${A}`, okPkg, notFound],
      ['package path with trailing slash accepted', `${packagePath(A, '1.0.0+build.5')}/`, okPkg, notFound],
      ['package redirect followed', packagePath(A, '1.0.0+build.5'), pkg(reply({ status: 302, headers: { Location: '/' } })), unavailable(502)],
      ['package over its cap relayed', packagePath(A, '1.0.0+build.5'),
        pkg((req, res) => res.writeHead(200, { 'Content-Length': packageCap + 1 }).flushHeaders()), [413, 'Too large\n']],
    ];
    for (const [fault, path, handlers, [status, body]] of cases) {
      for (const [kind, handler] of Object.entries(handlers)) store.on(kind, handler);
      const got = await get(path);
      assert.equal(got.status, status, fault);
      assert.deepEqual(got.body, Buffer.from(body), fault);
      assert.equal(got.headers['x-frame-options'], 'DENY', fault);
      if (status !== 200) continue;
      const icon = path.startsWith('/store/icon/');
      assert.equal(got.headers['content-type'], icon ? 'image/png' : 'application/octet-stream', fault);
      assert.equal(got.headers['cache-control'], icon ? 'private, max-age=1800' : 'no-store', fault);
      assert.equal(got.headers['content-length'], String(Buffer.from(body).length), fault);
    }
  });

  it('streams bodies up to one byte past the cap', async () => {
    await loadGoodCatalog();
    const cases = [
      ['icon at its cap cut', 'icon', iconPath(A), { size: iconCap }, true, iconCap],
      ['undeclared icon not cut at cap + 1', 'icon', iconPath(A), { size: iconCap + 100 }, false, iconCap + 1],
      ['undeclared package not cut at cap + 1', 'package', packagePath(A, '1.0.0+build.5'), { size: packageCap + 4096 }, false, packageCap + 1],
    ];
    for (const [fault, kind, path, body, declare, length] of cases) {
      store.on(kind, reply({ type: 'image/webp', body, declare }));
      const got = await get(path, { count: true, timeout: 120000 });
      assert.equal(got.status, 200, fault);
      assert.equal(got.length, length, fault);
      assert.ok(got.complete, fault);
      assert.equal(got.headers['content-length'], declare ? String(length) : undefined, fault);
    }
  });

  it('answers HEAD with the headers alone', async () => {
    await loadGoodCatalog();
    store.on('icon', reply({ type: 'image/gif', body: 'GIF89a' }));
    const got = await get(iconPath(A), { method: 'HEAD' });
    assert.deepEqual([got.status, got.headers['content-type'], got.length], [200, 'image/gif', 0]);
  });

  it('runs at most four icon and two package relays at once', async () => {
    await loadGoodCatalog();
    for (const [kind, path, limit] of [['icon', iconPath(A), 4], ['package', packagePath(A, '1.0.0+build.5'), 2]]) {
      const hold = held();
      store.on(kind, hold);
      store.resetPeaks();
      const asks = Array.from({ length: limit + 2 }, () => get(path));
      await waitFor(() => store.active[kind] === limit, 5000, `${limit} ${kind} relays`);
      // The rest wait in the launcher; give them a moment to show if they do not.
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(store.active[kind], limit, kind);
      hold.release();
      for (const got of await Promise.all(asks)) assert.equal(got.status, 200, kind);
      assert.equal(store.peak[kind], limit, kind);
    }
  });

  it('serves every page that asks while a catalog request runs from that one request', async () => {
    const catalogAsks = () => store.log.filter((ask) => ask.kind === 'catalog').length;
    const hold = held({ type: 'application/json', body: goodCatalog });
    store.on('catalog', hold);
    const before = catalogAsks();
    const asks = Array.from({ length: 5 }, () => get('/store/catalog'));
    await waitFor(() => store.active.catalog === 1, 5000, 'the catalog request');
    // The rest arrive meanwhile; give them a moment to reach the store if they do.
    await new Promise((resolve) => setTimeout(resolve, 300));
    hold.release();
    for (const got of await Promise.all(asks)) assert.deepEqual([got.status, got.body.toString()], [200, goodCatalog]);
    assert.equal(catalogAsks() - before, 1);

    // When the page whose request runs leaves, the pages waiting with it ask again.
    const abandoned = held({ type: 'application/json', body: '[' });
    store.on('catalog', abandoned);
    const leader = rawStoreGet('/store/catalog', token);
    await waitFor(() => store.active.catalog === 1, 5000, 'the first catalog request');
    const waiting = Array.from({ length: 2 }, () => get('/store/catalog'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    store.on('catalog', reply({ type: 'application/json', body: goodCatalog }));
    leader.destroy();
    for (const got of await Promise.all(waiting)) assert.deepEqual([got.status, got.body.toString()], [200, goodCatalog]);
    abandoned.release();
  });

  it('writes nothing to a client that leaves while waiting, and keeps no slot', async () => {
    await loadGoodCatalog();
    const hold = held();
    store.on('icon', hold);
    const asks = Array.from({ length: 4 }, () => get(iconPath(A)));
    await waitFor(() => store.active.icon === 4, 5000, 'four icon relays');
    const before = store.log.length;

    // The fifth waits for a slot; its client stops sending and then leaves.
    const waiter = rawStoreGet(iconPath(A), token);
    let received = '';
    waiter.on('data', (chunk) => { received += chunk; });
    const closed = new Promise((resolve) => waiter.on('close', resolve));
    await new Promise((resolve) => setTimeout(resolve, 200));
    waiter.end();
    await closed;
    assert.equal(received, '');

    hold.release();
    await Promise.all(asks);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(store.log.length, before, 'the client that left reached the store');

    const again = held();
    store.on('icon', again);
    const refill = Array.from({ length: 4 }, () => get(iconPath(A)));
    await waitFor(() => store.active.icon === 4, 5000, 'four icon relays after the abort');
    again.release();
    await Promise.all(refill);
  });

  it('ends the upstream request quietly when the page leaves mid-body', async () => {
    await loadGoodCatalog();
    const hold = held({ type: 'application/octet-stream', body: 'first bytes' });
    store.on('package', hold);
    const quietBefore = launcher.stderr();
    const page = rawStoreGet(packagePath(A, '1.0.0+build.5'), token);
    await new Promise((resolve) => page.once('data', resolve));
    page.destroy();
    if (closeEndsPendingReceive) await waitFor(() => store.active.package === 0, 5000, 'the upstream request to end');
    hold.release();
    await waitFor(() => store.active.package === 0, 5000, 'the upstream request to end');
    assert.equal(launcher.stderr().slice(quietBefore.length).includes('Read failed: '), false);
  });

  it('ends the reply short and says so when the store cuts the body', async () => {
    await loadGoodCatalog();
    store.on('package', cutShort(1000, 10, 'application/octet-stream'));
    const got = await get(packagePath(A, '1.0.0+build.5'));
    assert.equal(got.status, 200);
    assert.equal(got.complete, false);
    await waitFor(() => /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Read failed: /m.test(launcher.stderr()), 5000, 'the diagnostic');
  });
});
