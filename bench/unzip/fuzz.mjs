// Many more damaged archives than the unit suite runs: each must give a safe
// bundle or one of the reader's failures. Prints how the outcomes spread.
//   node bench/unzip/fuzz.mjs [count] [seed]
import { mutants, sampleArchives, fault } from '../../tests/support/zip-writer.mjs';
import { unzip } from '../../web/packages/zip.js';

const count = Number(process.argv[2] ?? 20000);
const seed = Number(process.argv[3] ?? Date.now() % 2 ** 31);
const outcomes = new Map();
let n = 0;
const start = performance.now();
for (const archive of mutants(sampleArchives(), count, seed)) {
  const outcome = await unzip(archive).catch((error) => error);
  const problem = fault(outcome);
  if (problem) {
    console.error(`seed ${seed}, mutant ${n}: ${problem}`);
    process.exitCode = 1;
  }
  const kind = outcome instanceof Map ? 'bundle' : outcome.code ?? outcome.message;
  outcomes.set(kind, (outcomes.get(kind) ?? 0) + 1);
  n++;
}
console.log(`${count} mutants, seed ${seed}, ${((performance.now() - start) / count).toFixed(3)} ms each`);
for (const [kind, k] of [...outcomes].sort((a, b) => b[1] - a[1])) console.log(`  ${String(k).padStart(6)}  ${kind}`);
