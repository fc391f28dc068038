// The gate of the built launcher, over raw sockets: requests a browser would never send
// reach it as written.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, rawRequest, parseReply, readToken, binaries } from '../../support/launcher.mjs';

const HOST = 'Host: 127.0.0.1:47629\r\n';
let launcher;
let token;
let html;

before(async () => {
  launcher = await startLauncher({ binary: binaries.main });
  html = parseReply(await rawRequest(`GET / HTTP/1.1\r\n${HOST}\r\n`)).body;
  token = readToken(html);
});
after(() => launcher.stop());

const gateHeaders = {
  'x-content-type-options': 'nosniff',
  'x-frame-options': 'DENY',
  'referrer-policy': 'no-referrer',
  'cache-control': 'no-store',
  'cross-origin-resource-policy': 'same-origin',
};

// [what the row catches, request (with {token}), status, body]
const outcomes = [
  ['a host name passes', `GET / HTTP/1.1\r\nHost: localhost:47629\r\n\r\n`, 400, 'Bad request\n'],
  ['a host without port passes', `GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`, 400, 'Bad request\n'],
  ['a missing host passes', `GET / HTTP/1.0\r\n\r\n`, 400, 'Bad request\n'],
  ['a query passes', `GET /?x=1 HTTP/1.1\r\n${HOST}\r\n`, 400, 'Bad request\n'],
  ['a query on /status passes', `GET /status?x HTTP/1.1\r\n${HOST}\r\n`, 400, 'Bad request\n'],
  ['an encoded slash passes', `GET /store%2Fcatalog HTTP/1.1\r\n${HOST}X-Lumora-Session: {token}\r\n\r\n`, 400, 'Bad request\n'],
  ['a needless escape passes', `GET /%41 HTTP/1.1\r\n${HOST}\r\n`, 400, 'Bad request\n'],
  ['an absolute-form target passes', `GET http://127.0.0.1:47629/status HTTP/1.1\r\n${HOST}\r\n`, 400, 'Bad request\n'],
  ['a malformed request line is dropped', `GET / HTTP/9\r\n\r\n`, 400, 'Bad request\n'],
  ['POST is served', `POST / HTTP/1.1\r\n${HOST}Content-Length: 3\r\n\r\nabc`, 405, 'GET only\n'],
  ['OPTIONS is served', `OPTIONS * HTTP/1.1\r\n${HOST}\r\n`, 405, 'GET only\n'],
  ['/favicon.ico asks for a token', `GET /favicon.ico HTTP/1.1\r\n${HOST}\r\n`, 204, ''],
  ['/status asks for a token', `GET /status HTTP/1.1\r\n${HOST}\r\n`, 204, ''],
  ['/alive refuses the token', `GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: {token}\r\n\r\n`, 204, ''],
  ['/alive passes without a token', `GET /alive HTTP/1.1\r\n${HOST}\r\n`, 403, 'Forbidden\n'],
  ['a token one character off passes', `GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: {other}\r\n\r\n`, 403, 'Forbidden\n'],
  ['Origin null passes', `GET /alive HTTP/1.1\r\n${HOST}Origin: null\r\nX-Lumora-Session: {token}\r\n\r\n`, 403, 'Forbidden\n'],
  ['an Origin with a slash passes', `GET /alive HTTP/1.1\r\n${HOST}Origin: http://127.0.0.1:47629/\r\nX-Lumora-Session: {token}\r\n\r\n`, 403, 'Forbidden\n'],
  ['/store/ is found', `GET /store/ HTTP/1.1\r\n${HOST}X-Lumora-Session: {token}\r\n\r\n`, 404, '404 page not found\n'],
];

test('the outcome table, with the five headers on every reply', async () => {
  const other = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  for (const [fault, request, status, body] of outcomes) {
    const text = request.replaceAll('{token}', token).replaceAll('{other}', other);
    const reply = parseReply(await rawRequest(text));
    assert.equal(reply.status, status, fault);
    assert.equal(reply.body, body, fault);
    for (const [name, value] of Object.entries(gateHeaders)) assert.equal(reply.headers[name], value, `${fault}: ${name}`);
    if (status >= 400) {
      assert.equal(reply.headers['content-type'], 'text/plain; charset=utf-8', fault);
      assert.equal(reply.headers['content-length'], String(Buffer.byteLength(body)), fault);
    }
  }
});

test('the page carries its token once and HEAD / sends its length without a body', async () => {
  assert.match(token, /^[0-9a-f]{64}$/);
  assert.equal(html.split(token).length, 2);
  const head = await rawRequest(`HEAD / HTTP/1.1\r\n${HOST}\r\n`);
  const reply = parseReply(head);
  assert.equal(reply.status, 200);
  assert.equal(reply.headers['content-length'], String(Buffer.byteLength(html)));
  assert.equal(reply.headers['content-security-policy'], "frame-ancestors 'none'");
  assert.equal(reply.body, '');
});

test('one kept-alive connection carries several requests', async () => {
  const request = `GET /alive HTTP/1.1\r\n${HOST}X-Lumora-Session: ${token}\r\n\r\n`;
  const raw = await rawRequest(`${request}${request}GET /status HTTP/1.1\r\n${HOST}Connection: close\r\n\r\n`, { untilClose: true });
  assert.equal(raw.match(/HTTP\/1\.1 204 /g).length, 3);
});

/** A GET /status whose header block, request line and header lines with their line ends, counts `size` bytes. */
function headerBlock(size) {
  const start = `GET /status HTTP/1.1\r\n${HOST}`;
  return `${start}X-Pad: ${'a'.repeat(size - start.length - 'X-Pad: \r\n'.length)}\r\n\r\n`;
}

test('the header block limit counts the request line and every header line with its line end', async () => {
  for (const [size, status] of [[32768, 204], [32769, 431], [40000, 431]]) {
    const reply = parseReply(await rawRequest(headerBlock(size)));
    assert.equal(reply.status, status, `${size} bytes`);
    assert.equal(reply.headers['x-frame-options'], 'DENY', `${size} bytes`);
  }
});

// [what the row catches, request that a second one follows, status of the only reply]
const framing = [
  ['an unknown coding lets the body pass for a request', `POST /status HTTP/1.1\r\n${HOST}Transfer-Encoding: xchunked\r\n\r\n`, 400],
  ['a coding after chunked lets the body pass for a request', `POST /status HTTP/1.1\r\n${HOST}Transfer-Encoding: chunked, identity\r\n\r\n`, 400],
  ['chunked twice is read as once', `POST /status HTTP/1.1\r\n${HOST}Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n`, 400],
  ['a length beside chunked is trusted', `POST /status HTTP/1.1\r\n${HOST}Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n`, 400],
  ['chunked in HTTP/1.0 is trusted', `POST /status HTTP/1.0\r\n${HOST}Transfer-Encoding: chunked\r\n\r\n`, 400],
  ['a chunked body is read as a request', `POST /status HTTP/1.1\r\n${HOST}Transfer-Encoding: chunked\r\n\r\n`, 405],
  ['a large declared body is refused before the gate', `POST / HTTP/1.1\r\n${HOST}Content-Length: 2000000\r\n\r\n`, 405],
  ['a GET with a large declared body is refused before the gate', `GET /status HTTP/1.1\r\n${HOST}Content-Length: 2000000\r\n\r\n`, 204],
];

test('a body of doubtful or unread framing ends the connection after one reply', async () => {
  const smuggled = `GET /status HTTP/1.1\r\n${HOST}\r\n`;
  for (const [fault, request, status] of framing) {
    const raw = await rawRequest(request + smuggled, { untilClose: true, timeout: 3000 })
      .catch((error) => assert.fail(`${fault}: ${error.message}`));
    assert.equal(parseReply(raw).status, status, fault);
    assert.equal(raw.match(/^HTTP\/1\.1 /gm).length, 1, fault);
  }
});
