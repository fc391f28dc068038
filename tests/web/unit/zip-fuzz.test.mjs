import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mutants, sampleArchives, fault } from '../../support/zip-writer.mjs';
import { unzip } from '../../../web/packages/zip.js';

test('damaged archives give a safe bundle or one of the reader\'s failures', async () => {
  let n = 0;
  for (const archive of mutants(sampleArchives(), 400, 20261220)) {
    const outcome = await unzip(new Blob([archive])).catch((error) => error);
    assert.equal(fault(outcome), '', `mutant ${n}`);
    n++;
  }
});
