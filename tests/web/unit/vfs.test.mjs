// Plugin storage and private files through the bridge, on the in-memory store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { handle } from '../../../web/runtime/bridge.js';
import { mem, read, useMemory, emptyState } from '../../../web/foundation/store.js';
import { pairsLength, withPair } from '../../../web/runtime/storage.js';

useMemory();
const MB = 1024 * 1024;
let sessions = 0;

function session(state = emptyState()) {
  const posted = [];
  return {
    posted, m: { id: `org.example.s${++sessions}`, name: 'S', version: '1.0.0', grants: ['plugin.storage.read', 'plugin.storage.write'], urls: [] },
    state, port: { postMessage: (message) => posted.push(message) }, files: new Map(), controllers: new Set(), issues: new Set(),
    closed: false, chain: Promise.resolve(), pending: 0,
  };
}

/** The envelope of one call: data on success, else "code message". */
async function call(s, method, payload = {}) {
  s.posted.length = 0;
  await handle(s, { kind: 'call', n: 1, method, payload });
  const { result } = s.posted[0];
  return result.success ? result.data : `${result.error.code} ${result.error.message}`;
}

const OUTSIDE = 'error.forbidden הנתיב חורג מהמרחב הפרטי';
const INVALID = 'error.invalid_params פרמטרים לא תקינים';
const TAKEN = 'error.invalid_params הנתיב תפוס';

test('paths: the private rule first, then the encoding, for all six methods', async () => {
  const s = session();
  // [method, payload, outcome, the fault it would catch]
  for (const [method, payload, want, fault] of [
    ['fs.stat', {}, { exists: true, path: '', name: '', type: 'directory', size: 0 }, 'the root, without a time'],
    ['fs.stat', { path: null }, { exists: true, path: '', name: '', type: 'directory', size: 0 }, 'a null path'],
    ['fs.readFile', {}, OUTSIDE, 'the empty path outside stat and listDir'],
    ['fs.makeDir', { path: '' }, OUTSIDE, 'making the root'],
    ['fs.deleteEntry', { path: '' }, OUTSIDE, 'deleting the root'],
    ['fs.stat', { path: '/a' }, OUTSIDE, 'a leading slash'],
    ['fs.stat', { path: 'a//b' }, OUTSIDE, 'an empty segment'],
    ['fs.stat', { path: 'a/../b' }, OUTSIDE, 'a .. segment'],
    ['fs.stat', { path: './a' }, OUTSIDE, 'a . segment'],
    ['fs.stat', { path: 'a\\b' }, OUTSIDE, 'a backslash'],
    ['fs.stat', { path: 'c:x' }, OUTSIDE, 'a colon'],
    ['fs.stat', { path: 'a\u0001' }, OUTSIDE, 'a control character'],
    ['fs.stat', { path: 7 }, OUTSIDE, 'a number'],
    ['fs.stat', { path: 'a'.repeat(1024) }, OUTSIDE, '1,024 characters'],
    ['fs.stat', { path: 'a'.repeat(1023) }, { exists: false }, '1,023 characters'],
    ['fs.stat', { path: '/a', encoding: 'latin1' }, OUTSIDE, 'the encoding checked before the path'],
    ['fs.stat', { encoding: 'latin1' }, INVALID, 'an unknown encoding even for stat'],
    ['fs.listDir', { path: 'none' }, 'error.not_found התיקייה אינה קיימת', 'a missing folder'],
    ['fs.readFile', { path: 'none' }, 'error.not_found הקובץ אינו קיים', 'a missing file'],
    ['fs.writeFile', { path: 'a', content: 5 }, INVALID, 'content that is no text'],
    ['fs.writeFile', { path: 'a', content: '***', encoding: 'base64' }, INVALID, 'undecodable Base64'],
  ]) {
    assert.deepEqual(await call(s, method, payload), want, fault);
  }
});

test('files and folders: writing, conflicts, listing order and deleting', async () => {
  const s = session();
  assert.deepEqual(await call(s, 'fs.writeFile', { path: 'notes/ב.txt', content: 'שלום' }), { path: 'notes/ב.txt', size: 8, usedBytes: 8, quotaBytes: 100 * MB });
  const folder = s.state.fs.get('notes');
  assert.equal(folder.type, 'directory');
  assert.equal(folder.modified, s.state.fs.get('notes/ב.txt').modified, 'one time stamp per call');
  await new Promise((resolve) => setTimeout(resolve, 5));
  await call(s, 'fs.writeFile', { path: 'notes/א.txt', content: 'AQID', encoding: 'base64' });
  assert.equal(s.state.fs.get('notes').modified, folder.modified, 'an existing folder got a new time');
  await call(s, 'fs.makeDir', { path: 'notes/z' });
  await call(s, 'fs.makeDir', { path: 'notes/א' });
  assert.equal(await call(s, 'fs.makeDir', { path: 'notes/z' }), true, 'making an existing folder');
  for (const [method, payload, fault] of [
    ['fs.makeDir', { path: 'notes/ב.txt' }, 'a folder over a file'],
    ['fs.writeFile', { path: 'notes', content: 'x' }, 'a file over a folder'],
    ['fs.writeFile', { path: 'notes/ב.txt/c', content: 'x' }, 'a file below a file'],
  ]) {
    assert.equal(await call(s, method, payload), TAKEN, fault);
  }
  const listing = await call(s, 'fs.listDir', { path: 'notes' });
  assert.deepEqual(listing.entries.map((e) => e.name), ['א', 'z', 'א.txt', 'ב.txt'], 'folders first, then Hebrew order');
  assert.deepEqual(Object.keys(listing.entries[2]), ['path', 'name', 'type', 'size', 'modified']);
  assert.deepEqual(listing.entries[2].size, 3);
  assert.deepEqual(Object.keys(await call(s, 'fs.stat', { path: 'notes' })), ['exists', 'path', 'name', 'type', 'size', 'modified']);
  assert.deepEqual(await call(s, 'fs.readFile', { path: 'notes/א.txt', encoding: 'base64' }), { path: 'notes/א.txt', size: 3, encoding: 'base64', content: 'AQID' });
  assert.deepEqual((await call(s, 'fs.readFile', { path: 'notes/ב.txt' })).content, 'שלום');
  await call(s, 'fs.writeFile', { path: 'notes/ב.txt', content: '!', append: 1 });
  assert.equal((await call(s, 'fs.readFile', { path: 'notes/ב.txt' })).content, 'שלום!', 'append');

  assert.equal(await call(s, 'fs.deleteEntry', { path: 'gone' }), false);
  for (const recursive of [undefined, 'yes', 1]) {
    assert.equal(await call(s, 'fs.deleteEntry', { path: 'notes', recursive }), 'error.invalid_params התיקייה אינה ריקה', String(recursive));
  }
  assert.equal(await call(s, 'fs.deleteEntry', { path: 'notes', recursive: true }), true);
  assert.equal(s.state.fs.size, 0);
  assert.deepEqual([...mem.state.keys()].filter((key) => key.startsWith(`${s.m.id}/`)), [], 'bytes rows left behind');
});

test('file bytes live in rows of their own; the plugin row keeps none', async () => {
  const s = session();
  await call(s, 'fs.writeFile', { path: 'a/b.bin', content: 'AAEC', encoding: 'base64' });
  const row = await read('state', s.m.id);
  assert.equal(row.fs.get('a/b.bin').bytes, null);
  assert.deepEqual(await read('state', `${s.m.id}/a/b.bin`), Uint8Array.of(0, 1, 2));
  assert.equal(s.state.fs.get('a/b.bin').bytes, null, 'the session keeps the bytes in memory');
});

test('a file whose content row is lost or cut short fails to read and to append; it never reads as empty', async () => {
  const s = session();
  await call(s, 'fs.writeFile', { path: 'kept', content: 'abc' });
  await call(s, 'fs.writeFile', { path: 'empty', content: '' });
  await call(s, 'fs.writeFile', { path: 'short', content: 'abc' });
  mem.state.delete(`${s.m.id}/kept`);
  mem.state.set(`${s.m.id}/short`, Uint8Array.of(97));
  const BROKEN = 'error.invalid_params נתונים לא תקינים או פעולה שנכשלה';
  for (const [method, payload] of [
    ['fs.readFile', { path: 'kept' }], ['fs.readFile', { path: 'kept', encoding: 'base64' }],
    ['fs.writeFile', { path: 'kept', content: 'd', append: true }], ['fs.readFile', { path: 'short' }],
  ]) {
    assert.equal(await call(s, method, payload), BROKEN, `${method} ${JSON.stringify(payload)}`);
  }
  assert.equal((await call(s, 'fs.readFile', { path: 'empty' })).content, '', 'a file written empty');
  assert.equal((await call(s, 'fs.writeFile', { path: 'kept', content: 'new' })).size, 3, 'overwriting needs no old content');
  assert.equal((await call(s, 'fs.readFile', { path: 'kept' })).content, 'new');
});

test('limits: 10 MB a write, 100 MB in all, 15,000 entries', async () => {
  const s = session();
  const TEN = 10 * MB;
  assert.equal((await call(s, 'fs.writeFile', { path: 'ten', content: 'x'.repeat(TEN) })).size, TEN);
  assert.equal(await call(s, 'fs.writeFile', { path: 'over', content: 'x'.repeat(TEN + 1) }), 'error.too_large כתיבה מוגבלת ל־10 מגה־בתים');
  assert.equal(await call(s, 'fs.writeFile', { path: 'over', content: 'א'.repeat(TEN / 2 + 1) }), 'error.too_large כתיבה מוגבלת ל־10 מגה־בתים', 'UTF-8 bytes, not characters');
  assert.equal((await call(s, 'fs.writeFile', { path: 'ten', content: 'y', append: true })).size, TEN + 1, 'an append counts only its own bytes');
  assert.equal(await call(s, 'fs.readFile', { path: 'ten' }), 'error.too_large הקובץ גדול מדי');

  const full = session();
  // Space taken by entries whose bytes are not needed here.
  full.state.fs.set('big', { path: 'big', name: 'big', type: 'file', size: 100 * MB - 10, modified: '2026-01-01T00:00:00.000Z', bytes: null });
  assert.equal((await call(full, 'fs.writeFile', { path: 'fits', content: 'x'.repeat(10) })).usedBytes, 100 * MB, 'exactly 100 MB');
  assert.equal(await call(full, 'fs.writeFile', { path: 'more', content: 'x' }), 'error.quota_exceeded חריגה ממכסת הקבצים');
  assert.equal((await call(full, 'fs.writeFile', { path: 'fits', content: 'y'.repeat(10) })).usedBytes, 100 * MB, 'the old size not taken off');

  const many = session();
  for (let i = 0; i < 15000; i++) many.state.fs.set(`d${i}`, { path: `d${i}`, name: `d${i}`, type: 'directory', size: 0, modified: '2026-01-01T00:00:00.000Z', bytes: null });
  assert.equal(await call(many, 'fs.makeDir', { path: 'one-more' }), true, '15,000 entries still take one more');
  assert.equal(await call(many, 'fs.makeDir', { path: 'two-more' }), 'error.quota_exceeded מכסת הקבצים מלאה');
});

test('key-value storage: edges of keys, values and the 40 MB quota', async () => {
  const s = session();
  for (const [method, payload, want, fault] of [
    ['storage.set', { key: 'k', value: null }, INVALID, 'a null value'],
    ['storage.set', { key: 'k' }, INVALID, 'an absent value'],
    ['storage.set', { key: 'f', value: false }, true, 'false refused'],
    ['storage.set', { key: 'z', value: 0 }, true, '0 refused'],
    ['storage.set', { key: 'k'.repeat(4097), value: 1 }, INVALID, 'a key of 4,097 characters'],
    ['storage.get', { key: 7 }, INVALID, 'a number key'],
    ['storage.get', { key: 'missing' }, null, 'a missing key'],
    ['storage.get', { key: 'f' }, false, 'false read back'],
    ['storage.set', { key: 'é', value: { deep: [1] } }, true, 'a record value'],
    ['storage.set', { key: 'B', value: 'x' }, true, 'a text value'],
    ['storage.list', {}, ['B', 'f', 'z', 'é'], 'UTF-16 order'],
    ['storage.remove', { key: 'absent' }, true, 'removing an absent key'],
  ]) {
    assert.deepEqual(await call(s, method, payload), want, fault);
  }

  const q = session();
  // ["k","…"] is 8 characters more than the value, the brackets of the array 2 more.
  assert.equal(await call(q, 'storage.set', { key: 'k', value: 'x'.repeat(40 * MB - 10) }), true, 'exactly 40 MB');
  assert.equal(await call(q, 'storage.set', { key: 'k', value: 'x'.repeat(40 * MB - 9) }), 'error.quota_exceeded מכסת האחסון מלאה');
  assert.equal(await call(q, 'storage.set', { key: 'j', value: 1 }), 'error.quota_exceeded מכסת האחסון מלאה', 'a second pair with its comma');
  assert.equal(q.state.kv.get('k').length, 40 * MB - 10, 'a refused set changed the map');
});

test('values are kept as their JSON text gives them back', async () => {
  const s = session();
  const odd = { gone: undefined, nan: NaN, negative: -0, holes: [1, , 3], date: new Date(0), map: new Map([[1, 2]]), bytes: Uint8Array.of(7), deep: { a: [{ b: 'שלום' }] } };
  const extra = [1, 2];
  extra.note = 'dropped';
  for (const [value, fault] of [[odd, 'JSON-foreign parts'], [extra, 'an array with a member of its own'], [{ plain: ['text', 1.5, true, null] }, 'plain data']]) {
    await call(s, 'storage.set', { key: 'k', value });
    assert.deepEqual(await call(s, 'storage.get', { key: 'k' }), JSON.parse(JSON.stringify(value)), fault);
  }
});

test('the pair lengths add up to the JSON text of all pairs', () => {
  let kv = new Map();
  for (const [key, value] of [['a', 1], ['ב', 'שלום "x"'], ['a', [1, 2]], ['\u2028', { nested: null }], ['c', 'd']]) {
    const next = withPair(kv, key, value);
    assert.equal(next.length, JSON.stringify([...next.kv]).length, key);
    kv = next.kv;
  }
  const removed = withPair(kv, 'a');
  assert.equal(removed.length, JSON.stringify([...removed.kv]).length, 'after removing');
  assert.equal(pairsLength(0, 0), 2, 'an empty array');
});
