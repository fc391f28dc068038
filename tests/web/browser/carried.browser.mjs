// The two carried plugins, installed from the built archives and run through
// the real runtime: the 3D Temple (picture, eras, labels, camera, drawing on
// demand, the fallback without WebGL 2, the version check) and grace after
// meals (choices, customs, type size, storage, theme).
import assert from 'node:assert/strict';
import { createHash, X509Certificate } from 'node:crypto';
import https from 'node:https';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { carried } from '../../../web/build.mjs';
import { official, templeEndpoint } from '../../../web/packages/manifest.js';
import { unzip } from '../../../web/packages/zip.js';
import { out, ready } from '../../support/browser.mjs';
import { makeCertificates } from '../../support/fake-store.mjs';
import { act, install, open } from '../../support/plugins.mjs';

/** The bundles of both carried archives, built once for the suite. */
let built;
const bundles = () => (built ??= carried({ out: join(out, '..', 'plugins') }).then(async ({ packed, snapshot }) => {
  const [temple, grace] = await Promise.all(snapshot.map((row) => unzip(new Uint8Array(Buffer.from(packed[row.sha256], 'base64')))));
  return { temple, grace };
}));

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

/** Runs `fn` with a page of a Chromium of its own, started with `args`. */
async function withChromium(args, fn) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-first-run', '--disable-background-networking', ...args] });
  try {
    const context = await browser.newContext();
    await fn({ browser, page: await context.newPage(), context });
  } finally {
    await browser.close();
  }
}

/**
 * Decodes PNG screenshots in the page and measures them: how many colours one
 * has (sampled), and which share of pixels differs between two.
 */
function measure(page, first, second) {
  return page.evaluate(async ([a, b]) => {
    const read = async (text) => {
      const image = new Image();
      image.src = `data:image/png;base64,${text}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, image.width, image.height).data;
    };
    const one = await read(a);
    const colours = new Set();
    for (let i = 0; i < one.length; i += 4 * 97) colours.add((one[i] << 16) | (one[i + 1] << 8) | one[i + 2]);
    if (!b) return { colours: colours.size };
    const two = await read(b);
    let differing = 0;
    for (let i = 0; i < one.length; i += 4) {
      if (Math.abs(one[i] - two[i]) + Math.abs(one[i + 1] - two[i + 1]) + Math.abs(one[i + 2] - two[i + 2]) > 24) differing++;
    }
    return { colours: colours.size, changed: differing / (one.length / 4) };
  }, [first.toString('base64'), second?.toString('base64')]);
}

const frames = (frame) => frame.$eval('#view', (canvas) => Number(canvas.dataset.frames ?? 0));
const shown = (frame) => frame.$$eval('.label', (labels) => labels.filter((l) => !l.hidden).map((l) => l.textContent).sort());
const picture = (frame) => frame.locator('#view').screenshot();

/** Opens the Temple and waits for its first frame. */
async function openTemple(page, options) {
  const { temple } = await bundles();
  const m = await install(page, temple, options);
  const frame = await open(page, m);
  await frame.waitForFunction(() => Number(document.querySelector('#view')?.dataset.frames) > 0);
  return { m, frame };
}

/** Waits until no frame has been drawn for a while and gives the count. */
async function settled(frame) {
  let count = await frames(frame);
  for (let round = 0; round < 20; round++) {
    await frame.waitForTimeout(150);
    const next = await frames(frame);
    if (next === count) return count;
    count = next;
  }
  throw new Error('the Temple keeps drawing');
}

/** An HTTPS stand-in for the version file's host, with a certificate for that host made now. */
async function versionHost() {
  const host = new URL(templeEndpoint).hostname;
  const certificates = makeCertificates({ altName: `DNS:${host}` });
  const spki = createHash('sha256')
    .update(new X509Certificate(certificates.cert).publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
  const server = {
    log: [],
    answer: (req, res) => res.end(),
  };
  const listener = https.createServer({ key: certificates.key, cert: certificates.cert }, (req, res) => {
    server.log.push({ method: req.method, url: new URL(req.url, templeEndpoint), headers: req.headers });
    server.answer(req, res);
  });
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  server.args = [`--host-resolver-rules=MAP ${host}:443 127.0.0.1:${listener.address().port}`, `--ignore-certificate-errors-spki-list=${spki}`];
  server.close = () => {
    listener.close();
    certificates.remove();
  };
  return server;
}

const text = (status, body, headers = {}) => (req, res) => {
  res.writeHead(status, { 'access-control-allow-origin': '*', 'content-type': 'text/plain', ...headers });
  res.end(body);
};

const NOTE = 'גרסה חדשה של הדגם זמינה בחנות: ';

/** The ids of the paragraphs grace shows now. */
const said = (frame) => frame.$$eval('#text p[data-id]', (ps) => ps.map((p) => p.dataset.id));

const textSize = (frame) => frame.$eval('#text', (text) => parseFloat(getComputedStyle(text).fontSize));

/** Waits until the plugin's stored settings satisfy `done`, read from the page's database. */
async function stored(page, id, done) {
  for (let round = 0; round < 50; round++) {
    const settings = await page.evaluate((id) => new Promise((resolve) => {
      const request = indexedDB.open('lumora-local-v1');
      request.onsuccess = () => {
        const get = request.result.transaction('state').objectStore('state').get(id);
        get.onsuccess = () => { resolve(get.result?.kv?.get('settings') ?? null); request.result.close(); };
      };
    }), id);
    if (done(settings)) return settings;
    await page.waitForTimeout(100);
  }
  throw new Error('the settings were never stored');
}

async function openGrace(page) {
  const { grace } = await bundles();
  const m = await install(page, grace);
  const frame = await open(page, m);
  await frame.waitForSelector('body.ready');
  return { m, frame };
}

export default function suite(h) {
  h.test('Temple: draws the model; the era buttons change the picture and the labels', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(h.fileUrl);
    await ready(page);
    const { frame } = await openTemple(page);
    await settled(frame);
    const second = await picture(frame);
    assert.ok((await measure(page, second)).colours > 12, 'the canvas is blank');
    assert.deepEqual(await shown(frame), ['ההיכל', 'המזבח', 'עזרת נשים', 'שער ניקנור'].sort());

    await frame.getByRole('button', { name: 'בית ראשון' }).click();
    await settled(frame);
    assert.equal(await frame.getByRole('button', { name: 'בית ראשון' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await frame.getByRole('button', { name: 'בית שני' }).getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await shown(frame), ['ההיכל', 'המזבח', 'ים הנחושת', 'יכין ובועז'].sort());
    assert.equal(await frame.locator('.label', { hasText: 'עזרת נשים' }).count(), 0, 'a label of the other era is there');
    const first = await picture(frame);
    assert.ok((await measure(page, first, second)).changed > 0.05, 'the era did not change the picture');
  });

  h.test('Temple: drag and keys move the view; an idle view draws nothing', async ({ page }) => {
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.goto(h.fileUrl);
    await ready(page);
    const { frame } = await openTemple(page);
    let count = await settled(frame);
    let before = await picture(frame);
    await page.waitForTimeout(600);
    assert.equal(await frames(frame), count, 'frames were drawn while nothing moved');
    assert.equal((await measure(page, before, await picture(frame))).changed, 0, 'the idle picture changed');

    const moves = [
      ['a drag', async () => {
        const box = await frame.locator('#view').boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 + 160, box.y + box.height / 2 + 40, { steps: 8 });
        await page.mouse.up();
      }],
      ['a held arrow', async () => {
        await frame.focus('#view');
        await page.keyboard.down('ArrowLeft');
        await page.waitForTimeout(400);
        await page.keyboard.up('ArrowLeft');
      }],
      ['the + key', async () => {
        await frame.focus('#view');
        await page.keyboard.down('+');
        await page.waitForTimeout(300);
        await page.keyboard.up('+');
      }],
      ['W in the walk', async () => {
        await frame.getByRole('button', { name: 'סיור' }).click();
        await settled(frame);
        before = await picture(frame);
        await frame.focus('#view');
        await page.keyboard.down('w');
        await page.waitForTimeout(500);
        await page.keyboard.up('w');
      }],
    ];
    for (const [what, move] of moves) {
      await move();
      const after = await settled(frame);
      assert.ok(after > count, `${what} drew no frame`);
      const next = await picture(frame);
      assert.ok((await measure(page, before, next)).changed > 0.01, `${what} did not move the view`);
      [count, before] = [after, next];
    }
  });

  h.test('Temple: without WebGL 2 it says so in place of the canvas', async () => {
    await withChromium(['--disable-webgl2'], async ({ page }) => {
      await page.goto(h.fileUrl);
      await ready(page);
      const { temple } = await bundles();
      const frame = await open(page, await install(page, temple));
      await frame.waitForSelector('.fallback');
      assert.equal(await frame.textContent('.fallback'), 'לתצוגה התלת־ממדית נדרש WebGL 2, והוא אינו זמין בדפדפן זה.');
      assert.equal(await frame.locator('canvas').count(), 0);
    });
  });

  h.test('Temple: the version file is read once per start, only with the grant and online', async () => {
    const server = await versionHost();
    try {
      await withChromium(server.args, async ({ browser, page, context }) => {
        await page.goto(h.probeUrl);
        await ready(page);
        // Without the grant, and granted but offline: nothing is sent.
        const { frame, m } = await openTemple(page);
        await frame.waitForTimeout(500);
        await act(page, 'stop', m.id);
        await context.setOffline(true);
        const offline = await openTemple(page, { grants: ['network.access'] });
        await page.waitForTimeout(500);
        assert.deepEqual(server.log, [], 'a request left without the grant or while offline');
        assert.deepEqual(await page.evaluate((id) => [...window.lumora.page.sessions.get(id).issues], offline.m.id), [], 'offline, the check left an issue');
        assert.equal(await page.locator('#runtimebar [data-act=issues]').count(), 0);

        // A machine whose only interface is the loopback (a private network
        // namespace) makes the browser say it is offline; this context says
        // online, as the browser of a connected machine does.
        const online = await browser.newContext();
        await online.addInitScript(() => Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => true }));
        page = await online.newPage();
        await page.goto(h.fileUrl);
        await ready(page);
        await install(page, (await bundles()).temple, { grants: ['network.access'] });
        const cases = [
          ['a newer release', text(200, ' 1.4.0\n'), `${NOTE}1.4.0`],
          ['the same release', text(200, '1.0.0'), ''],
          ['an older release', text(200, '0.9.0'), ''],
          ['not a release', text(200, '<html>1.9.0</html>'), ''],
          ['a redirect', text(302, '', { location: 'https://example.invalid/version.txt' }), ''],
          ['not found', text(404, '9.9.9'), ''],
        ];
        for (const [what, answer, note] of cases) {
          server.log = [];
          server.answer = answer;
          const started = await open(page, m);
          await started.waitForFunction(() => Number(document.querySelector('#view')?.dataset.frames) > 0);
          for (let i = 0; i < 40 && server.log.length === 0; i++) await page.waitForTimeout(50);
          await started.waitForTimeout(300);
          assert.equal(server.log.length, 1, `${what}: not one request`);
          const [{ method, url, headers }] = server.log;
          assert.equal(method, 'GET');
          assert.equal(url.origin + url.pathname, templeEndpoint);
          assert.match(url.search, /^\?t=\d{13}$/, `${what}: the time stamp`);
          for (const name of ['authorization', 'content-type', 'x-requested-with']) assert.equal(headers[name], undefined, `${what}: ${name} was sent`);
          assert.equal(await started.isVisible('#note') ? await started.textContent('#note') : '', note, what);
          assert.equal(await page.locator('#runtimebar [data-act=issues]').count(), 0, `${what}: the check shows as a limitation`);
          await act(page, 'stop', m.id);
        }
      });
    } finally {
      server.close();
    }
  });

  h.test('Grace: each choice brings its addition; impossible days are disabled; the custom changes the text', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const { frame } = await openGrace(page);
    const weekday = await said(frame);
    assert.ok(weekday.includes('naharot') && weekday.includes('magdil') && !weekday.includes('retzeh'));
    const box = (name) => frame.getByRole('checkbox', { name, exact: true });
    const radio = (name) => frame.getByRole('radio', { name, exact: true });
    assert.equal(await radio('אשכנז').isChecked(), true);
    assert.equal(await radio('ללא חג').isChecked(), true);

    const additions = [
      [() => box('שבת'), ['retzeh', 'harachaman-shabbat', 'migdol', 'shir']],
      [() => box('ראש חודש'), ['yaaleh', 'harachaman-chodesh', 'migdol']],
      [() => box('חנוכה'), ['nissim', 'chanukah']],
      [() => box('פורים'), ['nissim', 'purim']],
      [() => box('זימון'), ['zimmun-call', 'zimmun-leave']],
      [() => radio('סוכות'), ['yaaleh', 'harachaman-sukkah', 'harachaman-yomtov']],
    ];
    for (const [control, ids] of additions) {
      await control().check();
      const now = await said(frame);
      for (const id of ids) assert.ok(now.includes(id), `${id} is missing`);
      await (await control().getAttribute('type') === 'radio' ? radio('ללא חג') : control()).click();
      assert.deepEqual(await said(frame), weekday, 'undoing a choice left something behind');
    }

    await box('חנוכה').check();
    for (const name of ['ראש השנה', 'פסח', 'שבועות', 'סוכות', 'שמיני עצרת']) assert.equal(await radio(name).isDisabled(), true, name);
    assert.equal(await box('פורים').isDisabled(), true);
    assert.equal(await box('ראש חודש').isDisabled(), false, 'Rosh Chodesh can fall in Hanukkah');
    await box('חנוכה').uncheck();
    await radio('פסח').check();
    for (const name of ['ראש חודש', 'חנוכה', 'פורים']) assert.equal(await box(name).isDisabled(), true, name);
    assert.match(await frame.textContent('[data-id=yaaleh]'), /בְּיוֹם חַג הַמַּצּוֹת הַזֶּה/);
    await radio('ללא חג').check();

    await radio('עדות המזרח').check();
    const edot = await said(frame);
    assert.ok(!edot.includes('naharot'), 'the rivers of Babylon in Edot HaMizrach');
    assert.match(await frame.textContent('[data-id=hazan]'), /וְשֻׁלְחָנוֹ עָרוּךְ לַכֹּל/);
  });

  h.test('Grace: the type size grows and shrinks from the theme size; the theme reaches it; it sends nothing', async ({ page, context }) => {
    const requests = [];
    // The page itself asks the store for its catalog when online; that is not grace's doing.
    const own = (url) => /^(file|data|blob):/.test(url) || url.startsWith(`${official}/api/plugins`);
    context.on('request', (request) => { if (!own(request.url())) requests.push(request.url()); });
    await page.goto(h.fileUrl);
    await ready(page);
    const { frame } = await openGrace(page);
    const size = () => frame.$eval('#text', (text) => parseFloat(getComputedStyle(text).fontSize));
    const [smaller, larger] = ['הקטנת הגופן', 'הגדלת הגופן'].map((name) => frame.getByRole('button', { name }));
    const start = await size();
    assert.ok(start >= 25, `the text starts at ${start}px`);
    assert.equal(await smaller.isDisabled(), true, 'the text can shrink below the theme\'s size');
    await larger.click();
    await larger.click();
    assert.ok(await size() > start);
    await smaller.click();
    assert.ok(await size() > start && await size() < start + 6);

    const background = () => frame.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const light = await background();
    await page.click('#mode');
    await frame.waitForFunction((was) => getComputedStyle(document.body).backgroundColor !== was, light);
    assert.equal(await background(), 'rgb(41, 37, 33)', 'the dark theme did not reach grace');
    assert.equal(await frame.evaluate(() => getComputedStyle(document.querySelector('#text')).color), 'rgb(246, 239, 229)');
    assert.deepEqual(requests, []);
  });
  h.test('Grace: the choices and the type size survive a relaunch', async ({ page }) => {
    await page.goto(h.fileUrl);
    await ready(page);
    const { m, frame } = await openGrace(page);
    await frame.getByRole('button', { name: 'הגדלת הגופן' }).click();
    await frame.getByRole('radio', { name: 'ספרד', exact: true }).check();
    await frame.getByRole('checkbox', { name: 'שבת', exact: true }).check();
    await frame.getByRole('checkbox', { name: 'זימון', exact: true }).check();
    const [chosen, larger] = [await said(frame), await textSize(frame)];
    await stored(page, m.id, (settings) => settings?.zimmun === true);

    await act(page, 'stop', m.id);
    await page.reload();
    await ready(page);
    const again = await open(page, m);
    await again.waitForSelector('body.ready');
    assert.deepEqual(await said(again), chosen);
    assert.equal(await again.getByRole('radio', { name: 'ספרד', exact: true }).isChecked(), true);
    assert.equal(await again.getByRole('checkbox', { name: 'שבת', exact: true }).isChecked(), true);
    assert.equal(await textSize(again), larger);
  });
}
