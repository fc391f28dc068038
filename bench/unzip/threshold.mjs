// Where inflating on the spot stops paying: the reader's time per Deflate entry
// with every entry inflated on the spot, against every entry through the
// browser's decompression stream, for archives of equal-sized text files, in
// one headless Chromium page; medians of several rounds, in µs per entry.
//   node bench/unzip/threshold.mjs [rounds]
import { join } from 'node:path';
import { zip, seeded } from '../../tests/support/zip-writer.mjs';
import { benchPage } from './page.mjs';
import { dir, prose } from './inputs.mjs';

const rounds = Number(process.argv[2] ?? 7);
const KB = 1024;
const SIZES = [1, 2, 4, 6, 8, 10, 12, 14, 16, 24, 32, 64, 128].map((k) => k * KB);
// About 8 MB of output per archive, and never fewer than 40 entries.
const countOf = (size) => Math.max(40, Math.min(2000, Math.floor((8 * 1024 * KB) / size)));

const entry = `
import { unzip } from ${JSON.stringify(join(dir, '..', '..', '..', 'web/packages/zip.js'))};
window.archives = {};
window.load = async (name) => { window.archives[name] = new Uint8Array(await (await fetch('/' + name + '.zip')).arrayBuffer()); };
window.time = async (name, inlineLimit) => {
  const bytes = window.archives[name];
  gc();
  const start = performance.now();
  await unzip(bytes, inlineLimit);
  return performance.now() - start;
};
`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const random = seeded(7);
const archives = Object.fromEntries(SIZES.map((size) => [String(size),
  zip(Array.from({ length: countOf(size) }, (_, i) => ({ name: `f${i}.txt`, data: prose(size, random), method: 8 })))]));

const { browser, page } = await benchPage(entry, (name) => archives[name]);
try {
  console.log(`µs per Deflate entry, median of ${rounds}`);
  console.log(`  ${'size'.padStart(7)} ${'entries'.padStart(8)} ${'on the spot'.padStart(12)} ${'stream'.padStart(8)}  ratio`);
  for (const size of SIZES) {
    await page.evaluate((n) => window.load(n), String(size));
    const times = { now: [], stream: [] };
    for (let r = 0; r < rounds; r++) {
      // Alternate which goes first, so neither always meets a cold page.
      const order = r % 2 ? ['stream', 'now'] : ['now', 'stream'];
      for (const how of order) times[how].push(await page.evaluate(([n, limit]) => window.time(n, limit), [String(size), how === 'now' ? Infinity : 0]));
    }
    const [now, stream] = [median(times.now), median(times.stream)].map((ms) => (ms * 1000) / countOf(size));
    console.log(`  ${`${size / KB} KB`.padStart(7)} ${String(countOf(size)).padStart(8)} ${now.toFixed(1).padStart(12)} ${stream.toFixed(1).padStart(8)}  ${(now / stream).toFixed(2)}`);
  }
} finally {
  await browser.close();
}
