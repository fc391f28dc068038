// Relays a 200 MB package from the fake store three ways in one run: directly
// from the store, through the launcher, and through nginx as a TLS reverse
// proxy. Prints median throughputs, their ratios and the launcher's peak RSS
// growth during its relays. With LUMORA_BEFORE_BIN set to another build of the
// test launcher, that build runs as a fourth way, interleaved with the others.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { reply, startFakeStore } from '../../tests/support/fake-store.mjs';
import { sessionToken, storeGet } from '../../tests/support/fake-store-page.mjs';
import { binaries, startLauncher, waitFor } from '../../tests/support/launcher.mjs';

const run = promisify(execFile);
const runs = Number(process.env.RUNS || 5);
const size = 200 * 1024 * 1024;
const id = '0123456789abcdef01234567';
const version = '1.0.0';
const nginxPort = 47640;

const store = await startFakeStore();
store.on('catalog', reply({ body: JSON.stringify([{ id, version, supportsDirectInstall: true }]) }));
store.on('package', reply({ type: 'application/octet-stream', body: { size } }));

const builds = { launcher: binaries.test, ...(process.env.LUMORA_BEFORE_BIN ? { before: process.env.LUMORA_BEFORE_BIN } : {}) };
// The port is fixed, so each build runs only for its own downloads.
let launcher;
let token;
async function startBuild(binary) {
  launcher = await startLauncher({ binary, env: { SSL_CERT_FILE: store.caFile } });
  token = await sessionToken();
  await storeGet('/store/catalog', { token });
}

const nginxDir = mkdtempSync(join(tmpdir(), 'lumora-nginx-'));
writeFileSync(join(nginxDir, 'nginx.conf'), `
worker_processes 1;
pid ${nginxDir}/nginx.pid;
error_log ${nginxDir}/error.log;
daemon off;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${nginxDir}; proxy_temp_path ${nginxDir};
  fastcgi_temp_path ${nginxDir}; uwsgi_temp_path ${nginxDir}; scgi_temp_path ${nginxDir};
  server {
    listen 127.0.0.1:${nginxPort};
    location / {
      proxy_pass ${store.origin};
      proxy_http_version 1.1;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate ${store.caFile};
      proxy_buffering off;
      proxy_buffer_size 64k;
      proxy_buffers 4 64k;
    }
  }
}`);
const nginx = spawn('nginx', ['-c', join(nginxDir, 'nginx.conf'), '-p', nginxDir], { stdio: 'ignore' });
async function stopAll() {
  nginx.kill('SIGTERM');
  if (nginx.exitCode === null) await new Promise((resolve) => nginx.once('exit', resolve));
  rmSync(nginxDir, { recursive: true, force: true });
  await launcher?.stop();
  await store.stop();
}
process.on('uncaughtException', async (error) => { console.error(error); await stopAll(); process.exit(1); });
await waitFor(async () => {
  try { await run('curl', ['-s', '-o', '/dev/null', `http://127.0.0.1:${nginxPort}/`]); return true; } catch { return false; }
}, 5000, 'nginx');

/** Downloads a URL to nothing; returns bytes per second. */
async function download(url, args = []) {
  const { stdout } = await run('curl', ['-sS', '-o', '/dev/null', '-w', '%{size_download} %{speed_download}', ...args, url]);
  const [bytes, speed] = stdout.split(' ').map(Number);
  if (bytes !== size) throw new Error(`${url}: ${bytes} bytes`);
  return speed;
}

const rss = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${launcher.pid}/status`, 'utf8'))[1]) * 1024;

const growth = Object.fromEntries(Object.keys(builds).map((name) => [name, 0]));
/** One download through a freshly started build; records its peak RSS growth. */
async function throughBuild(name) {
  await startBuild(builds[name]);
  const baseline = rss('VmRSS');
  const speed = await download(`http://127.0.0.1:47629/store/package/${id}/${version}`, ['-H', `X-Lumora-Session: ${token}`]);
  growth[name] = Math.max(growth[name], rss('VmHWM') - baseline);
  await launcher.stop();
  launcher = undefined;
  return speed;
}
const ways = {
  direct: () => download(`${store.origin}/api/plugins/${id}/download?version=${version}`, ['--cacert', store.caFile]),
  ...Object.fromEntries(Object.keys(builds).map((name) => [name, () => throughBuild(name)])),
  nginx: () => download(`http://127.0.0.1:${nginxPort}/api/plugins/${id}/download?version=${version}`),
};
const speeds = Object.fromEntries(Object.keys(ways).map((name) => [name, []]));
for (let i = 0; i < runs; i += 1) {
  for (const [name, way] of Object.entries(ways)) speeds[name].push(await way());
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const mb = (bps) => (bps / 1e6).toFixed(0);
const m = Object.fromEntries(Object.entries(speeds).map(([name, list]) => [name, median(list)]));
console.log(`runs: ${runs}, package: ${size} bytes`);
for (const name of Object.keys(ways)) console.log(`${name.padEnd(9)} median ${mb(m[name])} MB/s  (${speeds[name].map(mb).join(' ')})`);
for (const name of Object.keys(builds)) {
  console.log(`${name} / direct: ${(m[name] / m.direct).toFixed(2)}; / nginx: ${(m[name] / m.nginx).toFixed(2)};` +
    ` peak RSS growth ${(growth[name] / 1024 / 1024).toFixed(1)} MB`);
}

await stopAll();
