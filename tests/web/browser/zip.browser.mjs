// The ZIP reader's key cases in Chromium, whose DecompressionStream is the one
// users run. Archives are made here in Node and handed over as base64.
import assert from 'node:assert/strict';
import { deflateRawSync, gzipSync } from 'node:zlib';
import { zip } from '../../support/zip-writer.mjs';

const MB = 1024 * 1024;
const enc = new TextEncoder();
const deflated = (s) => new Uint8Array(deflateRawSync(enc.encode(s)));
const base64 = (bytes) => Buffer.from(bytes).toString('base64');

// Each row: what the archive is, its bundle as path → text, or the message it fails with.
const rows = [
  ['stored and Deflate files in directory order',
    zip([{ name: 'd/' }, { name: 'd/a.txt', data: 'שלום '.repeat(300), method: 8 }, { name: 'b\\c.txt', data: 'c' }]),
    { 'd/a.txt': 'שלום '.repeat(300), 'b/c.txt': 'c' }],
  ['Deflate output one byte over the declared size', zip([{ name: 'a', body: deflated('abcd'), size: 3, method: 8 }]),
    'הקובץ חורג ממגבלת הגודל'],
  ['Deflate output short of the declared size', zip([{ name: 'a', body: deflated('abcd'), size: 5, method: 8 }]),
    'בדיקת שלמות הקובץ נכשלה'],
  ['a Deflate stream cut short', zip([{ name: 'a', body: deflated('abcdefgh'.repeat(99)).subarray(0, 9), size: 792, method: 8 }]),
    'TypeError'],
  ['a wrong CRC', zip([{ name: 'a', data: 'abcd', crc: 1, method: 8 }]), 'בדיקת שלמות הקובץ נכשלה'],
  ['names differing in case', zip([{ name: 'A.txt' }, { name: 'a.txt' }]), 'נמצאו נתיבים כפולים בארכיון'],
  ['a parent directory entry', zip([{ name: '../' }]), 'נתיב קובץ לא תקין'],
  ['a byte after the end record', zip([], { after: new Uint8Array(1) }), 'קובץ ZIP פגום או בפורמט לא נתמך'],
];

export default function suite(h) {
  // Deflate entries are inflated on the spot or through the decompression stream
  // by their size; every row holds on both paths.
  h.test('unzip gives the bundle or the first failing check, on both inflating paths', async ({ page }) => {
    await h.loadModule(page, 'web/packages/zip.js', 'zip');
    for (const inlineLimit of [Infinity, 0]) {
      const outcomes = await page.evaluate(async ([archives, limit]) => {
        const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        const results = [];
        for (const archive of archives) {
          try {
            const bundle = await window.zip.unzip(new Blob([bytesOf(archive)]), limit);
            results.push(Object.fromEntries([...bundle].map(([path, bytes]) => [path, new TextDecoder().decode(bytes)])));
          } catch (error) {
            results.push(/[\u0590-\u05ff]/.test(error.message) ? error.message : error.name);
          }
        }
        return results;
      }, [rows.map(([, archive]) => base64(archive)), inlineLimit]);
      rows.forEach(([name, , expected], i) => assert.deepEqual(outcomes[i], expected, `${name}, inlined up to ${inlineLimit}`));
    }
  });

  h.test('inflate reads bytes and blobs, and stops a bomb at its limit', async ({ page }) => {
    await h.loadModule(page, 'web/packages/zip.js', 'zip');
    const body = 'שלום '.repeat(500);
    const bomb = new Uint8Array(deflateRawSync(new Uint8Array(256 * MB)));
    const [raw, gzip, stopped] = await page.evaluate(async ([raw, gz, bomb, limit]) => {
      const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const text = (bytes) => new TextDecoder().decode(bytes);
      const { inflate } = window.zip;
      const stoppedAt = await inflate(bytesOf(bomb), 'deflate-raw', limit).then(() => 'read whole', (e) => e.message);
      return [text(await inflate(bytesOf(raw), 'deflate-raw', 1e6)), text(await inflate(new Blob([bytesOf(gz)]), 'gzip', 1e6)), stoppedAt];
    }, [base64(deflated(body)), base64(gzipSync(body)), base64(bomb), MB]);
    assert.equal(raw, body);
    assert.equal(gzip, body);
    assert.equal(stopped, 'הקובץ חורג ממגבלת הגודל');
  });
}
