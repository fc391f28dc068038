// An HTTPS server on 127.0.0.1 for the names the browser maps to it, with a
// test certificate authority and a leaf made by openssl at test time. The
// browser accepts the leaf by its key hash (--ignore-certificate-errors-spki-list)
// and reaches the names through --host-resolver-rules; nothing leaves the machine.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const openssl = (args, input) => execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'ignore'] });

/** A CA and a leaf for `names`; the leaf's SPKI hash in Chromium's form. */
function certificates(names) {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-https-'));
  const at = (name) => join(dir, name);
  try {
    openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', at('ca.key'), '-out', at('ca.crt'), '-days', '2', '-subj', '/CN=Lumora test CA']);
    openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', at('leaf.key'), '-out', at('leaf.csr'), '-subj', `/CN=${names[0]}`]);
    writeFileSync(at('leaf.ext'), `subjectAltName=${names.map((name) => `DNS:${name}`).join(',')}\nextendedKeyUsage=serverAuth\n`);
    openssl(['x509', '-req', '-in', at('leaf.csr'), '-CA', at('ca.crt'), '-CAkey', at('ca.key'), '-CAcreateserial', '-out', at('leaf.crt'), '-days', '2', '-extfile', at('leaf.ext')]);
    const publicKey = openssl(['x509', '-in', at('leaf.crt'), '-pubkey', '-noout']);
    const der = openssl(['pkey', '-pubin', '-outform', 'der'], publicKey);
    const spki = openssl(['dgst', '-sha256', '-binary'], der).toString('base64');
    return { key: readFileSync(at('leaf.key')), cert: `${readFileSync(at('leaf.crt'))}${readFileSync(at('ca.crt'))}`, spki };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Serves `handler` over HTTPS on 127.0.0.1 for `names`. `args` are the
 * browser switches that send those names here and refuse every other name.
 * @param {string[]} names @param {import('node:http').RequestListener} handler
 */
export async function startHttps(names, handler) {
  const { key, cert, spki } = certificates(names);
  const server = createServer({ key, cert }, handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const rules = [...names.map((name) => `MAP ${name} 127.0.0.1:${port}`), 'MAP * ~NOTFOUND'].join(', ');
  return {
    port,
    args: [`--host-resolver-rules=${rules}`, `--ignore-certificate-errors-spki-list=${spki}`],
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
