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

// Every suite is imported before the first is described: a run whose name
// pattern skips the whole first suite would otherwise end, and close the
// browser, before the next one is even loaded.
const files = readdirSync(here).filter((name) => name.endsWith('.browser.mjs')).sort();
const suites = await Promise.all(files.map((file) => import(pathToFileURL(join(here, file)).href)));
files.forEach((file, i) => describe(file.replace('.browser.mjs', ''), () => suites[i].default(h)));
