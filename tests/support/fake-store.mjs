// A stand-in for the public plugin store: HTTPS on 127.0.0.1 with a test CA made
// at start-up, one switchable handler per kind of request, a log of what
// arrived and a count of requests in flight.
import https from 'node:https';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { windows } from './launcher.mjs';

export const storePort = 47631;

// Wine's certificate policy matches a literal address against DNS names only, so under
// Wine the store's certificate names its address both ways.
const storeNames = windows ? 'IP:127.0.0.1,DNS:127.0.0.1' : 'IP:127.0.0.1';

/**
 * Makes a server certificate for `altName` (127.0.0.1 by default), signed by the
 * run's test CA when the run has one (LUMORA_TEST_CA: a folder with ca.pem and
 * ca.key, trusted by the launcher under test) and unless `ownCa` asks for a CA
 * of its own; returns the server's PEM texts and the CA file.
 */
export function makeCertificates({ altName = storeNames, ownCa = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-store-'));
  const at = (name) => join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const runCa = process.env.LUMORA_TEST_CA;
  if (runCa && !ownCa) {
    for (const name of ['ca.pem', 'ca.key']) copyFileSync(join(runCa, name), at(name));
  } else {
    openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
      '-subj', '/CN=Lumora test CA', '-keyout', at('ca.key'), '-out', at('ca.pem'));
  }
  openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-subj', '/CN=127.0.0.1', '-keyout', at('server.key'), '-out', at('server.csr'));
  writeFileSync(at('ext.cnf'), `subjectAltName=${altName}\nbasicConstraints=CA:FALSE\n`);
  openssl('x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', at('ext.cnf'), '-out', at('server.pem'));
  return {
    caFile: at('ca.pem'),
    key: readFileSync(at('server.key')),
    cert: readFileSync(at('server.pem')),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/** Which kind of store request a path is: catalog, icon, package or none. */
function kindOf(url) {
  if (url.pathname === '/api/plugins') return 'catalog';
  if (/^\/api\/plugins\/[^/]+\/image$/.test(url.pathname)) return 'icon';
  if (/^\/api\/plugins\/[^/]+\/download$/.test(url.pathname)) return 'package';
  return 'none';
}

/**
 * Answers with a fixed status, type and body. `declare: false` sends no
 * Content-Length (chunked); a body may be a Buffer, a string or
 * { size, fill } to stream `size` bytes of `fill` without holding them.
 */
export function reply({ status = 200, type, body = '', declare = true, headers = {} } = {}) {
  return (req, res) => {
    const size = typeof body === 'object' && !Buffer.isBuffer(body) ? body.size : Buffer.byteLength(body);
    const head = { ...headers };
    if (type) head['Content-Type'] = type;
    if (declare) head['Content-Length'] = size;
    res.writeHead(status, head);
    if (typeof body === 'object' && !Buffer.isBuffer(body)) return streamFill(res, body);
    res.end(body);
  };
}

/** Writes `size` bytes of the byte `fill` in chunks, honouring back-pressure. */
function streamFill(res, { size, fill = 0x61 }) {
  const chunk = Buffer.alloc(Math.min(size, 256 * 1024), fill);
  let left = size;
  const pump = () => {
    while (left > 0) {
      const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
}

/** Answers 200 with the headers, then holds the body until `release()`. */
export function held({ type = 'image/png', body = 'held' } = {}) {
  let open;
  const gate = new Promise((resolve) => { open = resolve; });
  const handler = async (req, res) => {
    res.writeHead(200, { 'Content-Type': type });
    res.write(body);
    await gate;
    res.end();
  };
  handler.release = open;
  return handler;
}

export async function startFakeStore({ port = storePort, certificates = makeCertificates() } = {}) {
  const handlers = { catalog: reply({ status: 404 }), icon: reply({ status: 404 }), package: reply({ status: 404 }) };
  const active = { catalog: 0, icon: 0, package: 0, none: 0 };
  const peak = { ...active };
  const log = [];
  const sockets = new Set();

  const server = https.createServer({ key: certificates.key, cert: certificates.cert }, async (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const kind = kindOf(url);
    log.push({ kind, method: req.method, url: req.url, headers: req.headers });
    active[kind] += 1;
    peak[kind] = Math.max(peak[kind], active[kind]);
    let done = false;
    const leave = () => { if (!done) { done = true; active[kind] -= 1; } };
    // Finished counts as ended: a client that reuses the connection may ask again before
    // the close of this reply is told.
    res.on('finish', leave);
    res.on('close', leave);
    if (kind === 'none') return reply({ status: 404 })(req, res);
    try {
      await handlers[kind](req, res, url);
    } catch {
      res.destroy();
    }
  });
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });

  return {
    origin: `https://127.0.0.1:${port}`,
    caFile: certificates.caFile,
    log,
    active,
    peak,
    /** Replaces the handler of one kind: 'catalog', 'icon' or 'package'. */
    on(kind, handler) { handlers[kind] = handler; },
    resetPeaks() { for (const k of Object.keys(peak)) peak[k] = active[k]; },
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
      certificates.remove();
    },
  };
}
