// Cold load of the page in headless Chromium: time from navigation start to the
// end of start-up, with an empty database (a fresh context per run), served by
// the launcher and opened from disk side by side; and the page's byte size.
// Run: node bench/page/load.mjs [runs]   (the launcher binds 127.0.0.1:47629:
// run it where that port is free, e.g. in a private network namespace)
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, root } from '../../tests/support/browser.mjs';
import { startLauncher, binaries } from '../../tests/support/launcher.mjs';

const RUNS = Number(process.argv[2] || 15);
const file = join(root, 'dist', 'lumora.html');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function loadTime(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'commit' });
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const done = () => {
      const [mark] = performance.getEntriesByName('lumora-ready');
      if (mark) resolve(mark.startTime);
      else setTimeout(done, 5);
    };
    done();
  }));
  await context.close();
  return ms;
}

const browser = await launchBrowser();
const launcher = await startLauncher({ binary: binaries.main });
const targets = { served: new URL('/', launcher.base).href, file: pathToFileURL(file).href };
const times = { served: [], file: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    for (const [name, url] of Object.entries(targets)) times[name].push(await loadTime(browser, url));
  }
} finally {
  await browser.close();
  await launcher.stop();
}
const bytes = statSync(file).size;
const fonts = ['ui-400.woff', 'ui-700.woff', 'book-700.woff'].map((f) => readFileSync(join(root, 'web', 'assets', f)).length);
console.log(`runs ${RUNS}`);
for (const [name, list] of Object.entries(times)) {
  console.log(`${name.padEnd(7)} median ${median(list).toFixed(1)} ms  min ${Math.min(...list).toFixed(1)}  max ${Math.max(...list).toFixed(1)}`);
}
console.log(`served/file ratio ${(median(times.served) / median(times.file)).toFixed(2)}`);
console.log(`page ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MB; fonts ${fonts.join(' + ')} bytes)`);
