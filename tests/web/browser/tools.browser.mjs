// The built-in study tools and the header's Hebrew date, used through the page
// as a user would.
import assert from 'node:assert/strict';
import { dateText } from '../../../web/ui/hebrew.js';

// An installed clock fakes waitForFunction's polling and replaces performance
// (so the start-up mark is out of sight): poll the drawn header date instead,
// a bounded number of times.
async function readyUnderClock(page) {
  for (let i = 0; i < 200; i++) {
    if (await page.evaluate(() => document.querySelector('#date')?.textContent !== '')) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('the page did not start');
}

export default function suite(h) {
  h.test('the header date shows today and turns within a minute after local midnight', async ({ page }) => {
    // Node and Chromium share the time zone, so the same local moments hold in both.
    const evening = new Date(2026, 11, 21, 23, 59, 30);
    await page.clock.install({ time: evening });
    await page.goto(h.fileUrl);
    await readyUnderClock(page);
    assert.equal(await page.textContent('#date'), dateText(evening));
    assert.equal(await page.getAttribute('#date svg', 'width'), '18');
    await page.clock.runFor(59_000);
    assert.equal(await page.textContent('#date'), dateText(evening), 'redrawn before its minute');
    await page.clock.runFor(1_000);
    assert.equal(await page.textContent('#date'), 'יום שלישי, י״ב בטבת תשפ״ז');
  });
}
