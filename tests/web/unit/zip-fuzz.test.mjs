import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mutants, sampleArchives, fault } from '../../support/zip-writer.mjs';
import { unzip } from '../../../web/packages/zip.js';

test('damaged archives give a safe bundle or one of the reader\'s failures, on both inflating paths', async () => {
  for (const inlineLimit of [Infinity, 0]) {
    let n = 0;
    for (const archive of mutants(sampleArchives(), 400, 20261220)) {
      const outcome = await unzip(new Blob([archive]), inlineLimit).catch((error) => error);
      assert.equal(fault(outcome), '', `mutant ${n}, inlined up to ${inlineLimit}`);
      n++;
    }
  }
});
