// A headless Chromium page with a benchmark's script in it: `entry` is bundled
// from the repository root, and /NAME.zip answers with `archive(NAME)`.
import { join } from 'node:path';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { dir } from './inputs.mjs';

const root = join(dir, '..', '..', '..');
const ORIGIN = 'http://bench.test';

/** @param {string} entry @param {(name: string) => Uint8Array} archive */
export async function benchPage(entry, archive) {
  const { outputFiles } = await esbuild.build({
    stdin: { contents: entry, resolveDir: root }, bundle: true, format: 'iife', write: false, target: 'chrome120',
  });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--disable-quic', '--js-flags=--expose-gc'],
  });
  const page = await browser.newPage();
  await page.route(`${ORIGIN}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    if (name === '') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><meta charset="utf-8">' });
    return route.fulfill({ contentType: 'application/zip', body: Buffer.from(archive(name.replace('.zip', ''))) });
  });
  await page.goto(`${ORIGIN}/`);
  await page.addScriptTag({ content: outputFiles[0].text });
  return { browser, page };
}
