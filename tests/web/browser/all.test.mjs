// The one entry of the browser tests: one Chromium for the whole run, every
// *.browser.mjs suite under it (contract in tests/support/browser.mjs).
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, describe } from 'node:test';
import { openHarness } from '../../support/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const h = await openHarness();
after(() => h.close());

for (const file of readdirSync(here).filter((name) => name.endsWith('.browser.mjs')).sort()) {
  const suite = await import(pathToFileURL(join(here, file)).href);
  describe(file.replace('.browser.mjs', ''), () => suite.default(h));
}
