// Memory of the launcher while 20 pages ask for a 12 MiB catalog at once and then do
// not read their replies. Builds named in LUMORA_BINS (name=path, space-separated; test
// builds, which ask the fake store) take turns. Run it in its own network namespace:
// LUMORA_BINS="launcher=build/test/lumora" unshare -n bash -c 'ip link set lo up && node bench/store/catalog-readers.mjs'
import { readFileSync } from 'node:fs';
import { held, startFakeStore } from '../../tests/support/fake-store.mjs';
import { rawStoreGet, sessionToken } from '../../tests/support/fake-store-page.mjs';
import { startLauncher, waitFor } from '../../tests/support/launcher.mjs';

const readers = 20;
const id = '0123456789abcdef01234567';
const entry = JSON.stringify({ id, version: '1.0.0', supportsDirectInstall: true });
// One good entry padded with white space to 12 MiB.
const catalog = `[${entry}${' '.repeat(12 * 1024 * 1024 - entry.length - 2)}]`;
const builds = (process.env.LUMORA_BINS || 'launcher=build/test/lumora').split(/\s+/).filter(Boolean).map((pair) => pair.split('='));
const rssMiB = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const store = await startFakeStore();
for (const [name, binary] of builds) {
  const launcher = await startLauncher({ binary, env: { SSL_CERT_FILE: store.caFile } });
  const token = await sessionToken();
  const baseline = rssMiB(launcher.pid, 'VmRSS');
  const hold = held({ type: 'application/json', body: catalog });
  store.on('catalog', hold);
  const pages = Array.from({ length: readers }, () => rawStoreGet('/store/catalog', token));
  for (const page of pages) { page.pause(); page.on('error', () => {}); }
  await waitFor(() => store.active.catalog > 0, 5000, 'the catalog request');
  await sleep(500);
  const asked = store.log.filter((ask) => ask.kind === 'catalog').length;
  hold.release();
  await sleep(2000);
  console.log(`${name} (${binary}): ${readers} paused readers of a 12 MiB catalog: RSS ${rssMiB(launcher.pid, 'VmRSS').toFixed(0)} MiB` +
    ` (peak ${rssMiB(launcher.pid, 'VmHWM').toFixed(0)} MiB, idle ${baseline.toFixed(0)} MiB), upstream catalog requests so far ${asked}`);
  for (const page of pages) page.destroy();
  store.log.length = 0;
  await launcher.stop();
}
await store.stop();
