// Start-up phases of the launcher, from the process start: the port accepting
// connections, the first byte of GET /status, and the browser opener (xdg-open,
// running a stub browser) from its start to its exit; then the idle resident
// memory after one GET /. Medians of the runs.
// Usage: node bench/launcher/startup.mjs [runs]   (inside `unshare -n` with lo up;
// LUMORA_BIN picks the build)
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnLauncher, makeBrowserStub, rawRequest, binaries, host, port } from '../../tests/support/launcher.mjs';

const runs = Number(process.argv[2] || 9);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const now = () => performance.timeOrigin + performance.now();
const status = 'GET /status HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n';

/** Tries one connection; resolves with the times it was accepted and answered, or null. */
function attempt(request) {
  return new Promise((resolve) => {
    const socket = connect({ host, port });
    let accepted = 0;
    socket.once('connect', () => {
      accepted = now();
      socket.write(request);
    });
    socket.once('data', () => { resolve({ accepted, answered: now() }); socket.destroy(); });
    socket.once('error', () => resolve(null));
  });
}

/** Connects as soon as the port accepts; the times of the accept and of the first reply byte. */
async function firstByte(deadline) {
  while (Date.now() < deadline) {
    const times = await attempt(status);
    if (times) return times;
    await sleep(0.2);
  }
  throw new Error('the launcher never answered');
}

/**
 * The real xdg-open behind a wrapper of the same name that notes, in wall-clock
 * milliseconds, when it started and when it ended.
 */
function timedOpener() {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-opener-'));
  const log = join(dir, 'times');
  const real = execFileSync('sh', ['-c', 'command -v xdg-open'], { encoding: 'utf8' }).trim();
  const ms = 'echo $(( $(date +%s%N) / 1000 ))';
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\n${ms} >> '${log}'\n'${real}' "$@"\ns=$?\n${ms} >> '${log}'\nexit $s\n`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  return {
    path: `${dir}:${process.env.PATH}`,
    // Start and end of the last run, in milliseconds.
    take() {
      const [start, end] = readFileSync(log, 'utf8').trim().split('\n').map((us) => Number(us) / 1000);
      rmSync(log);
      return { start, end };
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

function rssKiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]);
}

const stub = makeBrowserStub();
const opener = timedOpener();
const phases = { listening: [], 'first byte': [], 'opener start': [], 'opener end': [] };
const rss = [];
for (let i = 0; i < runs; i++) {
  const started = now();
  const run = spawnLauncher({ binary: binaries.main, browserStub: stub, env: { PATH: opener.path } });
  const { accepted, answered } = await firstByte(Date.now() + 5000);
  await rawRequest('GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n');
  await sleep(1000);
  rss.push(rssKiB(run.pid));
  run.proc.kill('SIGTERM');
  await run.exited;
  const { start, end } = opener.take();
  phases.listening.push(accepted - started);
  phases['first byte'].push(answered - started);
  phases['opener start'].push(start - started);
  phases['opener end'].push(end - started);
}
stub.remove();
opener.remove();

const page = statSync(new URL('../../build/page/lumora.html', import.meta.url)).size;
const mb = (kib) => (kib / 1024).toFixed(1);
console.log(`${binaries.main}: ms from the process start, median (min–max) of ${runs} runs`);
for (const [name, list] of Object.entries(phases)) {
  console.log(`  ${name.padEnd(14)} ${median(list).toFixed(1).padStart(6)}  (${Math.min(...list).toFixed(1)}–${Math.max(...list).toFixed(1)})`);
}
console.log(`idle RSS after one GET /: median ${mb(median(rss))} MiB; page ${mb(page / 1024)} MiB; ` +
  `target under ${mb(12 * 1024 + page / 1024)} MiB`);
