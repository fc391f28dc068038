// Lumora.exe under Wine beside the POSIX launcher, round by round in one run: start to
// first byte of GET /, idle RSS, GET /alive requests/s with wrk, and the 200 MB package
// relay from the fake store. Prints medians and the Windows/POSIX ratios; for the relay
// also the CPU time the Wine process and the wineserver spent on it.
// Runs inside tests/launcher/windows/wine-run (LUMORA_BIN and LUMORA_TEST_BIN name the
// .exe files); bench/wine/run sets that up.
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { reply, startFakeStore } from '../../tests/support/fake-store.mjs';
import { sessionToken, storeGet } from '../../tests/support/fake-store-page.mjs';
import { host, makeBrowserStub, port, rawRequest, spawnLauncher, startLauncher } from '../../tests/support/launcher.mjs';

const run = promisify(execFile);
const rounds = Number(process.env.ROUNDS || 5);
const seconds = Number(process.env.SECONDS_PER_RUN || 5);
const size = 200 * 1024 * 1024;
const id = '0123456789abcdef01234567';
const version = '1.0.0';
const root = fileURLToPath(new URL('../../', import.meta.url));
const builds = {
  posix: { main: join(root, 'build', 'lumora'), test: join(root, 'build', 'test', 'lumora') },
  windows: { main: process.env.LUMORA_BIN, test: process.env.LUMORA_TEST_BIN },
};
if (!builds.windows.main?.endsWith('.exe')) throw new Error('run through bench/wine/run');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
/** User and system CPU seconds of a process (or "pid/task/tid", a thread) so far. */
function cpu(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
/** CPU seconds of each thread of a process so far. */
function threadCpu(pid) {
  return new Map(readdirSync(`/proc/${pid}/task`).map((tid) => [tid, cpu(`${pid}/task/${tid}`)]));
}
/** The CPU seconds the three busiest threads spent since `before`, largest first. */
function busiest(pid, before) {
  return [...threadCpu(pid)].map(([tid, now]) => now - (before.get(tid) ?? 0)).sort((a, b) => b - a).slice(0, 3);
}
/** The wineserver of this run's prefix. */
function wineserver() {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('wineserver')) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`WINEPREFIX=${process.env.WINEPREFIX}`)) return Number(pid);
    } catch { /* the process ended meanwhile */ }
  }
  throw new Error('no wineserver for this prefix');
}

/** Connects as soon as the port accepts; resolves with the time of the first reply byte. */
async function firstByte(deadline) {
  while (Date.now() < deadline) {
    const at = await new Promise((resolve) => {
      const socket = connect({ host, port });
      socket.once('connect', () => socket.write(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`));
      socket.once('data', () => { resolve(performance.now()); socket.destroy(); });
      socket.once('error', () => resolve(null));
    });
    if (at !== null) return at;
    await sleep(1);
  }
  throw new Error('the launcher never answered');
}

const stub = makeBrowserStub();

/** Start to first byte of GET /, then the resident memory a second after one GET /. */
async function startup(build) {
  const started = performance.now();
  const launched = spawnLauncher({ binary: build.main, browserStub: stub });
  const ms = (await firstByte(Date.now() + 20000)) - started;
  await rawRequest(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`);
  await sleep(1000);
  const rss = status(launched.pid, 'VmRSS') / 1024;
  launched.proc.kill('SIGTERM');
  await launched.exited;
  return { ms, rss };
}

/** GET /alive with the session token over keep-alive, as wrk counts it. */
async function alive(build) {
  const launcher = await startLauncher({ binary: build.main, browserStub: stub });
  try {
    const token = await sessionToken();
    const { stdout } = await run('wrk', ['-t2', '-c32', `-d${seconds}s`, '-H', `X-Lumora-Session: ${token}`,
      '-H', `Host: ${host}:${port}`, `http://${host}:${port}/alive`]);
    return Number(/Requests\/sec:\s+([\d.]+)/.exec(stdout)[1]);
  } finally {
    await launcher.stop();
  }
}

const store = await startFakeStore();
store.on('catalog', reply({ body: JSON.stringify([{ id, version, supportsDirectInstall: true }]) }));
store.on('package', reply({ type: 'application/octet-stream', body: { size } }));

/** The 200 MB package through the launcher to curl: bytes/s, and CPU seconds spent. */
async function relay(build) {
  const launcher = await startLauncher({ binary: build.test, browserStub: stub, env: { SSL_CERT_FILE: store.caFile } });
  try {
    const token = await sessionToken();
    await storeGet('/store/catalog', { token });
    const server = build === builds.windows ? wineserver() : null;
    const before = [cpu(launcher.pid), server ? cpu(server) : 0];
    const threadsBefore = threadCpu(launcher.pid);
    const { stdout } = await run('curl', ['-sS', '-o', '/dev/null', '-w', '%{size_download} %{speed_download}',
      '-H', `X-Lumora-Session: ${token}`, `http://${host}:${port}/store/package/${id}/${version}`]);
    const [bytes, speed] = stdout.split(' ').map(Number);
    if (bytes !== size) throw new Error(`relayed ${bytes} bytes`);
    return {
      speed, cpu: cpu(launcher.pid) - before[0], server: server ? cpu(server) - before[1] : 0,
      threads: busiest(launcher.pid, threadsBefore),
    };
  } finally {
    await launcher.stop();
  }
}

const results = Object.fromEntries(Object.keys(builds).map((name) =>
  [name, { ms: [], rss: [], rps: [], speed: [], cpu: [], server: [], first: [], second: [], third: [] }]));
try {
  for (let i = 0; i < rounds; i += 1) {
    for (const [name, build] of Object.entries(builds)) {
      const got = results[name];
      const { ms, rss } = await startup(build);
      got.ms.push(ms);
      got.rss.push(rss);
      got.rps.push(await alive(build));
      const relayed = await relay(build);
      got.speed.push(relayed.speed);
      got.cpu.push(relayed.cpu);
      got.server.push(relayed.server);
      ['first', 'second', 'third'].forEach((rank, i) => got[rank].push(relayed.threads[i] ?? 0));
    }
  }
} finally {
  stub.remove();
  await store.stop();
}

const m = Object.fromEntries(Object.entries(results).map(([name, got]) =>
  [name, Object.fromEntries(Object.entries(got).map(([key, list]) => [key, median(list)]))]));
const rows = [
  ['start to first byte of GET /', 'ms', 'ms', 1],
  ['idle RSS a second after GET /', 'rss', 'MiB', 1],
  [`GET /alive, wrk -t2 -c32 -d${seconds}s`, 'rps', 'req/s', 0],
  ['200 MB package relay', 'speed', 'MB/s', 0, 1e-6],
  ['  CPU of the launcher process per relay', 'cpu', 's', 2],
  ['  CPU of the wineserver per relay', 'server', 's', 2],
  ['  CPU of its busiest thread per relay', 'first', 's', 2],
  ['  CPU of its second busiest thread', 'second', 's', 2],
  ['  CPU of its third busiest thread', 'third', 's', 2],
];
console.log(`medians of ${rounds} rounds, POSIX and Windows (Wine ${(await run(process.env.WINE, ['--version'])).stdout.trim()}) alternating`);
for (const [label, key, unit, digits, scale = 1] of rows) {
  const [posix, windows] = [m.posix[key] * scale, m.windows[key] * scale];
  const ratio = posix ? `  Windows/POSIX ${(windows / posix).toFixed(2)}` : '';
  console.log(`${label.padEnd(42)} POSIX ${posix.toFixed(digits).padStart(8)} ${unit.padEnd(5)}  Windows ${windows.toFixed(digits).padStart(8)} ${unit.padEnd(5)}${ratio}`);
}
