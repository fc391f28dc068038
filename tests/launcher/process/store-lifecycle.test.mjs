// The store relay and the launcher's life: the in-flight counter and the idle
// exit (a build that ticks every second and exits after three idle seconds),
// and stores whose certificates must be refused.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binaries, startLauncher, windows } from '../../support/launcher.mjs';
import { held, makeCertificates, reply, startFakeStore } from '../../support/fake-store.mjs';
import { rawStoreGet, sessionToken, storeGet } from '../../support/fake-store-page.mjs';

const id = '0123456789abcdef01234567';
const catalog = JSON.stringify([{ id, version: '1.0.0', supportsDirectInstall: true }]);
const packagePath = `/store/package/${id}/1.0.0`;
const iconPath = `/store/icon/${id}`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
/** Whether the launcher ended within `ms`. */
const endsWithin = (launcher, ms) => Promise.race([launcher.exited.then(() => true), sleep(ms).then(() => false)]);
// Idle limit 3 s, tick 1 s: an idle launcher is gone within about 5 s.
const idleExit = 10000;

describe('store relay and idle exit', () => {
  let store;
  before(async () => { store = await startFakeStore(); });
  after(async () => { await store?.stop(); });

  const start = async (env = { SSL_CERT_FILE: store.caFile }) => {
    const launcher = await startLauncher({ binary: binaries.idle, env });
    const token = await sessionToken();
    return { launcher, token, get: (path, options = {}) => storeGet(path, { token, ...options }) };
  };

  // The bundle is a named pipe: whoever opens it waits until the test writes it, so a
  // launcher that read it at start would serve nothing. (WinHTTP keeps its own store.)
  it('reads the trust bundle at the first store request, not before serving the page', { skip: windows, timeout: 60000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'lumora-trust-'));
    const bundle = join(dir, 'bundle.pem');
    execFileSync('mkfifo', [bundle]);
    const { launcher, get } = await start({ SSL_CERT_FILE: bundle });
    try {
      store.on('catalog', reply({ body: catalog }));
      const answer = get('/store/catalog');
      await writeFile(bundle, readFileSync(store.caFile));
      assert.equal((await answer).status, 200);
      assert.equal((await get('/store/catalog')).status, 200, 'the bundle is read once');
    } finally {
      await launcher.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('lowers the in-flight count after every outcome, so the idle exit still comes', async () => {
    const { launcher, token, get } = await start();
    try {
      store.on('icon', reply({ type: 'image/png', body: 'x' }));
      assert.equal((await get(iconPath)).status, 404, 'an icon was relayed before any catalog');
      store.on('catalog', reply({ body: '[' }));
      assert.equal((await get('/store/catalog')).status, 502);
      store.on('catalog', reply({ body: catalog }));
      assert.equal((await get('/store/catalog')).status, 200);
      for (const [handler, status] of [
        [reply({ type: 'image/png', body: 'x' }), 200],
        [reply({ status: 500 }), 502],
        [reply({ type: 'image/svg+xml', body: 'x' }), 415],
        [reply({ type: 'image/png', body: { size: 2 * 1024 * 1024 + 1 } }), 413],
      ]) {
        store.on('icon', handler);
        assert.equal((await get(iconPath)).status, status);
      }
      assert.equal((await get(`${iconPath}x`)).status, 404);

      // A page that leaves while the package is being relayed.
      const hold = held({ type: 'application/octet-stream' });
      store.on('package', hold);
      const page = rawStoreGet(packagePath, token);
      await new Promise((resolve) => page.once('data', resolve));
      page.destroy();
      hold.release();

      assert.equal(await endsWithin(launcher, idleExit), true, 'the launcher stayed after the store requests');
    } finally {
      await launcher.stop();
    }
  });

  it('stays while a slow relay is in flight and leaves after it ends', async () => {
    const { launcher, get } = await start();
    try {
      store.on('catalog', reply({ body: catalog }));
      await get('/store/catalog');
      const hold = held({ type: 'application/octet-stream', body: 'slow' });
      store.on('package', hold);
      const relay = get(packagePath);
      assert.equal(await endsWithin(launcher, 6000), false, 'the launcher left during a relay');
      hold.release();
      const got = await relay;
      assert.deepEqual([got.status, got.body.toString()], [200, 'slow']);
      assert.equal(await endsWithin(launcher, idleExit), true, 'the launcher stayed after the relay');
    } finally {
      await launcher.stop();
    }
  });
});

describe('store certificate checks', () => {
  it('refuses a store it cannot verify', async () => {
    const cases = [
      ['a certificate from an unknown CA trusted', { ownCa: true }, (store) => `${store.caFile}.missing`],
      ['the address not checked against the certificate', { altName: 'IP:127.0.0.2' }, (store) => store.caFile],
      // Not under Wine, whose certificate policy takes a DNS name for an address.
      ...(windows ? [] : [['a host name accepted for an IP literal', { altName: 'DNS:127.0.0.1' }, (store) => store.caFile]]),
    ];
    for (const [fault, names, trust] of cases) {
      const store = await startFakeStore({ certificates: makeCertificates(names) });
      const launcher = await startLauncher({ binary: binaries.idle, env: { SSL_CERT_FILE: trust(store) } });
      try {
        store.on('catalog', reply({ body: catalog }));
        const got = await storeGet('/store/catalog', { token: await sessionToken() });
        assert.deepEqual([got.status, got.body.toString()], [502, 'Catalog unavailable\n'], fault);
        assert.equal(store.log.length, 0, `${fault}: a request went to the store`);
        assert.match(launcher.stderr(), /Store connection: /, fault);
      } finally {
        await launcher.stop();
        await store.stop();
      }
    }
  });
});
