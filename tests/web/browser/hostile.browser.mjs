// A hostile plugin tries every way out of its frame, and other frames try to
// take over a loader with forged init messages. Nothing may reach the
// network: a listener on the loopback address, which the remote host name is
// mapped to as well, must see no connection at all.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { launchBrowser, ready } from '../../support/browser.mjs';
import { bundleOf, install, open } from '../../support/plugins.mjs';

/** A TCP listener on 127.0.0.1 that counts connections and keeps what arrives on them. */
async function counter() {
  let connections = 0;
  const received = [];
  const server = createServer((socket) => {
    connections++;
    socket.on('data', (data) => received.push(data.toString('latin1')));
    setTimeout(() => socket.destroy(), 200);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port, count: () => connections, received: () => received.join(''),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Outcomes that would mean a way out; everything else must have been refused.
const OPEN = /^ran: (?!undefined$|null$|false$|no answer$|assigned$|submitted$|queued$)/;
const SWITCHED_OFF = 'undefined/undefined/function';

export default function suite(h) {
  h.test('a hostile plugin reaches neither its host, other frames nor the network', async () => {
    const listener = await counter();
    const browser = await launchBrowser([`--host-resolver-rules=MAP evil.example 127.0.0.1:${listener.port}, MAP * ~NOTFOUND`]);
    try {
      const page = await (await browser.newContext()).newPage();
      await page.goto(h.probeUrl);
      await ready(page);
      const host = page.url();
      const intruder = bundleOf('intruder');
      const attack = new TextDecoder().decode(intruder.get('attack.js')).replace('{{PORT}}', String(listener.port));
      intruder.set('attack.js', new TextEncoder().encode(attack));
      const victim = await install(page, bundleOf('hello'));
      const m = await install(page, intruder);
      const victimFrame = await open(page, victim);
      const frame = await open(page, m);
      await frame.waitForFunction(() => window.results?.done, null, { timeout: 20000 });
      await page.waitForTimeout(500);

      const results = await frame.evaluate(() => window.results);
      const escaped = Object.entries(results).filter(([, outcome]) => OPEN.test(String(outcome)));
      assert.deepEqual(escaped, [], 'a way out that worked');
      for (const name of ['peer', 'webkit peer', 'data channel', 'file picker', 'redefine peer', 'blank realm peer']) {
        assert.match(results[name], /^(ran: undefined|refused: (TypeError|SecurityError))$/, name);
      }
      assert.equal(results['window.open'], 'ran: null');
      assert.equal(results['shared worker'], 'refused: SecurityError');
      const peers = await frame.evaluate(() => window.peers);
      assert.deepEqual(Object.keys(peers).sort(), ['attributeNode', 'elementSetAttribute', 'markup', 'markup-inner', 'property', 'setAttribute', 'shadow']);
      for (const [how, seen] of Object.entries(peers)) assert.equal(seen, SWITCHED_OFF, `a frame filled by ${how}`);

      assert.equal(await victimFrame.$('#forged'), null, 'a sibling took over the other plugin');
      assert.equal((await victimFrame.evaluate(() => Kerenta.call('app.getLocale'))).success, true);
      const issues = await page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], m.id);
      assert.ok(issues.includes('אין הרשאה לפעולה זו • app.open_url'), 'the link went to the host as a call');
      assert.ok(issues.some((text) => text.startsWith('הדפדפן חסם משאב • ')));

      assert.equal(listener.count(), 0, 'connections to the loopback listener');
      assert.equal(page.url(), host, 'the host page navigated');

      // The host's frame-src refuses the frame's own navigation, but Chromium
      // may open a speculative connection to the named host first; no request
      // may travel on it and no page may load.
      await frame.evaluate(() => window.leave());
      await page.waitForTimeout(800);
      assert.match(frame.url(), /^chrome-error:/, 'the plugin frame loaded the address it navigated to');
      assert.doesNotMatch(listener.received(), /GET|HTTP/, 'a request was sent');
      assert.equal(page.url(), host, 'the host page navigated');
    } finally {
      await browser.close();
      await listener.close();
    }
  });

  h.test('the loader takes one init message, from its parent, with exactly one port', async ({ page }) => {
    await page.goto(h.probeUrl);
    await ready(page);
    const m = await install(page, bundleOf('hello'));
    await open(page, m);
    const outcome = await page.evaluate(async () => {
      const guestHTML = document.querySelector('#frames iframe').srcdoc;
      const frame = (srcdoc) => new Promise((resolve) => {
        const f = document.createElement('iframe');
        f.setAttribute('sandbox', 'allow-scripts');
        f.onload = () => resolve(f);
        f.srcdoc = srcdoc;
        document.body.append(f);
      });
      const files = new Map([['index.html', new TextEncoder().encode('<p>guest</p>')]]);
      const init = { type: 'lumora.init', boot: { theme: { mode: 'light' } }, files, entry: 'index.html', local: new Map(), policy: '' };
      const victim = await frame(guestHTML);
      const index = Array.from({ length: window.frames.length }, (_, i) => window.frames[i]).indexOf(victim.contentWindow);
      const forged = new Promise((resolve) => {
        addEventListener('message', (event) => { if (event.data === 'forged init taken') resolve('taken'); });
        setTimeout(() => resolve('ignored'), 800);
      });
      await frame(`<script>
        const channel = new MessageChannel();
        channel.port1.onmessage = () => parent.postMessage('forged init taken', '*');
        parent.frames[${index}].postMessage(${JSON.stringify({ ...init, files: undefined })}, '*', [channel.port2]);
      </script>`);
      const heard = (port) => new Promise((resolve) => {
        const kinds = [];
        port.onmessage = (event) => kinds.push(event.data.kind);
        setTimeout(() => resolve(kinds), 800);
      });
      victim.contentWindow.postMessage(init, '*');
      const a = new MessageChannel();
      const b = new MessageChannel();
      victim.contentWindow.postMessage(init, '*', [a.port2, b.port2]);
      const first = new MessageChannel();
      const second = new MessageChannel();
      const firstHeard = heard(first.port1);
      victim.contentWindow.postMessage(init, '*', [first.port2]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const secondHeard = heard(second.port1);
      victim.contentWindow.postMessage(init, '*', [second.port2]);
      // A load that fails half-way is reported, not shown.
      const broken = await frame(guestHTML);
      const failing = new MessageChannel();
      const failure = new Promise((resolve) => { failing.port1.onmessage = (event) => resolve(event.data); });
      broken.contentWindow.postMessage({ ...init, local: 5 }, '*', [failing.port2]);
      return { forged: await forged, twoPorts: await heard(a.port1), first: await firstHeard, second: await secondHeard, failure: await failure };
    });
    assert.match(outcome.failure.message, /^הטעינה נכשלה • ./);
    assert.equal(outcome.failure.kind, 'warning');
    delete outcome.failure;
    assert.deepEqual(outcome, { forged: 'ignored', twoPorts: [], first: ['ready'], second: [] });
  });
}
