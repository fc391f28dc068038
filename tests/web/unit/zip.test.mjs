import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crc32, deflateRawSync, gzipSync } from 'node:zlib';
import { zip, concat } from '../../support/zip-writer.mjs';
import { INLINE_LIMIT, crc, safePath, bounded, inflate, unzip } from '../../../web/packages/zip.js';

const MB = 1024 * 1024;
const DAMAGED = 'קובץ ZIP פגום או בפורמט לא נתמך';
const BAD_PATH = 'נתיב קובץ לא תקין';
const OVER_LIMIT = 'הקובץ חורג ממגבלת הגודל';
const INTEGRITY = 'בדיקת שלמות הקובץ נכשלה';
const TOO_BIG = 'הארכיון גדול מדי לאחר החילוץ';
const enc = new TextEncoder();
const text = (bytes) => new TextDecoder().decode(bytes);
const deflated = (s) => new Uint8Array(deflateRawSync(enc.encode(s)));

test('crc gives the CRC-32 of the ZIP format', () => {
  assert.equal(crc(new Uint8Array()), 0);
  assert.equal(crc(enc.encode('123456789')), 0xcbf43926);
  // Views at every alignment, around the 16-byte runs and their tails.
  const bytes = new Uint8Array(4096).map((_, i) => (i * 2654435761) >>> 24);
  for (const start of [0, 1, 2, 3, 5]) {
    for (const length of [1, 15, 16, 17, 31, 32, 33, 1000, 4000]) {
      const view = bytes.subarray(start, start + length);
      assert.equal(crc(view), crc32(view), `${length} bytes from ${start}`);
    }
  }
});

test('safePath accepts plain relative paths and refuses every escape', () => {
  for (const good of ['a', 'a/b.txt', '.hidden/x', 'a..b', '...', 'a/.../b', 'x'.repeat(1023), 'עברית/קובץ.html']) {
    assert.equal(safePath(good), good);
  }
  const bad = ['', '/a', 'a/', 'a//b', '.', '..', 'a/../b', './a', 'a\\b', 'C:x', 'a\u0000b', 'a\nb', 'x'.repeat(1024), 7];
  for (const path of bad) assert.throws(() => safePath(path), { message: BAD_PATH }, String(path));
});

// Each row: what the archive is, the bundle it gives (paths → text) or the message it fails with.
const cases = [
  ['an end record alone is an empty bundle', () => zip([]), {}],
  ['Deflate files inflated one after another keep their own bytes',
    () => zip(['first', 'second '.repeat(40), '', 'past a block '.repeat(90000), 'third'].map((data, i) => ({ name: `f${i}`, data, method: 8 }))),
    { f0: 'first', f1: 'second '.repeat(40), f2: '', f3: 'past a block '.repeat(90000), f4: 'third' }],
  ['stored and Deflate files in directory order, directories left out',
    () => zip([{ name: 'b/' }, { name: 'b/x.txt', data: 'hello' }, { name: 'a.txt', data: 'abc'.repeat(50), method: 8 }]),
    { 'b/x.txt': 'hello', 'a.txt': 'abc'.repeat(50) }],
  ['backslashes in names become slashes', () => zip([{ name: 'icons\\a.png', data: 'p' }]), { 'icons/a.png': 'p' }],
  ['a local name with slashes where the central has backslashes is the same name',
    () => zip([{ name: 'a\\b', localName: 'a/b', data: 'q' }]), { 'a/b': 'q' }],
  ['the longest comment is found', () => zip([{ name: 'a', data: 'x' }], { comment: new Uint8Array(65535) }), { a: 'x' }],
  ['a signature inside the comment does not hide the real record',
    () => zip([{ name: 'a', data: 'x' }], { comment: concat([zip([]), new Uint8Array(3)]) }), { a: 'x' }],
  ['a byte after the comment', () => zip([], { comment: new Uint8Array(65535), after: new Uint8Array(1) }), DAMAGED],
  ['too short for an end record', () => zip([]).subarray(1), DAMAGED],
  ['a second disk', () => zip([], { disk: 1 }), DAMAGED],
  ['a central directory on another disk', () => zip([], { cdDisk: 1 }), DAMAGED],
  ['entries on this disk differ from the total', () => zip([{ name: 'a' }], { onDisk: 0 }), DAMAGED],
  ['bytes between the directory and the end record', () => zip([{ name: 'a' }], { gap: new Uint8Array(4) }), DAMAGED],
  ['a directory size that wraps past 32 bits', () => zip([], { cdSize: 0xffffffff, cdOffset: 1 }), DAMAGED],
  ['12,000 entries are allowed', () => zip(Array.from({ length: 12000 }, (_, i) => ({ name: `d${i}/` }))), {}],
  ['12,001 entries, even directories', () => zip(Array.from({ length: 12001 }, (_, i) => ({ name: `d${i}/` }))), DAMAGED],
  ['fewer headers than the total', () => zip([{ name: 'a' }], { total: 2 }), DAMAGED],
  ['a header whose comment runs past the end record', () => zip([{ name: 'a', commentLength: 40 }]), DAMAGED],
  ['an entry name that is not UTF-8', () => zip([{ name: new Uint8Array([0xff, 0x61]) }]), TypeError],
  ['encrypted', () => zip([{ name: 'a', data: 'x', flags: 1 }]), 'ארכיון מוצפן אינו נתמך'],
  ['a symbolic link', () => zip([{ name: 'a', data: 'x', external: 0xa1ff0000 }]), 'קישורים סמליים אינם מותרים'],
  ['a name starting ./', () => zip([{ name: './manifest.json' }]), BAD_PATH],
  ['an absolute name', () => zip([{ name: '/manifest.json' }]), BAD_PATH],
  ['a doubled slash', () => zip([{ name: 'a//b' }]), BAD_PATH],
  ['a drive letter', () => zip([{ name: 'C:x' }]), BAD_PATH],
  ['a parent directory entry', () => zip([{ name: '../' }]), BAD_PATH],
  ['names differing in case', () => zip([{ name: 'Manifest.json' }, { name: 'manifest.json' }]), 'נמצאו נתיבים כפולים בארכיון'],
  ['names differing in Unicode form', () => zip([{ name: 'e\u0301.txt' }, { name: '\u00e9.txt' }]), 'נמצאו נתיבים כפולים בארכיון'],
  ['a directory and a file of one name are not duplicates', () => zip([{ name: 'a/' }, { name: 'A', data: 'z' }]), { A: 'z' }],
  ['a file of exactly 100 MB passes the size limit', () => zip([{ name: 'a', data: 'x', size: 100 * MB }]), INTEGRITY],
  ['a file one byte over 100 MB', () => zip([{ name: 'a', data: 'x', size: 100 * MB + 1 }]), TOO_BIG],
  ['a local header past the directory', () => zip([{ name: 'a', data: 'x', offset: 200 }]), DAMAGED],
  ['a local header with another method', () => zip([{ name: 'a', data: 'x', localMethod: 8 }]), DAMAGED],
  ['a local header marked encrypted', () => zip([{ name: 'a', data: 'x', localFlags: 1 }]), DAMAGED],
  ['a local name unlike the central one', () => zip([{ name: 'a', localName: 'b', data: 'x' }]), DAMAGED],
  ['data running into the central directory', () => zip([{ name: 'a', data: 'x', packed: 2 }]), DAMAGED],
  ['an unsupported method', () => zip([{ name: 'a', data: 'x', method: 12 }]), 'נתמכים ZIP רגיל ו־Deflate בלבד'],
  ['Deflate output one byte over the declared size', () => zip([{ name: 'a', body: deflated('abcd'), size: 3, method: 8 }]), OVER_LIMIT],
  ['Deflate output short of the declared size', () => zip([{ name: 'a', body: deflated('abcd'), size: 5, method: 8 }]), INTEGRITY],
  ['a stored entry whose sizes differ', () => zip([{ name: 'a', data: 'abcd', size: 3 }]), INTEGRITY],
  ['a wrong CRC', () => zip([{ name: 'a', data: 'abcd', crc: 1 }]), INTEGRITY],
  ['corrupt Deflate data', () => zip([{ name: 'a', body: new Uint8Array([0xff, 0xff, 0xff]), size: 3, method: 8 }]), Error],
  ['a file after a refused one is never reached',
    () => zip([{ name: 'a', data: 'abcd', crc: 1 }, { name: '../b' }]), INTEGRITY],
];

// Deflate entries are inflated on the spot or through the decompression stream
// by their size; every check holds on both paths.
const paths = [['inflated on the spot', Infinity], ['through the stream', 0]];

for (const [path, inlineLimit] of paths) {
  for (const [name, make, expected] of cases) {
    test(`unzip, ${path}: ${name}`, async () => {
      const archive = make();
      if (typeof expected === 'string') return assert.rejects(unzip(new Blob([archive]), inlineLimit), { message: expected });
      if (typeof expected === 'function') return assert.rejects(unzip(archive, inlineLimit), expected);
      const bundle = await unzip(new Blob([archive]), inlineLimit);
      assert.deepEqual(Object.fromEntries([...bundle].map(([path, bytes]) => [path, text(bytes)])), expected);
    });
  }
}

test('unzip inflates small entries on the spot and large ones through the stream', async (t) => {
  const small = 'x'.repeat(INLINE_LIMIT);
  const large = 'y'.repeat(INLINE_LIMIT + 1);
  const archive = zip([{ name: 'small', data: small, method: 8 }, { name: 'large', data: large, method: 8 }]);
  const saved = globalThis.DecompressionStream;
  t.after(() => (globalThis.DecompressionStream = saved));
  const streamed = [];
  globalThis.DecompressionStream = class extends saved {
    constructor(format) {
      super(format);
      streamed.push(format);
    }
  };
  const bundle = await unzip(archive);
  assert.deepEqual([...bundle].map(([path, bytes]) => [path, text(bytes)]), [['small', small], ['large', large]]);
  assert.deepEqual(streamed, ['deflate-raw'], 'only the large entry goes through a stream');
});

test('unzip refuses an archive of 256 MB without reading it', async () => {
  const file = { size: 256 * MB, arrayBuffer: () => assert.fail('read') };
  await assert.rejects(unzip(file), { message: 'הארכיון גדול מ־256 מגה־בתים' });
});

/** A stream of the given chunks that records whether it was cancelled. */
function source(chunks) {
  const seen = { cancelled: false };
  const stream = new ReadableStream({
    pull(controller) {
      const chunk = chunks.shift();
      if (chunk) controller.enqueue(chunk);
      else controller.close();
    },
    cancel() {
      seen.cancelled = true;
    },
  });
  return { stream, seen };
}

test('bounded joins chunks up to the limit and releases the stream', async () => {
  const { stream } = source([new Uint8Array([1, 2]), new Uint8Array([3])]);
  assert.deepEqual(await bounded(stream, 3), new Uint8Array([1, 2, 3]));
  assert.equal(stream.locked, false);
});

test('bounded cancels the source once the total passes the limit', async () => {
  const { stream, seen } = source([new Uint8Array(2), new Uint8Array(2), new Uint8Array(2)]);
  await assert.rejects(bounded(stream, 3), { message: OVER_LIMIT });
  assert.equal(seen.cancelled, true);
  assert.equal(stream.locked, false);
});

test('bounded releases a stream that fails', async () => {
  const stream = new ReadableStream({ pull: (c) => c.error(new Error('broken')) });
  await assert.rejects(bounded(stream, 10), { message: 'broken' });
  assert.equal(stream.locked, false);
});

test('inflate takes bytes or a blob, in either format', async () => {
  const body = 'שלום '.repeat(200);
  assert.equal(text(await inflate(deflated(body), 'deflate-raw', MB)), body);
  assert.equal(text(await inflate(new Blob([gzipSync(body)]), 'gzip', MB)), body);
});

test('inflate stops a bomb at its limit', async () => {
  const bomb = new Uint8Array(deflateRawSync(new Uint8Array(64 * MB)));
  await assert.rejects(inflate(bomb, 'deflate-raw', MB), { message: OVER_LIMIT });
});

test('inflate without a decompressor asks for a recent browser', async (t) => {
  const saved = globalThis.DecompressionStream;
  t.after(() => (globalThis.DecompressionStream = saved));
  delete globalThis.DecompressionStream;
  await assert.rejects(inflate(new Uint8Array(1), 'gzip', 1), {
    message: 'יש לפתוח בגרסה עדכנית של Chrome או Edge כדי לחלץ ארכיון',
  });
});
