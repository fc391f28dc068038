// scripts/isolated where the machine offers no network namespace: a held port stops it
// with the holder's name, a free one lets the command run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { host, port } from '../../support/launcher.mjs';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'scripts', 'isolated');

/** Runs scripts/isolated with an unshare that always fails, as where namespaces are off. */
function withoutNamespaces(...command) {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-no-unshare-'));
  writeFileSync(join(dir, 'unshare'), '#!/bin/sh\nexit 1\n');
  chmodSync(join(dir, 'unshare'), 0o755);
  const env = { ...process.env, PATH: `${dir}:${process.env.PATH}` };
  return new Promise((resolve) => {
    execFile('bash', [script, ...command], { env, timeout: 20000 }, (error, stdout, stderr) => {
      rmSync(dir, { recursive: true, force: true });
      resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
}

test('without a namespace, a held port is named and nothing runs; a free one runs the command', async () => {
  const server = createServer();
  await new Promise((resolve) => server.listen(port, host, resolve));
  let held;
  try {
    held = await withoutNamespaces('echo', 'ran');
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
  assert.equal(held.code, 1);
  assert.equal(held.stdout, '', 'the command ran beside the holder');
  assert.match(held.stderr, new RegExp(`Port ${port} is taken by node \\(process ${process.pid}\\)`), held.stderr);

  const free = await withoutNamespaces('echo', 'ran');
  assert.equal(free.code, 0, free.stderr);
  assert.equal(free.stdout, 'ran\n');
});
