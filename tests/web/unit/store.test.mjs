// The in-memory fallback's contract; the database itself is tested in Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { read, write, useMemory, emptyState } from '../../../web/foundation/store.js';

useMemory();

test('memory: values are copies on the way in and out', async () => {
  const record = { name: 'a', tags: ['x'], bytes: Uint8Array.of(1, 2), kv: new Map([['k', 1]]) };
  await write(['meta', 'p', record]);
  record.tags.push('changed');
  record.bytes[0] = 9;
  const first = await read('meta', 'p');
  assert.deepEqual(first, { name: 'a', tags: ['x'], bytes: Uint8Array.of(1, 2), kv: new Map([['k', 1]]) }, 'a later change reached the store');
  first.name = 'changed';
  assert.equal((await read('meta', 'p')).name, 'a', 'a read gave the stored object itself');
});

test('memory: reads and writes follow the store contract', async () => {
  for (const [changes, store, key, want, fault] of [
    [[['state', 'k', 1], ['state', 'k']], 'state', 'k', undefined, 'a put then a delete of one key leaves a value'],
    [[['state', 'k', 1], ['state', 'k', 2]], 'state', 'k', 2, 'the earlier of two puts wins'],
    [[['state', 'missing']], 'state', 'missing', undefined, 'deleting a missing key fails'],
    [[['bundles', 'z', 1], ['bundles', 'a', 2], ['bundles', 'z', 3]], 'bundles', undefined, [3, 2], 'all values not in first-stored key order'],
    [[['state', 'other', 0]], 'prefs', undefined, [], 'an empty store gives no list'],
  ]) {
    await write(...changes);
    assert.deepEqual(await read(store, key), want, fault);
  }
});

test('memory: a change that cannot be stored fails the write and changes nothing', async () => {
  await write(['prefs', 'ui', { dark: false }]);
  await assert.rejects(write(['prefs', 'ui', { dark: true }], ['meta', 'f', () => 1]), { name: 'DataCloneError' });
  await assert.rejects(write(['prefs', 'ui', { dark: true }], ['nowhere', 'k', 1]), { name: 'NotFoundError' });
  assert.deepEqual(await read('prefs', 'ui'), { dark: false });
});

test('emptyState gives fresh empty maps', () => {
  const one = emptyState();
  one.kv.set('a', 1);
  assert.deepEqual(emptyState(), { kv: new Map(), fs: new Map(), local: new Map() });
});
