// What Lumora.exe carries for Windows, read back out of the built executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const exe = process.env.LUMORA_WINDOWS_BIN || join(here, '..', '..', '..', 'build-windows', 'Lumora.exe');
if (!existsSync(exe)) {
  throw new Error(`No Lumora.exe at ${exe}: build it with "bash scripts/build windows", or name another in LUMORA_WINDOWS_BIN`);
}
// Debian's Python, which has pefile.
const read = () => JSON.parse(execFileSync('/usr/bin/python3', [join(here, 'resources.py'), exe], { encoding: 'utf8' }));
const exeInfo = read();

test('a GUI program that loads the shell and the user interface only when it needs them', () => {
  assert.equal(exeInfo.subsystem, 2, 'not the Windows GUI subsystem');
  for (const dll of ['shell32.dll', 'user32.dll']) assert.ok(!exeInfo.imports.includes(dll), `${dll} imported at start`);
  const runtime = exeInfo.imports.filter((dll) => /^(libstdc\+\+|libgcc|libwinpthread|libssl|libcrypto|libboost)/.test(dll));
  assert.deepEqual(runtime, [], 'a MinGW or library DLL is needed beside the executable');
  assert.ok(exeInfo.imports.includes('winhttp.dll'), 'the store client is not WinHTTP');
});

test('the version resource: 1.3.0.0 and two identical string tables in code page 1200', () => {
  const { version } = exeInfo;
  assert.deepEqual(version.file, [1, 3, 0, 0]);
  assert.deepEqual(version.product, [1, 3, 0, 0]);
  assert.deepEqual(version.translations, [[0x0409, 1200], [0x040D, 1200]]);
  const strings = {
    FileDescription: 'לומורה • תוספי קרנטה בדפדפן',
    InternalName: 'Lumora',
    OriginalFilename: 'Lumora.exe',
    ProductName: 'לומורה',
    FileVersion: '1.3.0.0',
    ProductVersion: '1.3.0.0',
  };
  assert.deepEqual(Object.keys(version.tables).sort(), ['040904B0', '040D04B0']);
  for (const [lang, table] of Object.entries(version.tables)) assert.deepEqual(table, strings, lang);
});

test('the manifest: identity, Windows 7 to 11, system DPI awareness, no elevation', () => {
  assert.equal(exeInfo.manifests.length, 1);
  const [manifest] = exeInfo.manifests;
  const has = (pattern, what) => assert.match(manifest, pattern, what);
  has(/<assemblyIdentity type="win32" name="Lumora\.Launcher" version="1\.3\.0\.0" processorArchitecture="\*"\/>/, 'identity');
  has(/<description>Lumora<\/description>/, 'description');
  const systems = {
    'Windows 7': '35138b9a-5d96-4fbd-8e2d-a2440225f93a',
    'Windows 8': '4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38',
    'Windows 8.1': '1f676c76-80e1-4239-95bb-83d0f6d0da78',
    'Windows 10 and 11': '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a',
  };
  for (const [name, id] of Object.entries(systems)) has(new RegExp(`<supportedOS Id="\\{${id}\\}"/>`), name);
  has(/<dpiAware[^>]*>true<\/dpiAware>/, 'system DPI awareness');
  has(/<requestedExecutionLevel level="asInvoker" uiAccess="false"\/>/, 'execution level');
});

test('one icon group APP with two images', () => {
  assert.deepEqual(Object.keys(exeInfo.icons), ['APP']);
  const images = exeInfo.icons.APP;
  assert.deepEqual(images.map((i) => [i.width, i.height, i.bits]), [[16, 16, 32], [32, 32, 32]]);
  assert.ok(images.every((i) => i.present), 'an image of the group is missing');
});
