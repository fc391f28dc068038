// The built page from disk in a Chromium that draws frames as fast as it can,
// so that a measure is not the display's refresh.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { ready, root } from '../../tests/support/browser.mjs';
import { render } from '../../web/build.mjs';

/** Where the benchmarks put the pages they build. */
export const benchOut = join(root, 'tests', 'out', 'bench');

/** Builds the page into benchOut and gives its path. */
export async function writePage() {
  mkdirSync(benchOut, { recursive: true });
  const file = join(benchOut, 'lumora.html');
  writeFileSync(file, await render());
  return file;
}

/** Opens the page at `file` once it has started; the caller closes `browser`. @param {string} file */
export async function openUnthrottled(file) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-gpu-vsync', '--disable-frame-rate-limit'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(file).href);
  await ready(page);
  return { browser, context, page };
}
