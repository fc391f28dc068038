// Plugin state and bundles on the in-memory store: saving, rolling back, and
// the stored form of package files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { read, write, useMemory } from '../../../web/foundation/store.js';
import { persist, localOK } from '../../../web/runtime/storage.js';
import { readBundle, storeBundle } from '../../../web/runtime/bundles.js';

useMemory();

const session = (id) => ({ m: { id }, closed: false, state: { kv: new Map([['k', 1]]), fs: new Map(), local: new Map() } });

test('persist saves the whole state; a closed session saves nothing', async () => {
  const s = session('org.example.saved');
  await persist(s);
  assert.deepEqual(await read('state', 'org.example.saved'), s.state);
  s.closed = true;
  s.state.kv.set('after', 2);
  await assert.rejects(persist(s), { code: 'error.forbidden', message: 'התוסף נסגר' });
  assert.equal((await read('state', 'org.example.saved')).kv.has('after'), false);
});

test('a failed save puts the stored state back into the session', async () => {
  const s = session('org.example.rollback');
  await persist(s);
  s.state.kv.set('bad', () => 'a function cannot be stored');
  await assert.rejects(persist(s), { code: 'error.storage', message: 'השמירה בדפדפן נכשלה' });
  assert.deepEqual([...s.state.kv], [['k', 1]]);
});

test('local pairs: texts only, at most 5 MB of JSON', () => {
  const limit = 5 * 1024 * 1024;
  // [pairs, kept, the fault it would catch]
  for (const [pairs, ok, fault] of [
    [[], true, 'an empty map'],
    [[['a', 'b'], ['c', '']], true, 'plain pairs'],
    [[['a', 1]], false, 'a number value'],
    [[['a']], false, 'a pair of one'],
    [[['a', 'b', 'c']], false, 'a pair of three'],
    [{ a: 'b' }, false, 'a record'],
    [[['k', 'x'.repeat(limit - 10)]], true, 'exactly the limit ([["k","…"]] is 10 characters more)'],
    [[['k', 'x'.repeat(limit - 9)]], false, 'one character past the limit'],
  ]) {
    assert.equal(localOK(pairs), ok, fault);
  }
});

test('bundles: large files are kept as Blobs, views copied, and all read back as bytes', async () => {
  const buffer = new Uint8Array(1000).map((_, i) => i & 255);
  const big = new Uint8Array(300 * 1024).fill(7);
  const files = new Map([['index.html', buffer.subarray(10, 20)], ['big.bin', big], ['whole.txt', Uint8Array.of(1, 2, 3)]]);
  const stored = storeBundle(files);
  assert.ok(stored.get('big.bin') instanceof Blob);
  assert.equal(stored.get('index.html').buffer.byteLength, 10, 'a view kept its whole buffer');
  await write(['bundles', 'org.example.b', stored]);
  const back = await readBundle('org.example.b');
  assert.deepEqual([...back.keys()], ['index.html', 'big.bin', 'whole.txt']);
  for (const [path, bytes] of files) assert.deepEqual(back.get(path), new Uint8Array(bytes), path);
  assert.equal((await readBundle('org.example.none')).size, 0);
});
