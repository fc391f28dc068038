// Requests to the launcher's store endpoints as the page makes them, with the
// session token, reading bodies as bytes.
import http from 'node:http';
import { connect } from 'node:net';
import { host, port, readToken } from './launcher.mjs';

/** Fetches the page once and returns its session token. */
export async function sessionToken() {
  const { body } = await storeGet('/');
  return readToken(body.toString('utf8'));
}

/**
 * GET (or HEAD) on the launcher. Resolves with status, headers, the body (or
 * only its length with `count: true`) and whether the reply ended cleanly.
 */
export function storeGet(path, { token, method = 'GET', count = false, timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const headers = token ? { 'X-Lumora-Session': token } : {};
    const req = http.request({ host, port, path, method, headers, agent: false });
    const timer = setTimeout(() => { req.destroy(); reject(new Error(`no reply for ${path} within ${timeout} ms`)); }, timeout);
    req.on('response', (res) => {
      const chunks = [];
      let length = 0;
      res.on('data', (chunk) => {
        length += chunk.length;
        if (!count) chunks.push(chunk);
      });
      const finish = (complete) => {
        clearTimeout(timer);
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), length, complete });
      };
      res.on('close', () => finish(res.complete));
      res.on('error', () => {});
    });
    req.on('error', (error) => { clearTimeout(timer); reject(error); });
    req.end();
  });
}

/** Sends a GET over a raw socket and returns the socket, for tests that leave early. */
export function rawStoreGet(path, token) {
  const socket = connect({ host, port });
  socket.write(`GET ${path} HTTP/1.1\r\nHost: ${host}:${port}\r\nX-Lumora-Session: ${token}\r\n\r\n`);
  return socket;
}
