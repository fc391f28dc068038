// The page build: one document, reproducible, holding the session slot once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { render, SESSION_SLOT } from '../../../web/build.mjs';

test('the same sources give the same bytes, with the session slot once', async () => {
  const [first, second] = [await render(), await render()];
  assert.equal(first, second, 'a second build differs from the first');
  assert.equal(first.split(SESSION_SLOT).length, 2, 'the session slot is not there exactly once');
});
