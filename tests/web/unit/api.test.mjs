import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiPerms, apiTable } from '../../../web/runtime/api.js';
import { baseline, optional } from '../../../web/runtime/permissions.js';

test('the method table covers the interface once per method', () => {
  const methods = apiTable.flatMap(([, , list]) => list);
  assert.equal(new Set(methods).size, methods.length, 'a method under two permissions');
  assert.equal(apiPerms.size, 175);
  assert.equal(new Set(apiTable.map(([permission]) => permission)).size, 43);
});

test('who holds each permission agrees with the permission sets', () => {
  for (const [permission, heldBy] of apiTable) {
    const held = baseline.includes(permission) ? 'every' : optional.has(permission) ? 'granted' : 'never';
    assert.equal(heldBy, held, permission);
  }
});

test('lookups see only the table’s own methods', () => {
  for (const name of ['constructor', 'toString', '__proto__', 'hasOwnProperty']) assert.equal(apiPerms.get(name), undefined, name);
});
