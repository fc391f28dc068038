import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baseline, optional, unavailable } from '../../../web/runtime/permissions.js';

test('no permission stands in two sets, so none is both held and refused', () => {
  const all = [...baseline, ...optional.keys(), ...unavailable.keys()];
  assert.equal(new Set(all).size, all.length);
});
