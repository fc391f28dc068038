// Start-to-first-byte of GET / and the idle resident memory of the launcher.
// Usage: node bench/launcher/startup.mjs [runs]
import { connect } from 'node:net';
import { readFileSync, statSync } from 'node:fs';
import { spawnLauncher, makeBrowserStub, rawRequest, binaries, host, port } from '../../tests/support/launcher.mjs';

const runs = Number(process.argv[2] || 9);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Connects as soon as the port accepts and resolves with the time of the first reply byte. */
async function firstByte(deadline) {
  while (Date.now() < deadline) {
    const at = await new Promise((resolve) => {
      const socket = connect({ host, port });
      socket.once('connect', () => socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n'));
      socket.once('data', () => { resolve(performance.now()); socket.destroy(); });
      socket.once('error', () => resolve(null));
    });
    if (at !== null) return at;
    await sleep(1);
  }
  throw new Error('the launcher never answered');
}

function rssKiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]);
}

const stub = makeBrowserStub();
const times = [];
const rss = [];
for (let i = 0; i < runs; i++) {
  const started = performance.now();
  const run = spawnLauncher({ binary: binaries.main, browserStub: stub });
  times.push((await firstByte(Date.now() + 5000)) - started);
  await rawRequest('GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n');
  await sleep(1000);
  rss.push(rssKiB(run.pid));
  run.proc.kill('SIGTERM');
  await run.exited;
}
stub.remove();

const page = statSync(new URL('../../build/page/lumora.html', import.meta.url)).size;
const mb = (kib) => (kib / 1024).toFixed(1);
console.log(`start to first byte of GET /: median ${median(times).toFixed(1)} ms ` +
  `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}, ${runs} runs)`);
console.log(`idle RSS after one GET /: median ${mb(median(rss))} MiB; page ${mb(page / 1024)} MiB; ` +
  `target under ${mb(12 * 1024 + page / 1024)} MiB`);
