// Finding plugin roots, building bundles under the limits, recording items and
// error lines, with entries that are bytes or stand-ins for browser files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { zip } from '../../support/zip-writer.mjs';
import { issue, newBatch, record } from '../../../web/packages/batch.js';
import { collect, sources } from '../../../web/packages/importer.js';

const MB = 1024 * 1024;
const enc = new TextEncoder();
const TOO_BIG = 'תוסף גדול מדי. נסו לייבא תיקיות בנפרד';

const manifest = (id, name = id) => enc.encode(JSON.stringify({ id, name, version: '1.0.0', entrypoint: 'index.html' }));
const page = enc.encode('<p>hi</p>');

const CHUNK = 64 * 1024;

/**
 * Entries from [path, content] pairs; a content given as a number is a file of
 * that many bytes, which also streams when `streams` is set.
 */
const entries = (pairs, streams = false) =>
  new Map(pairs.map(([path, content]) => [path, typeof content === 'number' ? sized(content, streams) : content]));

/**
 * A stand-in for a browser file: its size is known, its bytes are read on
 * demand and the reads are counted. One that streams, as browser files do,
 * also gives its bytes in chunks and counts the bytes pulled.
 */
function sized(size, streams = false) {
  const file = { size, reads: 0, pulled: 0, arrayBuffer: async () => { file.reads++; return new ArrayBuffer(0); } };
  if (streams) {
    file.stream = () => {
      let left = size;
      return new ReadableStream({
        pull(controller) {
          const n = Math.min(left, CHUNK);
          left -= n;
          file.pulled += n;
          if (n) controller.enqueue(new Uint8Array(n));
          else controller.close();
        },
      });
    };
  }
  return file;
}

/** The files of one plugin under `root`, with `more` paths and contents beside them. */
const plugin = (root, id, more = []) => [[`${root}manifest.json`, manifest(id)], [`${root}index.html`, page], ...more];

const names = (batch) => batch.items.map((item) => item.m.id);

test('sources: the plugin roots of a chosen folder', () => {
  const p = (path) => [path, page];
  for (const [paths, want, fault] of [
    [['kerenta/installed/a/current/manifest.json', 'kerenta/installed/a/1.0.0/manifest.json', 'kerenta/installed/a/.staging/current/manifest.json',
      'kerenta/installed/b/current/manifest.json', 'kerenta/loose/manifest.json'],
    ['kerenta/installed/a/current/', 'kerenta/installed/b/current/'], 'an installation yields old versions, staging or loose manifests'],
    [['a/installed/x/y/current/manifest.json', 'a/p/current/manifest.json', 'a/q/manifest.json'], ['a/p/current/', 'a/installed/x/y/current/'],
      'two folders between installed and current counted as an installation'],
    [['mine/current/manifest.json', 'mine/2.0.0/manifest.json'], ['mine/current/'], 'one plugin\'s folder yields a version beside current'],
    [['long-name/manifest.json', 'b/manifest.json', 'a/manifest.json'], ['b/', 'a/', 'long-name/'], 'roots not by length, then input order'],
    [['p/manifest.json', 'p/inner/manifest.json', 'p/inner/deeper/manifest.json'], ['p/'], 'a nested plugin made a root of its own'],
    [['a/manifest.json', 'ab/manifest.json'], ['a/', 'ab/'], 'a root dropped for sharing letters with another'],
    [['x/manifest.json', 'manifest.json'], [''], 'a manifest at the top does not make the whole input one plugin'],
    [['node_modules/a/manifest.json', 'p/.GIT/manifest.json', '__MacOSX/p/manifest.json', 'p/.Dart_Tool/manifest.json', 'p/.staging/manifest.json'],
      [], 'an excluded folder made a root'],
    [['p/Manifest.json', 'q/manifest.JSON'], [], 'the manifest name matched in another letter case'],
  ]) {
    assert.deepEqual(sources(entries(paths.map(p))), want, fault);
  }
});

test('collect: what goes into a bundle', async () => {
  const composed = 'p/\u00e9.txt';
  const decomposed = 'p/e\u0301.txt';
  const paths = (b) => b.items.map((item) => [...item.files.keys()]);
  for (const [pairs, seen, want, fault] of [
    [plugin('p/', 'a', [['p/node_modules/x.js', page], ['p/.git/HEAD', page], ['p/__MACOSX/x', page], ['p/.dart_tool/x', page], ['p/Node_Modules/y.js', page]]),
      paths, [['manifest.json', 'index.html', '.dart_tool/x', 'Node_Modules/y.js']], 'the left-out folders are not exactly node_modules, .git and __MACOSX as written'],
    [plugin('p/', 'a', [['p/A.TXT', page], ['p/a.txt', page]]), (b) => b.errors, ['p/ — שם קובץ כפול'], 'names differing in case were both kept'],
    [plugin('p/', 'a', [[composed, page], [decomposed, page]]), (b) => b.errors, ['p/ — שם קובץ כפול'], 'names differing in composition were both kept'],
    [plugin('p/', 'a', [['p/a//b', page]]), (b) => b.errors, ['p/ — נתיב קובץ לא תקין'], 'an unsafe path was taken'],
    [plugin('', 'top', [['sub/manifest.json', manifest('inner')]]), paths, [['manifest.json', 'index.html', 'sub/manifest.json']], 'a nested plugin was split off'],
    [[['manifest.json', enc.encode('{')]], (b) => b.errors, ['pack.zip — קובץ manifest.json אינו JSON תקין'], 'the top root was not named by the source'],
    [[...plugin('a/', 'one'), ...plugin('b/', 'two')], names, ['one', 'two'], 'side-by-side plugins not one item each'],
  ]) {
    const batch = newBatch();
    await collect(entries(pairs), batch, 'pack.zip');
    assert.deepEqual(seen(batch), want, fault);
  }
});

test('collect: the limits, each at its edge and one over, for files that stream or not; an oversized file never read whole', async () => {
  const files = (root, sizes) => sizes.map((size, i) => [`${root}f${i}`, size]);
  const base = (id) => manifest(id).length + page.length;
  /** A plugin of exactly `total` bytes. */
  const full = (root, id, total) => plugin(root, id, files(root, [100 * MB, total - 100 * MB - base(id)]));
  const three = ['a/', 'b/', 'c/'].flatMap((root, i) => full(root, `id${i}`, 200 * MB));
  for (const [pairs, wantItems, wantErrors, fault] of [
    [plugin('p/', 'a', files('p/', [100 * MB])), ['a'], [], 'a file of 100 MB refused'],
    [plugin('p/', 'a', files('p/', [100 * MB + 1])), [], [`p/ — ${TOO_BIG}`], 'a file over 100 MB taken'],
    [full('p/', 'a', 200 * MB), ['a'], [], 'a plugin of 200 MB refused'],
    [full('p/', 'a', 200 * MB + 1), [], [`p/ — ${TOO_BIG}`], 'a plugin over 200 MB taken'],
    [plugin('p/', 'a', files('p/', Array(11998).fill(1))), ['a'], [], '12,000 files refused'],
    [plugin('p/', 'a', files('p/', Array(11999).fill(1))), [], [`p/ — ${TOO_BIG}`], '12,001 files taken'],
    [three, ['id0', 'id1', 'id2'], [], 'a call of 600 MB refused'],
    [[...three, ...plugin('d/', 'id3')], ['id0', 'id1', 'id2'], [`d/ — ${TOO_BIG}`], 'a call over 600 MB taken'],
    // a/ fails at 250 MB, which still counts: b/ brings the call to 450 MB, c/ past 600 MB.
    [[...plugin('a/', 'one', files('a/', [150 * MB, 100 * MB])), ...full('b/', 'two', 200 * MB), ...plugin('c/', 'three', files('c/', [150 * MB]))],
      ['two'], [`a/ — ${TOO_BIG}`, `c/ — ${TOO_BIG}`], 'a failed root left out of the call total'],
    [plugin('p/', 'a', [...files('p/', [100 * MB + 1]), ['p/a//b', page]]), [], [`p/ — ${TOO_BIG}`], 'a bad name reported before an earlier oversized file'],
    [plugin('p/', 'a', [['p/a//b', page], ...files('p/', [100 * MB + 1])]), [], ['p/ — נתיב קובץ לא תקין'], 'an oversized file reported before an earlier bad name'],
  ]) {
    for (const streams of [false, true]) {
      const input = entries(pairs, streams);
      const batch = newBatch();
      await collect(input, batch, 'x');
      assert.deepEqual({ items: names(batch), errors: batch.errors }, { items: wantItems, errors: wantErrors }, `${fault}, streams ${streams}`);
      const over = [...input.values()].filter((c) => c.reads !== undefined && c.size > 100 * MB);
      assert.ok(over.every((c) => c.reads === 0 && c.pulled <= MB + CHUNK), `${fault}, streams ${streams}: a file over the limit was read`);
    }
  }
});

test('collect: package files when there is no root, one level deep, each alone', async () => {
  const pack = (...files) => zip(files.map(([name, data]) => ({ name, data })));
  const good = (id) => pack(['manifest.json', manifest(id)], ['index.html', page]);
  const batch = newBatch();
  await collect(entries([
    ['dl/one.krnplugin', good('one')],
    ['dl/readme.txt', page],
    ['dl/empty.KRNPLUGIN', pack(['index.html', page])],
    ['dl/nested.krnplugin', pack(['deep.krnplugin', good('deep')])],
    ['dl/broken.krnplugin', enc.encode('not a zip')],
    ['dl/two.krnplugin', pack(['p/manifest.json', manifest('two')], ['p/index.html', page], ['manifest.json.bak', page])],
  ]), batch, 'x');
  assert.deepEqual(names(batch), ['one', 'two']);
  assert.deepEqual(batch.errors, [
    'dl/empty.KRNPLUGIN — חסר manifest.json',
    'dl/nested.krnplugin — חסר manifest.json',
    'dl/broken.krnplugin — קובץ ZIP פגום או בפורמט לא נתמך',
  ]);
  await assert.rejects(collect(entries([['a/readme.txt', page]]), newBatch(), 'x'), { message: 'לא נמצא תוסף. בחר את תיקיית installed או ארכיון תוסף' });
});

test('collect: a file the browser cannot read gives the page\'s own line', async () => {
  const missing = () => new DOMException('A requested file or directory could not be found', 'NotFoundError');
  const gone = { size: 3, arrayBuffer: () => Promise.reject(missing()) };
  const streamGone = { ...gone, stream: () => new ReadableStream({ pull: (controller) => controller.error(missing()) }) };
  for (const content of [gone, streamGone]) {
    const batch = newBatch();
    await collect(entries(plugin('p/', 'a', [['p/gone.js', content]])), batch, 'x');
    assert.deepEqual(batch.errors, ['p/ — לא ניתן לקרוא את הקובץ'], `streams ${'stream' in content}`);
  }
});

test('record: identifiers, the first copy winning, and the marks of a backup row', () => {
  const files = (id, name) => new Map([['manifest.json', manifest(id, name)], ['index.html', page]]);
  const batch = newBatch();
  record(batch, files('a', 'First'), null, 'a', { fav: true, disabled: 'true' });
  assert.deepEqual([batch.items[0].m.fav, batch.items[0].m.disabled], [true, false], 'a mark taken from something other than exactly true');
  record(batch, files('b', 'B'));
  assert.deepEqual([batch.items[1].m.fav, batch.items[1].m.disabled, batch.items[1].builtin], [false, false, false]);
  assert.throws(() => record(batch, files('a', 'Second')), { message: 'מזהה כפול בבחירה. נלקח העותק הראשון של Second' });
  assert.throws(() => record(batch, files('c', 'C'), null, 'd'), { message: 'מזהה התוסף שונה מהמזהה בגיבוי' });
  assert.deepEqual(names(batch), ['a', 'b'], 'a refused item was added');
  assert.equal(batch.items[0].m.name, 'First', 'a later copy replaced the first');
});

test('issue: one cleaned line per refused item', () => {
  const batch = newBatch();
  for (const [name, error] of [
    ['a\u202eb.zip', new Error('x\ny')],
    ['n'.repeat(130), new Error('m'.repeat(210))],
    ['c.zip', new Error('')],
    ['d.zip', undefined],
  ]) issue(batch, name, error);
  assert.deepEqual(batch.errors, [
    'a b.zip — x y',
    `${'n'.repeat(120)} — ${'m'.repeat(200)}`,
    'c.zip — לא ניתן לקרוא את הקובץ',
    'd.zip — לא ניתן לקרוא את הקובץ',
  ]);
});

test('settle: what an install keeps from the installed record', async () => {
  const { settle } = await import('../../../web/packages/review.js');
  const { baseline } = await import('../../../web/runtime/permissions.js');
  const fresh = {
    id: 'a', version: '0.1.0', permissions: ['tools.read', 'network.access', 'library.books.read'], urls: [],
    grants: [...baseline], last: 0, fav: false, disabled: false, installed: 200,
  };
  const old = { ...fresh, version: '9.0.0', last: 123, fav: true, disabled: true, installed: 100, storeId: 'f'.repeat(24), storeHash: 'e'.repeat(64) };
  for (const [m, perms, before, want, fault] of [
    [fresh, [], undefined, { last: 0, fav: false, grants: baseline }, 'a new plugin got more than the baseline'],
    [fresh, ['network.access', 'library.books.read', 'clipboard.read', 'tools.read', 'tools.read'], undefined,
      { grants: [...baseline, 'tools.read'] }, 'an ungrantable permission was granted'],
    [fresh, [], old, { last: 123, fav: true, disabled: false, installed: 200, version: '0.1.0', storeId: undefined, storeHash: undefined },
      'an update did not take last and fav from the old record and the rest from the new one'],
    [{ ...fresh, fav: true }, [], { ...old, fav: false }, { fav: true }, 'a favourite from a backup row was lost'],
    [{ ...fresh, urls: ['https://www.sefaria.org'] }, ['network.access'], undefined, { grants: [...baseline, 'network.access'] },
      'network access with a target was refused'],
  ]) {
    const got = settle(m, perms, before);
    assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got[k]])), want, fault);
  }
});
