// The carried plugins' packing: reproducible archives, rows that match them,
// and a build that refuses a bad manifest or an archive over its budget.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { CARRIED, KERENTA_LOOK, snapshotModule } from '../../../web/carried.mjs';
import { carried } from '../../../web/build.mjs';
import { unzip } from '../../../web/packages/zip.js';
import { readMeta, templeEndpoint, templeId } from '../../../web/packages/manifest.js';

const root = fileURLToPath(new URL('../../../', import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'lumora-carried-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** A copy of plugins/ whose file `path` is changed by `edit`. */
function changedCopy(name, path, edit) {
  const from = join(scratch, name);
  cpSync(join(root, 'plugins'), from, { recursive: true });
  const file = join(from, path);
  writeFileSync(file, edit(readFileSync(file, 'utf8')));
  return from;
}

const manifestEdit = (change) => (text) => JSON.stringify({ ...JSON.parse(text), ...change });

describe('the carried packages', () => {
  let data;
  before(async () => { data = await carried({ out: join(scratch, 'out') }); });

  test('two builds give the same bytes, also after a source file was touched', async () => {
    utimesSync(join(root, 'plugins', 'grace', 'index.html'), new Date(), new Date());
    const again = await carried({ out: join(scratch, 'again') });
    assert.deepEqual(again, data);
    for (const { folder } of CARRIED) {
      assert.deepEqual(readFileSync(join(scratch, 'again', `${folder}.krnplugin`)), readFileSync(join(scratch, 'out', `${folder}.krnplugin`)));
    }
  });

  test('each row matches its archive and the manifest inside it', async () => {
    assert.deepEqual(data.snapshot.map((row) => row.pluginUid)[0], templeId, 'the Temple row is not first');
    for (const row of data.snapshot) {
      const bytes = Buffer.from(data.packed[row.sha256], 'base64');
      assert.equal(bytes.length, row.pluginFileSize, `${row.name}: size`);
      assert.equal(createHash('sha256').update(bytes).digest('hex'), row.sha256, `${row.name}: hash`);
      const record = readMeta(await unzip(new Uint8Array(bytes)));
      assert.deepEqual([record.id, record.name, record.version], [row.pluginUid, row.name, row.version]);
      assert.ok(record.image.startsWith('data:image/png;base64,'), `${row.name}: no icon`);
      assert.ok(row.tags.includes(KERENTA_LOOK), `${row.name}: tag`);
      assert.deepEqual([row.hasService, row.supportsDirectInstall], [false, true]);
      assert.match(row.id, /^[a-f0-9]{24}$/);
    }
    assert.equal(Object.keys(data.packed).length, 2);
    const [temple, grace] = data.snapshot;
    assert.deepEqual([temple.requiresNetwork, grace.requiresNetwork], [true, false]);
    const record = readMeta(await unzip(new Uint8Array(Buffer.from(data.packed[temple.sha256], 'base64'))));
    assert.deepEqual(record.urls, [templeEndpoint]);
    assert.ok(data.captions[grace.id], 'the grace row has no caption');
  });

  test('the archives hold the bundled script and the licences, not the sources', async () => {
    const [temple, grace] = await Promise.all(data.snapshot.map((row) => unzip(new Uint8Array(Buffer.from(data.packed[row.sha256], 'base64')))));
    for (const bundle of [temple, grace]) {
      assert.ok(bundle.has('app.js') && bundle.has('fonts/OFL.txt'));
      assert.ok(![...bundle.keys()].some((path) => path.startsWith('src/') || path === 'store.json'));
    }
    assert.match(new TextDecoder().decode(temple.get('licenses/three.txt')), /MIT License/);
  });

  test('the page build hands the data to web/store/snapshot.js', async () => {
    const { outputFiles } = await esbuild.build({
      stdin: { contents: `export * from ${JSON.stringify(join(root, 'web', 'store', 'snapshot.js'))};`, resolveDir: root },
      bundle: true, format: 'esm', write: false, plugins: [snapshotModule(data)],
    });
    const module = await import(`data:text/javascript;base64,${Buffer.from(outputFiles[0].text).toString('base64')}`);
    assert.deepEqual({ packed: module.packed, snapshot: module.snapshot, captions: module.captions }, data);
  });
});

describe('the build refuses', () => {
  const cases = [
    {
      fault: 'a manifest that fails to read',
      from: () => changedCopy('bad-version', 'grace/manifest.json', manifestEdit({ version: '1.0' })),
      message: /grace: the manifest is refused: שם או גרסת תוסף לא תקינים/,
    },
    {
      fault: 'a Temple under another ID',
      from: () => changedCopy('other-id', 'temple/manifest.json', manifestEdit({ id: 'org.example.temple' })),
      message: /temple: the plugin ID/,
    },
    {
      fault: 'a Temple with a second network target',
      from: () => changedCopy('two-targets', 'temple/manifest.json', manifestEdit({
        network: { enabled: true, required: false, allowlist: [templeEndpoint, 'https://www.sefaria.org'] },
      })),
      message: /temple: the one network target/,
    },
    {
      fault: 'a Temple whose version file is not reachable without network.access',
      from: () => changedCopy('no-permission', 'temple/manifest.json', manifestEdit({ permissions: [] })),
      message: /temple: the one network target/,
    },
    {
      fault: 'a row without the Kerenta look tag',
      from: () => changedCopy('no-tag', 'grace/store.json', (text) => JSON.stringify({ ...JSON.parse(text), tags: ['תפילה'] })),
      message: /grace: the tag/,
    },
    {
      fault: 'an archive over its budget',
      from: () => join(root, 'plugins'),
      plugins: CARRIED.map((plugin) => (plugin.folder === 'grace' ? { ...plugin, budget: 1000 } : plugin)),
      message: /grace: the archive has \d+ bytes, over its budget of 1000/,
    },
  ];
  for (const { fault, from, plugins, message } of cases) {
    test(fault, async () => {
      await assert.rejects(carried({ out: join(scratch, 'refused'), from: from(), plugins }), message);
    });
  }
});
