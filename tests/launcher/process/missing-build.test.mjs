// A suite run before the build it needs stops at once and says which build is missing
// and how to make it, instead of waiting for a launcher that can never listen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

/** Runs one test file with `variable` naming a file that is not there. */
function runWithout(file, variable, name) {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-unbuilt-'));
  const absent = join(dir, name);
  const env = { ...process.env, [variable]: absent };
  delete env.NODE_TEST_CONTEXT;  // else the inner runner takes itself for part of this one
  return new Promise((resolve) => {
    execFile(process.execPath, ['--test', join(root, file)], { env, timeout: 60000 }, (error, stdout, stderr) => {
      rmSync(dir, { recursive: true, force: true });
      resolve({ code: error ? error.code : 0, output: stdout + stderr, absent });
    });
  });
}

const cases = [
  ['the gate suite without the launcher', 'tests/launcher/process/gate.test.mjs', 'LUMORA_BIN', 'lumora', 'bash scripts/build test'],
  ['the store suite without the test build', 'tests/launcher/process/store.test.mjs', 'LUMORA_TEST_BIN', 'lumora', 'bash scripts/build test'],
  ['the idle suite without the idle build', 'tests/launcher/process/idle.test.mjs', 'LUMORA_IDLE_BIN', 'lumora', 'bash scripts/build test'],
  ['the store suite without the Windows test build', 'tests/launcher/process/store.test.mjs', 'LUMORA_TEST_BIN', 'Lumora.exe', 'bash scripts/build windows'],
  ['the Windows resources without Lumora.exe', 'tests/launcher/windows/resources.test.mjs', 'LUMORA_WINDOWS_BIN', 'Lumora.exe', 'bash scripts/build windows'],
];

test('a suite without its build names the missing file, its variable and the build command', async (t) => {
  for (const [what, file, variable, name, build] of cases) {
    await t.test(what, async () => {
      const { code, output, absent } = await runWithout(file, variable, name);
      assert.notEqual(code, 0, output);
      assert.ok(output.includes(`${absent}: build it with "${build}", or name another in ${variable}`), output);
      assert.doesNotMatch(output, /timed out/);
    });
  }
});
