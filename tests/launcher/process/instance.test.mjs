// Start-up of the built launcher: single instance, a foreign holder of the port, a
// browser that cannot be started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import {
  startLauncher, spawnLauncher, makeBrowserStub, rawRequest, parseReply, readToken, errorsShown, waitFor,
  binaries, base, host, port, windows, wine,
} from '../../support/launcher.mjs';

const addressTaken = 'לא ניתן לפתוח את לומורה. כתובת ההפעלה המקומית תפוסה. יש לסגור את העותק הקודם ולנסות שוב.';
const browserFailed = 'לא ניתן לפתוח את הדפדפן. יש לוודא שמוגדר דפדפן ברירת מחדל במחשב.';
const page = async () => parseReply(await rawRequest('GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n')).body;

/** A TCP server on the launcher's port that answers every connection with `answer`. */
async function foreignListener(answer) {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.once('data', () => { if (answer !== null) socket.end(answer); });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return () => new Promise((resolve) => {
    for (const s of sockets) s.destroy();
    server.close(resolve);
  });
}

/**
 * Whether another program binds the launcher's address while it listens, asking the
 * system to share it (SO_REUSEADDR, which on Windows lets a second socket bind over a
 * first one that did not claim its address for itself).
 */
async function bindsOver() {
  if (!windows) return foreignListener(null).then((stop) => stop().then(() => true), () => false);
  const helper = join(dirname(binaries.main), 'tools', 'bind-over.exe');
  const run = spawnSync(wine, [helper], { encoding: 'utf8', timeout: 20000 });
  assert.ok(run.status === 0 || run.status === 1, `bind-over: ${run.status} ${run.stdout}`);
  return run.status === 0;
}

// SO_EXCLUSIVEADDRUSE (SOL_SOCKET 0xffff, option ~SO_REUSEADDR) as Wine's relay channel shows the call.
const exclusiveUse = /:Call ws2_32\.setsockopt\([0-9a-f]+,0000ffff,fffffffb,/;

test('while the launcher listens no other program binds its address over it', async () => {
  const launcher = await startLauncher({ binary: binaries.main });
  try {
    assert.equal(await bindsOver(), false, 'another socket took the address and would get the page\'s requests');
  } finally {
    await launcher.stop();
  }
  // Wine refuses such a bind whether or not the listener claimed its address; on Windows
  // only the claim refuses it, so that the launcher asks for it is checked here.
  if (windows) assert.match((await launcher.exited).wineTrace, exclusiveUse, 'the listener does not claim its address');
});

test('a second start opens the browser on the first instance and ends quietly', async () => {
  const stub = makeBrowserStub();
  const first = await startLauncher({ binary: binaries.main, browserStub: stub });
  try {
    const token = readToken(await page());
    const started = Date.now();
    const second = await spawnLauncher({ binary: binaries.main, browserStub: stub }).exited;
    assert.equal(second.code, 0);
    assert.ok(Date.now() - started < 2500, `second start took ${Date.now() - started} ms`);
    assert.equal(second.stderr, '');
    // The shell may start the browser after the launcher handed over.
    await waitFor(() => stub.urls().length >= 2, 5000, 'the second browser start');
    assert.deepEqual(stub.urls(), [base, base]);
    assert.equal(readToken(await page()), token, 'the first instance serves on with its token');
    assert.equal(second.stdout, '', 'the second start announced an address it does not serve');
  } finally {
    await first.stop();
    stub.remove();
  }
  // Lumora.exe has no terminal to tell.
  if (!windows) assert.equal((await first.exited).stdout, `Lumora is serving ${base}\n`);
});

const http = (status, headers = '') => `HTTP/1.1 ${status}\r\n${headers}Content-Length: 0\r\nConnection: close\r\n\r\n`;

// [what the row catches, what the holder of the port answers (null: nothing at all)]
const holders = [
  ['any web server taken for a launcher', http('200 OK')],
  ['a 204 without version taken for a launcher', http('204 No Content')],
  ['another version taken for this one', http('204 No Content', 'X-Lumora-Version: 1.2\r\n')],
  ['a version prefix taken for a match', http('204 No Content', 'X-Lumora-Version: 1.3.1\r\n')],
  ['a redirect followed', http('302 Found', 'Location: http://127.0.0.1:47629/elsewhere\r\n')],
  ['garbage taken for an answer', 'SSH-2.0-OpenSSH\r\n'],
  ['a silent holder waited for without end', null],
];

test('whatever else holds the port, the start reports the address as taken', async () => {
  for (const [fault, answer] of holders) {
    const stop = await foreignListener(answer);
    const stub = makeBrowserStub();
    try {
      const started = Date.now();
      const run = await spawnLauncher({ binary: binaries.main, browserStub: stub }).exited;
      assert.equal(run.code, 0, fault);
      assert.ok(errorsShown(run).includes(addressTaken), `${fault}: ${run.stderr}`);
      assert.ok(Date.now() - started < 3500, `${fault}: took ${Date.now() - started} ms`);
      assert.deepEqual(stub.urls(), [], fault);
    } finally {
      await stop();
      stub.remove();
    }
  }
});

test('a browser that cannot be started is reported and the port is freed', async () => {
  const stub = makeBrowserStub({ exitCode: 3 });
  try {
    const run = await spawnLauncher({ binary: binaries.main, browserStub: stub }).exited;
    assert.equal(run.code, 0);
    assert.ok(errorsShown(run).includes(browserFailed), run.stderr);
    if (!windows) {
      assert.match(run.stderr, new RegExp(`BROWSER=true and then open ${base} in a browser by hand`), 'no way to open it by hand');
      assert.equal(run.stdout, '', 'an address announced that is not served');
    }
    // xdg-open may try $BROWSER more than once before it gives up; on Windows the
    // shell finds no browser and starts none.
    assert.ok(stub.urls().every((url) => url === base), stub.urls().join());
    if (!windows) assert.ok(stub.urls().length > 0);
    const stop = await foreignListener(null);  // binds only if the launcher let go of the port
    await stop();
  } finally {
    stub.remove();
  }
});

test('a launcher ended while its browser runs on frees the port', async () => {
  const stub = makeBrowserStub({ lingers: true });
  const launcher = await startLauncher({ binary: binaries.main, browserStub: stub });
  try {
    await waitFor(() => stub.urls().length > 0, 5000, 'the browser start');
    await launcher.stop();
    // Binds only once no child of the launcher's holds its listener; Wine's server may
    // release a dead process's sockets a moment after its exit.
    let stop;
    await waitFor(async () => { stop = await foreignListener(null).catch(() => null); return stop; }, 5000, 'the port');
    await stop();
  } finally {
    stub.remove();
  }
});

test('a second start whose browser fails reports the browser text', async () => {
  const first = await startLauncher({ binary: binaries.main });
  const stub = makeBrowserStub({ exitCode: 3 });
  try {
    const run = await spawnLauncher({ binary: binaries.main, browserStub: stub }).exited;
    assert.equal(run.code, 0);
    assert.ok(errorsShown(run).includes(browserFailed), run.stderr);
  } finally {
    await first.stop();
    stub.remove();
  }
});
