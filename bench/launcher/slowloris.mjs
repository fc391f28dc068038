// The page's /alive under a slowloris crowd: 2,000 connections that trickle header
// bytes and reconnect when closed, against a launcher whose descriptor limit is 1,024
// (soft and hard). Prints the share of /alive requests answered within 2 s and the
// latency percentiles. Builds named in LUMORA_BINS (name=path, space-separated) take
// turns, round by round. Run it inside its own network namespace (bench/launcher/slowloris).
import { spawn } from 'node:child_process';
import { rawRequest, parseReply, readToken, startLauncher } from '../../tests/support/launcher.mjs';

const crowdSize = Number(process.env.CROWD || 2000);
const seconds = Number(process.env.SECONDS_PER_RUN || 20);
const rounds = Number(process.env.ROUNDS || 2);
const pingEvery = 100;
const builds = (process.env.LUMORA_BINS || 'launcher=build/lumora').split(/\s+/).filter(Boolean).map((pair) => pair.split('='));
const HOST = 'Host: 127.0.0.1:47629\r\n';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The crowd in a process of its own, so that its traffic does not delay the pings. */
function crowd(size) {
  const child = spawn(process.execPath, [new URL('crowd.mjs', import.meta.url).pathname, String(size)], { stdio: 'ignore' });
  return () => child.kill('SIGKILL');
}

async function measure(binary) {
  const launcher = await startLauncher({ binary, wrapper: ['prlimit', '--nofile=1024:1024', '--'] });
  const token = readToken(parseReply(await rawRequest(`GET / HTTP/1.1\r\n${HOST}\r\n`)).body);
  const stop = crowd(crowdSize);
  await sleep(2000);
  const alive = `GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: ${token}\r\n\r\n`;
  const times = [];
  let failed = 0;
  const pings = [];
  for (const until = Date.now() + seconds * 1000; Date.now() < until; await sleep(pingEvery)) {
    const started = performance.now();
    pings.push(rawRequest(alive, { timeout: 2000 }).then(
      (raw) => { if (parseReply(raw).status === 204) times.push(performance.now() - started); else failed++; },
      () => { failed++; }));
  }
  await Promise.all(pings);
  stop();
  await launcher.stop();
  return { times, failed };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const results = Object.fromEntries(builds.map(([name]) => [name, { times: [], failed: 0 }]));
for (let r = 0; r < rounds; r++) {
  for (const [name, binary] of builds) {
    const { times, failed } = await measure(binary);
    results[name].times.push(...times);
    results[name].failed += failed;
  }
}
console.log(`/alive every ${pingEvery} ms for ${seconds} s x ${rounds} rounds, beside ${crowdSize} slowloris connections, descriptor limit 1024:1024`);
for (const [name, binary] of builds) {
  const { times, failed } = results[name];
  const sorted = [...times].sort((a, b) => a - b);
  const total = times.length + failed;
  const ms = (v) => (v === undefined ? '-' : v.toFixed(1));
  console.log(`  ${name} (${binary}): answered ${times.length}/${total} (${((100 * times.length) / total).toFixed(1)}%),` +
    ` p50 ${ms(percentile(sorted, 50))} ms, p99 ${ms(percentile(sorted, 99))} ms, max ${ms(sorted.at(-1))} ms`);
}
