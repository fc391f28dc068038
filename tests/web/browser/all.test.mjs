// The one entry of the browser tests: one Chromium for the whole run, every
// *.browser.mjs suite under it (contract in tests/support/browser.mjs).
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, describe, test } from 'node:test';
import { openHarness } from '../../support/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const h = await openHarness();
after(() => h.close());

// Every suite is loaded before the first is declared: the runner starts on the
// first declaration, and an await between two would let a run that selects only
// later suites end, and close the browser, before they are declared.
const files = readdirSync(here).filter((name) => name.endsWith('.browser.mjs')).sort();
const suites = await Promise.all(files.map((file) => import(pathToFileURL(join(here, file)).href)));
for (const [index, file] of files.entries()) describe(file.replace('.browser.mjs', ''), () => suites[index].default(h));
// Without the launcher's test build the served page's tests are left out: said at the
// start, which a run of chosen suites shows too, and as a skipped test in the summary.
if (h.servedMissing) {
  console.warn(`The served page's tests are left out. ${h.servedMissing}`);
  test('served page', { skip: h.servedMissing });
}
