// Opening a built-in tool against opening a blank installed plugin: time from
// the click on the card to the tool drawn (the gematria tool's value shown),
// and to the blank plugin's one line shown, side by side in one run, each
// click on a freshly loaded page. Prints medians and their ratio.
// Run: node bench/tools/run.mjs [rounds]   (builds the page into bench/out/)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { render } from '../../web/build.mjs';
import { launchBrowser, root } from '../../tests/support/browser.mjs';

const ROUNDS = Number(process.argv[2] || 9);
const BLANK = 'org.example.blank';
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const out = join(root, 'bench', 'out');
mkdirSync(out, { recursive: true });
const file = join(out, 'lumora.html');
writeFileSync(file, await render());
const url = pathToFileURL(file).href;

const blankRecord = {
  id: BLANK, name: 'ריק', author: 'Example', version: '1.0.0', description: 'דף של שורה אחת', entrypoint: 'index.html',
  image: '', iconName: '', permissions: [], urls: [], networkRequired: false, headless: false,
  grants: [], minVersion: '', size: 40, installed: 1, last: 0, fav: false, disabled: false,
};
const blankPage = [...new TextEncoder().encode('<!doctype html><p id="blank">שורה אחת</p>')];

/** Installs the blank plugin the way an install leaves it in the database. */
const seed = (page) => page.evaluate(async ({ record, bytes }) => {
  const db = await new Promise((resolve) => {
    const open = indexedDB.open('lumora-local-v1');
    open.onsuccess = () => resolve(open.result);
  });
  const tx = db.transaction(['meta', 'bundles'], 'readwrite');
  tx.objectStore('meta').put(record, record.id);
  tx.objectStore('bundles').put(new Map([['index.html', new Uint8Array(bytes)]]), record.id);
  await new Promise((resolve) => { tx.oncomplete = resolve; });
  db.close();
}, { record: blankRecord, bytes: blankPage });

const ready = (page) => page.waitForFunction(() => performance.getEntriesByName('lumora-ready').length > 0);

// [card id, frame title, what shows that it is drawn]
const CASES = {
  gematria: ['lumora.builtin.gematria', 'גימטריה', '#value'],
  blank: [BLANK, 'ריק', '#blank'],
};

async function openTime(page, [id, title, drawn]) {
  await page.reload();
  await ready(page);
  const start = performance.now();
  await page.click(`.card[data-id="${id}"] h3`);
  await page.frameLocator(`#frames iframe[title="${title}"]`).locator(drawn).waitFor();
  return performance.now() - start;
}

const browser = await launchBrowser();
const times = { gematria: [], blank: [] };
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await ready(page);
  await seed(page);
  for (let i = 0; i < ROUNDS; i++) {
    for (const [name, target] of Object.entries(CASES)) times[name].push(await openTime(page, target));
  }
} finally {
  await browser.close();
}
console.log(`rounds ${ROUNDS}`);
for (const [name, list] of Object.entries(times)) {
  console.log(`${name.padEnd(8)} median ${median(list).toFixed(1)} ms  min ${Math.min(...list).toFixed(1)}  max ${Math.max(...list).toFixed(1)}`);
}
console.log(`gematria/blank ratio ${(median(times.gematria) / median(times.blank)).toFixed(2)} (target at most 1.3)`);
