// Plugins installed as database rows, opened through the launch action, and
// answered by the host: the session's life from launch to stop.
import assert from 'node:assert/strict';
import { ready } from '../../support/browser.mjs';
import { act, bundleOf, install, open } from '../../support/plugins.mjs';

export default function suite(h) {
  for (const { name, url } of h.targets) {
    h.test(`${name}: an installed plugin launches, loads its modules and styles, and is answered`, async ({ page }) => {
      await page.goto(url);
      await ready(page);
      const m = await install(page, bundleOf('hello'));
      const frame = await open(page, m);
      await frame.waitForSelector('#locale:not(:empty)');
      assert.equal(await frame.textContent('#locale'), 'locale: he-IL', 'a module of another folder or the call failed');
      assert.equal(await frame.evaluate(() => getComputedStyle(document.querySelector('h1')).color), 'rgb(128, 82, 25)');
      const info = await frame.evaluate(() => Kerenta.call('app.getInfo'));
      assert.equal(info.data.host, 'Lumora');
      assert.equal(await page.isHidden('#home'), true);
      assert.equal(await page.title(), `לומורה • ${m.name}`);

      const events = frame.evaluate(() => new Promise((resolve) => Kerenta.on('theme.changed', resolve)));
      await page.click('#mode');
      const changed = await events;
      assert.equal(changed.mode, 'dark');
      assert.equal(await frame.evaluate(() => document.documentElement.style.colorScheme), 'dark');

      await act(page, 'stop', m.id);
      await page.waitForSelector('#frames iframe', { state: 'detached' });
      assert.equal(await page.isVisible('#home'), true);
    });
  }
}
