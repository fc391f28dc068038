// Extraction time of every file of four archives in one headless Chromium
// page: the page's reader against fflate (async and sync) and JSZip, in turn,
// medians of several rounds; Info-ZIP's unzip outside the browser as the floor.
//   node bench/unzip/run.mjs [rounds]
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { benchPage } from './page.mjs';
import { dir, inputs } from './inputs.mjs';

const rounds = Number(process.argv[2] ?? 5);
const root = join(dir, '..', '..', '..');

function ensureUnzip() {
  if (spawnSync('sh', ['-c', 'command -v unzip']).status === 0) return;
  const apt = ['apt-get', 'install', '-y', '-qq', 'unzip'];
  const [command, ...args] = process.getuid?.() === 0 ? apt : ['sudo', ...apt];
  spawnSync(command, args, { stdio: 'inherit' });
}

const entry = `
import { unzip } from ${JSON.stringify(join(root, 'web/packages/zip.js'))};
import * as fflate from 'fflate';
import JSZip from 'jszip';
const count = (files) => Object.keys(files).filter((name) => !name.endsWith('/')).length;
// The platform's floor: each Deflate entry through a bare DecompressionStream,
// walking local headers with no checks, no CRC and no lock release.
async function floor(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let files = 0;
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const method = view.getUint16(at + 8, true);
    const nameEnd = at + 30 + view.getUint16(at + 26, true);
    const start = nameEnd + view.getUint16(at + 28, true);
    const data = bytes.subarray(start, start + view.getUint32(at + 18, true));
    at = start + data.length;
    if (bytes[nameEnd - 1] === 0x2f) continue;
    files++;
    if (method !== 8) {
      data.slice();
      continue;
    }
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    writer.write(data);
    writer.close();
    const reader = stream.readable.getReader();
    while (!(await reader.read()).done);
  }
  return files;
}
window.contenders = {
  reader: async (bytes) => (await unzip(bytes)).size,
  'stream floor': floor,
  'fflate unzip': (bytes) => new Promise((done, fail) => fflate.unzip(bytes, (error, files) => (error ? fail(error) : done(count(files))))),
  'fflate unzipSync': async (bytes) => count(fflate.unzipSync(bytes)),
  'JSZip': async (bytes) => {
    const archive = await JSZip.loadAsync(bytes);
    const files = Object.values(archive.files).filter((file) => !file.dir);
    await Promise.all(files.map((file) => file.async('uint8array')));
    return files.length;
  },
};
window.archives = {};
window.load = async (name) => { window.archives[name] = new Uint8Array(await (await fetch('/' + name + '.zip')).arrayBuffer()); };
window.time = async (contender, name) => {
  const bytes = window.archives[name].slice();
  gc();
  const start = performance.now();
  const files = await window.contenders[contender](bytes);
  return { ms: performance.now() - start, files };
};
`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function browserTimes(files) {
  const { browser, page } = await benchPage(entry, (name) => readFileSync(files[name]));
  try {
    const contenders = await page.evaluate(() => Object.keys(window.contenders));
    const times = {};
    for (const name of Object.keys(files)) {
      await page.evaluate((n) => window.load(n), name);
      times[name] = Object.fromEntries(contenders.map((c) => [c, []]));
      for (let r = 0; r < rounds; r++) {
        // Rotate the order each round so no contender always runs first.
        for (let k = 0; k < contenders.length; k++) {
          const c = contenders[(k + r) % contenders.length];
          const { ms, files: n } = await page.evaluate(([c, n]) => window.time(c, n), [c, name]);
          times[name][c].push(ms);
          if (r === 0 && k === 0) times[name].files = n;
          else if (n !== times[name].files) throw new Error(`${c} gave ${n} files of ${name}`);
        }
      }
      await page.evaluate((n) => delete window.archives[n], name);
    }
    return times;
  } finally {
    await browser.close();
  }
}

function nativeTimes(files) {
  const times = {};
  for (const [name, file] of Object.entries(files)) {
    times[name] = [];
    for (let r = 0; r < rounds; r++) {
      const start = process.hrtime.bigint();
      const run = spawnSync('sh', ['-c', 'exec unzip -p "$1" > /dev/null', 'sh', file]);
      if (run.status !== 0) throw new Error(`unzip failed on ${name}`);
      times[name].push(Number(process.hrtime.bigint() - start) / 1e6);
    }
  }
  return times;
}

ensureUnzip();
const files = inputs();
const browser = await browserTimes(files);
const native = nativeTimes(files);
for (const name of Object.keys(files)) {
  const ours = median(browser[name].reader);
  console.log(`\n${name}.zip (${browser[name].files} files), median of ${rounds} in ms, ratio to the reader`);
  for (const [c, list] of Object.entries(browser[name])) {
    if (c === 'files') continue;
    console.log(`  ${c.padEnd(18)} ${median(list).toFixed(1).padStart(8)}  ${(median(list) / ours).toFixed(2)}×`);
  }
  console.log(`  ${'unzip -p (native)'.padEnd(18)} ${median(native[name]).toFixed(1).padStart(8)}  ${(median(native[name]) / ours).toFixed(2)}×`);
}
