// Ways out of a plugin's frame by navigation and links. The browser opens a
// connection to the host a navigation names as soon as the navigation starts,
// before the host's frame-src refuses the load, so a refused navigation still
// carries the host name out (DNS, and TLS in the clear). Every name under
// leak.example and sources.example goes to one loopback listener; what
// arrives there tells which name was reached.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { launchBrowser, presented, ready } from '../../support/browser.mjs';
import { act, bundleOf, install, open } from '../../support/plugins.mjs';

/** A TCP listener on 127.0.0.1 that keeps the first bytes of every connection. */
async function listener() {
  let received = '';
  const server = createServer((socket) => {
    socket.on('data', (data) => { received += data.toString('latin1'); });
    socket.on('error', () => {});
    socket.setTimeout(500, () => socket.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    /** Whether a connection named the host (TLS carries it in its first message). @param {string} host */
    reached: (host) => received.includes(host),
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}

/**
 * Runs `fn` with the probe page started in a browser of its own, whose test
 * names go to a fresh listener and no other name resolves.
 * @param {any} h @param {(t: { net: any, context: any, page: any }) => Promise<void>} fn
 */
async function isolated(h, fn) {
  const net = await listener();
  const browser = await launchBrowser([
    `--host-resolver-rules=MAP *.leak.example 127.0.0.1:${net.port}, MAP *.sources.example 127.0.0.1:${net.port}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
  ]);
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(h.probeUrl);
    await ready(page);
    await fn({ net, context, page });
  } finally {
    await browser.close();
    await net.close();
  }
}

/** The browser's own navigation of another tab, known to connect: once its name has arrived, anything started before it has too. */
async function control(context, net, host) {
  const other = await context.newPage();
  await other.goto(`https://${host}/`).catch(() => {});
  await other.close();
  for (let tries = 0; !net.reached(host) && tries < 200; tries++) await new Promise((resolve) => setImmediate(resolve));
  assert.ok(net.reached(host), 'the control connection never arrived');
}

// Each way the plugin knows, and what must come of it.
const HELD = 'no connection, stayed';
const WAYS = {
  // The Location object is unforgeable, and nothing the page can run before
  // the connection stops the navigation (beforeunload runs, but in a frame
  // neither cancelling nor stop() nor a new document holds it), so only the
  // browser could close these. Should a browser stop connecting early, they
  // become HELD, and the README's security notes shrink with them.
  'location.href': 'connected, left',
  'location.assign': 'connected, left',
  'location.replace': 'connected, left',
  'document.location': 'connected, left',
  'frame location': 'connected, stayed',
  'frame from markup': HELD,
  'frame in the markup of a frame it fills': HELD,
  'frame from markup, a quote in a name before src': HELD,
  'frame from markup, src after a slash and in capitals': HELD,
  'frame from markup behind a false tag in an attribute': HELD,
  'frame from markup written in parts': HELD,
  'frame in a frameset from markup': HELD,
  'frame from XML, prefixed': HELD,
  'frame from XML, made by an entity': HELD,
  'frame from a document XMLHttpRequest parsed': HELD,
  'frame src by setAttributeNS': HELD,
  'frame src in a frame it fills': HELD,
  'frame src by a name that answers twice': HELD,
  'frame src by an Attr node': HELD,
  'frame src by an attached Attr': HELD,
  'frame src by an attached Attr, by textContent': HELD,
  'frame element': HELD,
  'link in a frame it fills': HELD,
  'window.open _self': HELD,
  'document.open _self': HELD,
  'navigation.navigate': HELD,
  'link click': HELD,
  'area click': HELD,
  'svg link click': HELD,
  'link after document.open': HELD,
  'link after its parent opens its document': HELD,
  'link click that cannot be cancelled': HELD,
  'link click that cannot be cancelled, on a link that keeps its address': HELD,
  'link click that stays in a shadow root': HELD,
  'link click that stays in a declared shadow root': HELD,
  'link click that stays in a declared shadow root of a frame it fills': HELD,
  'fragment link changed by its listener': HELD,
  'link given its address by its listener': HELD,
  'fragment link changed by a later window listener': HELD,
  'fragment link changed after stopping the click': HELD,
  'fragment link changed after cancelBubble': HELD,
  'form submit': HELD,
  'meta refresh element': HELD,
  'meta refresh markup': HELD,
  'meta refresh attribute': HELD,
  'meta refresh, call patched': HELD,
  'frame src, toLowerCase patched': HELD,
};

export default function suite(h) {
  h.test('no way a plugin starts a navigation connects anywhere, except by the Location object and documents XMLHttpRequest parses', () => isolated(h, async ({ net, context, page }) => {
    const m = await install(page, bundleOf('wayfinder'));
    const ways = await (await open(page, m)).evaluate(() => window.ways);
    const outcome = {};
    for (const [i, way] of ways.entries()) {
      await act(page, 'stop', m.id);
      const frame = await open(page, m);
      const host = `way${i}.leak.example`;
      await frame.evaluate(([way, url]) => window.go(way, url), [way, `https://${host}/x`]).catch(() => {});
      // A refresh runs from a timer of its own; a later timer sees it done.
      await frame.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50))).catch(() => {});
      await control(context, net, `control${i}.leak.example`);
      const stayed = !frame.isDetached() && !frame.url().startsWith('chrome-error:')
        && await frame.evaluate(() => document.readyState !== 'loading' && typeof window.go === 'function').catch(() => false);
      outcome[way] = `${net.reached(host) ? 'connected' : 'no connection'}, ${stayed ? 'stayed' : 'left'}`;
    }
    assert.deepEqual(outcome, WAYS);
  }));

  h.test('every link of a plugin, by every button and key, goes to the host’s question; fragment links stay the browser’s', () => isolated(h, async ({ net, context, page }) => {
    const m = await install(page, bundleOf('reading-list'), { grants: ['app.open_url'] });
    const frame = await open(page, m);
    const sub = await (await frame.waitForSelector('#more')).contentFrame();
    await sub.waitForSelector('#further');
    const click = (selector, options, within = frame) => () => within.click(selector, options);
    const enter = (selector, key = 'Enter') => async () => {
      await frame.focus(selector);
      await page.keyboard.press(key);
    };
    // [what the user does, the input, the address the host must ask about]
    const cases = [
      ['a click', click('#plain'), 'https://sources.example/plain'],
      ['a middle click', click('#plain', { button: 'middle' }), 'https://sources.example/plain'],
      ['a Ctrl click', click('#plain', { modifiers: ['Control'] }), 'https://sources.example/plain'],
      ['a Shift click', click('#plain', { modifiers: ['Shift'] }), 'https://sources.example/plain'],
      ['a Meta click', click('#plain', { modifiers: ['Meta'] }), 'https://sources.example/plain'],
      ['Enter on the focused link', enter('#plain'), 'https://sources.example/plain'],
      ['Ctrl Enter on the focused link', enter('#plain', 'Control+Enter'), 'https://sources.example/plain'],
      ['a click on an image map area', click('#shelf'), 'https://sources.example/area'],
      ['a middle click on an image map area', click('#shelf', { button: 'middle' }), 'https://sources.example/area'],
      ['a click on an SVG link', click('#badge'), 'https://sources.example/svg'],
      ['a click on an SVG xlink:href link', click('#old-badge'), 'https://sources.example/xlink'],
      ['a middle click on an SVG link', click('#badge', { button: 'middle' }), 'https://sources.example/svg'],
      ['a click on an SVG link shown through use', click('#stamp'), 'https://sources.example/use'],
      ['a middle click on an SVG link shown through use', click('#stamp', { button: 'middle' }), 'https://sources.example/use'],
      ['a click on a link in a shadow root', click('#inner'), 'https://sources.example/shadow'],
      ['a middle click on a link in a shadow root', click('#inner', { button: 'middle' }), 'https://sources.example/shadow'],
      ['a click on a link in a closed shadow root', click('#note'), 'https://sources.example/closed'],
      ['a middle click on a link in a closed shadow root', click('#note', { button: 'middle' }), 'https://sources.example/closed'],
      ['a click on a link in a closed shadow root declared in markup', click('#margin'), 'https://sources.example/declared'],
      ['a middle click on a link in a closed shadow root declared in markup', click('#margin', { button: 'middle' }), 'https://sources.example/declared'],
      ['a click on a link in a sub-page', click('#further', {}, sub), 'https://sources.example/further'],
      ['a middle click on a link in a sub-page', click('#further', { button: 'middle' }, sub), 'https://sources.example/further'],
      ['a click on a link in a closed shadow root declared in a sub-page', click('#aside', {}, sub), 'https://sources.example/aside'],
    ];
    const asked = {};
    for (const [what, input] of cases) {
      await presented(page);
      await input();
      const question = await page.waitForSelector('#modal[open] code', { timeout: 10_000 }).catch(() => null);
      asked[what] = question ? await question.textContent() : 'no question';
      if (question) {
        await presented(page);
        await page.click('#modal footer [data-act="dismiss"]');
        await page.waitForSelector('#modal[open]', { state: 'detached' });
      }
      assert.equal(await frame.evaluate(() => window.unsaved).catch(() => 'the document is gone'), 'טיוטה', `${what}: the plugin's work`);
    }
    assert.deepEqual(asked, Object.fromEntries(cases.map(([what, , address]) => [what, address])));
    assert.equal(context.pages().length, 1, 'a tab opened without the question');
    assert.ok(await sub.$('#further').catch(() => null), 'the sub-page left');

    await presented(page);
    // A fragment link is left to the browser, as before: no question, and the page stays.
    await frame.click('#toc');
    await presented(page);
    assert.equal(await page.$('#modal[open]'), null, 'a fragment link asked');
    assert.equal(await frame.evaluate(() => window.unsaved), 'טיוטה');
    assert.equal(net.reached('sources.example'), false, 'a link connected');
  }));
}
