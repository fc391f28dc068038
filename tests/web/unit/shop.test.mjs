// How a store request failed decides what the user reads and whether a download
// sends the store off to refresh: the network's own failures, stops, and faults.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { failureKind, overNetwork } from '../../../web/store/shop.js';

/** A loopback address on which nothing listens any more. */
async function closedAddress() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/`;
}

/** A loopback server that answers /whole in full and anything else with 10 of 100 promised bytes. */
async function cutShort() {
  const server = createServer((socket) => {
    socket.once('data', (request) => {
      const length = String(request).startsWith('GET /whole ') ? 10 : 100;
      socket.end(`HTTP/1.1 200 OK\r\nContent-Length: ${length}\r\nConnection: close\r\n\r\n0123456789`);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { url: `http://127.0.0.1:${port}/`, whole: `http://127.0.0.1:${port}/whole`, close: () => new Promise((resolve) => server.close(resolve)) };
}

const kindOf = (failing) => failing().then(() => 'none', failureKind);

test('failureKind tells the network from a stop and from a fault of the page', async () => {
  const cut = await cutShort();
  const closed = await closedAddress();
  try {
    const cases = [
      ['a refused connection taken for a fault', () => overNetwork(fetch(closed)), 'network'],
      ['a body cut short taken for a fault', () => overNetwork(fetch(cut.url)).then((r) => overNetwork(r.arrayBuffer())), 'network'],
      ['a stop taken for a lost connection', () => overNetwork(fetch(cut.url, { signal: AbortSignal.abort() })), 'abort'],
      ['a time-out taken for a lost connection', () => overNetwork(Promise.reject(new DOMException('late', 'TimeoutError'))), 'abort'],
      ['a fault in the page read as "no connection"', () => Promise.resolve().then(() => /** @type {any} */ (null).rows), 'other'],
      ['a fault after the answer read as "no connection"', () => overNetwork(fetch(cut.whole)).then((r) => r.text()).then(() => { throw new TypeError('bad row'); }), 'other'],
    ];
    for (const [fault, failing, kind] of cases) assert.equal(await kindOf(failing), kind, fault);
  } finally {
    await cut.close();
  }
});
