// Idle exit, on the variant with a 1 s watchdog tick and a 3 s idle limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { startLauncher, rawRequest, parseReply, readToken, binaries, host, port } from '../../support/launcher.mjs';

const HOST = 'Host: 127.0.0.1:47629\r\n';
const limitMs = 3000;
const tickMs = 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Sends `request` every `everyMs` until `stop()`; bounded by `maxMs`. */
function keepSending(request, everyMs, maxMs) {
  let running = true;
  const until = Date.now() + maxMs;
  const loop = (async () => {
    while (running && Date.now() < until) {
      await rawRequest(request).catch(() => {});
      await sleep(everyMs);
    }
  })();
  return async () => { running = false; await loop; };
}

test('after the last activity the launcher exits at the first tick past the limit, its connection still open', async () => {
  const launcher = await startLauncher({ binary: binaries.idle });
  // Exactly one connection, so that at the exit the pending accept waits for a context
  // other than the listener's, whatever the number of threads.
  const connection = connect({ host, port });
  connection.on('error', () => {});
  connection.write(`GET / HTTP/1.1\r\n${HOST}\r\n`);
  await new Promise((resolve) => connection.once('data', resolve));
  const lastActivity = Date.now();
  const { code, stderr } = await launcher.exited;
  const idle = Date.now() - lastActivity;
  connection.destroy();
  assert.equal(code, 0, stderr);
  assert.ok(idle > limitMs - 100 && idle < limitMs + 2 * tickMs + 1000, `exited after ${idle} ms`);
  await launcher.stop();
});

test('HEAD / is no activity; /alive with the token is', async () => {
  const launcher = await startLauncher({ binary: binaries.idle });
  const token = readToken(parseReply(await rawRequest(`GET / HTTP/1.1\r\n${HOST}\r\n`)).body);

  const stopAlive = keepSending(`GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: ${token}\r\n\r\n`, 500, 10000);
  const exitedEarly = await Promise.race([launcher.exited.then(() => true), sleep(2 * limitMs).then(() => false)]);
  await stopAlive();
  assert.equal(exitedEarly, false, 'exited while /alive was pinged');

  const lastActivity = Date.now();
  const stopHead = keepSending(`HEAD / HTTP/1.1\r\n${HOST}\r\n`, 300, 10000);
  const { code } = await launcher.exited;
  const idle = Date.now() - lastActivity;
  await stopHead();
  assert.equal(code, 0);
  assert.ok(idle < limitMs + 2 * tickMs + 1000, `HEAD / kept it alive for ${idle} ms`);
  await launcher.stop();
});
