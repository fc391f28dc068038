// Clients that hold the launcher's resources: connections by the hundred at a low
// descriptor limit, and a reader that never reads its reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';
import { binaries, host, port, rawRequest, parseReply, readToken, startLauncher } from '../../support/launcher.mjs';

const HOST = 'Host: 127.0.0.1:47629\r\n';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The soft and hard limit of open descriptors of process `pid`. */
function descriptorLimits(pid) {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  const [soft, hard] = line.split(/\s+/).slice(3, 5);
  return { soft, hard };
}

/** `n` connections that send a few bytes of a request and then only wait. */
async function waitingConnections(n) {
  const sockets = [];
  for (let i = 0; i < n; i++) {
    const socket = connect({ host, port });
    socket.on('error', () => {});
    socket.write('GET / HTTP/1.1\r\n');
    sockets.push(socket);
  }
  await Promise.all(sockets.map((s) => new Promise((resolve) => { s.once('connect', resolve); s.once('close', resolve); })));
  return { destroy: () => sockets.forEach((s) => s.destroy()) };
}

async function pageToken() {
  return readToken(parseReply(await rawRequest(`GET / HTTP/1.1\r\n${HOST}\r\n`)).body);
}

test('the soft descriptor limit is raised to the hard one', async () => {
  const hard = Math.min(Number(descriptorLimits(process.pid).hard) || 4096, 4096);
  const launcher = await startLauncher({ binary: binaries.main, wrapper: ['prlimit', `--nofile=256:${hard}`, '--'] });
  try {
    assert.deepEqual(descriptorLimits(launcher.pid), { soft: String(hard), hard: String(hard) });
  } finally {
    await launcher.stop();
  }
});

test('with every descriptor taken by waiting connections, the page is still answered at once', async () => {
  const launcher = await startLauncher({ binary: binaries.main, wrapper: ['prlimit', '--nofile=256:256', '--'] });
  const crowd = [];
  try {
    const token = await pageToken();
    const alive = `GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: ${token}\r\n\r\n`;
    for (let round = 0; round < 3; round++) {
      crowd.push(await waitingConnections(300));
      const reply = await rawRequest(alive, { timeout: 2000 }).catch((error) => assert.fail(`round ${round}: ${error.message}`));
      assert.equal(parseReply(reply).status, 204, `round ${round}`);
    }
  } finally {
    crowd.forEach((c) => c.destroy());
    await launcher.stop();
  }
});

test('a reply that its reader does not take for longer than the stall limit is cut off', async () => {
  // This variant ends a write after 2 s without progress, and exits after 3 s idle.
  const launcher = await startLauncher({ binary: binaries.idle });
  const token = await pageToken();
  const pageLength = Buffer.byteLength(parseReply(await rawRequest(`GET / HTTP/1.1\r\n${HOST}\r\n`)).body);
  // Pipelined pages, more than the sockets' buffers on both ends hold.
  const pages = Math.ceil((32 * 1024 * 1024) / pageLength);
  const stalled = connect({ host, port });
  stalled.on('error', () => {});
  stalled.pause();
  stalled.write(`GET / HTTP/1.1\r\n${HOST}\r\n`.repeat(pages));
  // Pings keep the launcher from its idle exit meanwhile.
  for (let i = 0; i < 8; i++) {
    await rawRequest(`GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: ${token}\r\n\r\n`);
    await sleep(500);
  }
  let received = 0;
  stalled.on('data', (chunk) => { received += chunk.length; });
  stalled.resume();
  const ended = await Promise.race([new Promise((resolve) => stalled.once('close', () => resolve(true))), sleep(3000).then(() => false)]);
  stalled.destroy();
  await launcher.stop();
  assert.equal(ended, true, 'the stalled connection stayed open');
  assert.ok(received < pages * pageLength, `all ${pages} pages arrived after the stall`);
});
