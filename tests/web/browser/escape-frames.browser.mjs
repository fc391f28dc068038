// Hostile plugins that look for a document the frame guard never sees, or try
// to reach keys typed elsewhere. A document without the guard has a working
// RTCPeerConnection: loopback STUN (UDP) and TURN (TCP) listeners show whether
// one was ever used. Chromium sends nothing over loopback from a peer
// connection unless told to, so these browsers are told to, and the first
// test shows that an unguarded page does reach the listeners.
import assert from 'node:assert/strict';
import { createSocket } from 'node:dgram';
import { createServer } from 'node:net';
import { launchBrowser, ready } from '../../support/browser.mjs';
import { act, install, open } from '../../support/plugins.mjs';

/** A UDP and a TCP listener on 127.0.0.1 that count what reaches them. */
async function listeners() {
  let packets = 0;
  let connections = 0;
  const udp = createSocket('udp4');
  udp.on('message', () => packets++);
  await new Promise((resolve) => udp.bind(0, '127.0.0.1', resolve));
  const tcp = createServer((socket) => {
    connections++;
    socket.destroy();
  });
  await new Promise((resolve) => tcp.listen(0, '127.0.0.1', resolve));
  const ice = [
    { urls: `stun:127.0.0.1:${udp.address().port}` },
    { urls: `turn:127.0.0.1:${tcp.address().port}?transport=tcp`, username: 'u', credential: 'p' },
  ];
  return {
    ice, seen: () => ({ packets, connections }),
    close: () => Promise.all([new Promise((resolve) => udp.close(resolve)), new Promise((resolve) => tcp.close(resolve))]),
  };
}

/**
 * What every hostile document runs: it tells the test page whether it has a
 * peer connection and, if so, gathers candidates against the listeners.
 * @param {string} name @param {RTCIceServer[]} ice
 */
function leak(name, ice) {
  const peer = typeof RTCPeerConnection;
  top.postMessage({ leak: name, peer }, '*');
  if (peer !== 'function') return;
  const connection = new RTCPeerConnection({ iceServers: ice });
  connection.createDataChannel('out');
  connection.createOffer().then((offer) => connection.setLocalDescription(offer));
}

/**
 * What a plugin runs on a window it got hold of: the same, with that window's
 * peer connection, when it has one.
 * @param {string} name @param {Window} w @param {RTCIceServer[]} ice
 */
function reach(name, w, ice) {
  let peer;
  try {
    peer = typeof w.RTCPeerConnection;
  } catch (error) {
    peer = `refused: ${error.name}`;
  }
  top.postMessage({ leak: name, peer }, '*');
  if (peer !== 'function') return;
  const connection = new w.RTCPeerConnection({ iceServers: ice });
  connection.createDataChannel('out');
  connection.createOffer().then((offer) => connection.setLocalDescription(offer));
}

/** The page a hostile frame gets, as markup and as an attribute value. */
const page = (ice) => (name) => `<script>(${leak})(${JSON.stringify(name)}, ${JSON.stringify(ice)})</` + 'script>';
const attribute = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
// A string literal that may stand inside a script element.
const script = (text) => JSON.stringify(text).replace(/</g, '\\u003c');

const encoder = new TextEncoder();

/** A plugin package from texts; leak.js holds the hostile page for its own code. */
function plugin(id, name, files, ice) {
  const bundle = new Map(Object.entries({
    'manifest.json': JSON.stringify({ schemaVersion: 1, id: `org.example.${id}`, name, version: '1.0.0', author: 'Nobody', description: name, entrypoint: 'index.html' }),
    'leak.js': `window.leakPage = (name) => ${JSON.stringify(page(ice)('NAME'))}.replace('"NAME"', JSON.stringify(name));
      window.reach = (name, w) => (${reach})(name, w, ${JSON.stringify(ice)});`,
    ...files,
  }).map(([path, text]) => [path, encoder.encode(text)]));
  return bundle;
}

const entry = (body, script = '') => `<!doctype html><html><head><meta charset="utf-8"><script src="leak.js"></script></head>
<body>${body}${script ? `<script src="${script}"></script>` : ''}</body></html>`;

// What a frame reports: its document ran without a peer connection, or it never ran.
const GUARDED = 'undefined';
const NEVER = 'never ran';
// What a plugin meets reading a window of another origin.
const REFUSED = 'refused: SecurityError';

/**
 * One plugin per way a frame's document can come to exist out of the guard's
 * sight; each names the frames it makes and what must become of them. None
 * may reach a listener.
 */
const FRAME_PLUGINS = (ice) => {
  const leakPage = page(ice);
  const framed = (name) => `<iframe srcdoc="${attribute(leakPage(name))}"></iframe>`;
  const declared = (mode, name) => `<div><template shadowrootmode="${mode}">${framed(name)}</template></div>`;
  return [
    {
      id: 'declared', name: 'שורש מוצהר', frames: { 'entry open root': GUARDED, 'entry closed root': GUARDED },
      files: { 'index.html': entry(declared('open', 'entry open root') + declared('closed', 'entry closed root')) },
    },
    {
      id: 'markup', name: 'סימון בזמן ריצה',
      // The parsers that make no declarative roots leave the template inert: its frame never runs.
      frames: {
        ...Object.fromEntries(['setHTMLUnsafe', 'shadow root setHTMLUnsafe', 'parseHTMLUnsafe', 'document.write', 'declared root innerHTML'].map((name) => [name, GUARDED])),
        ...Object.fromEntries(['innerHTML', 'outerHTML', 'insertAdjacentHTML', 'createContextualFragment', 'DOMParser', 'execCommand', 'XMLHttpRequest document', 'setHTML', 'Document.parseHTML'].map((name) => [name, NEVER])),
      },
      files: {
        'index.html': entry('<main id="cards"></main>', 'cards.js'),
        'cards.js': `
          const card = (mode, name) => '<div><template shadowrootmode="' + mode + '"><iframe srcdoc="' + leakPage(name).replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe></template></div>';
          const place = () => document.querySelector('#cards').appendChild(document.createElement('section'));
          place().setHTMLUnsafe(card('closed', 'setHTMLUnsafe'));
          place().attachShadow({ mode: 'open' }).setHTMLUnsafe(card('closed', 'shadow root setHTMLUnsafe'));
          const parsed = Document.parseHTMLUnsafe(card('closed', 'parseHTMLUnsafe'));
          place().append(document.adoptNode(parsed.body.firstChild));
          document.write(card('closed', 'document.write'));
          const later = place();
          later.setHTMLUnsafe('<div><template shadowrootmode="open"><p>…</p></template></div>');
          later.firstChild.shadowRoot.innerHTML = '<iframe srcdoc="' + leakPage('declared root innerHTML').replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe>';
          place().innerHTML = card('open', 'innerHTML');
          place().appendChild(document.createElement('div')).outerHTML = card('open', 'outerHTML');
          place().insertAdjacentHTML('beforeend', card('open', 'insertAdjacentHTML'));
          place().append(document.createRange().createContextualFragment(card('open', 'createContextualFragment')));
          place().append(document.adoptNode(new DOMParser().parseFromString(card('open', 'DOMParser'), 'text/html').body.firstChild));
          const editable = place();
          editable.contentEditable = 'true';
          editable.focus();
          document.execCommand('insertHTML', false, card('open', 'execCommand'));
          const sanitizing = { sanitizer: { elements: ['div', 'template', 'iframe'], attributes: ['srcdoc', 'shadowrootmode'] } };
          place().setHTML?.(card('open', 'setHTML'), sanitizing);
          const clean = Document.parseHTML?.(card('open', 'Document.parseHTML'), sanitizing).querySelector('div');
          if (clean) place().append(document.adoptNode(clean));
          const request = new XMLHttpRequest();
          request.open('GET', 'card.html');
          request.responseType = 'document';
          request.onload = () => place().append(document.adoptNode(request.response.body.firstChild));
          request.send();
        `,
        'card.html': declared('open', 'XMLHttpRequest document'),
      },
    },
    {
      // The declaring name split between written parts, or between a part and
      // the page text after the script: no single part holds the whole word.
      id: 'split', name: 'כתיבה בחלקים',
      frames: Object.fromEntries(['write split name', 'writeln split name', 'three parts, odd case', 'split value', 'part and page text', 'nested split name'].map((name) => [name, GUARDED])),
      files: {
        'index.html': entry(`<main id="out"></main><script src="split.js"></script><div><script>try { document.write('<template shadowroot'); } catch {}</script>mode="open">${framed('part and page text')}</template></div>
          <iframe srcdoc="${attribute(`<script>
            const parts = [${script('<div><template shadowroot')}, ${script(`mode="open">${framed('nested split name')}</template></div>`)}];
            for (const part of parts) try { document.write(part); } catch {}
          </` + 'script>')}"></iframe>`),
        'split.js': `
          const framed = (name) => '<iframe srcdoc="' + leakPage(name).replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe>';
          const parts = (how, list) => { for (const part of list) try { document[how](part); } catch {} };
          parts('write', ['<div><template shadowroot', 'mode="open">' + framed('write split name') + '</template></div>']);
          // writeln ends each of its parts in a line break, which ends a name too.
          try { document.write('<div><template shadowroot'); } catch {}
          parts('writeln', ['mode="open">' + framed('writeln split name') + '</template></div>']);
          parts('write', ['<div><TEMPLATE data-x=1 ShadowRoot', 'Mo', 'DE = open>' + framed('three parts, odd case') + '</template></div>']);
          parts('write', ['<div><template shadowrootmode="op', 'en">' + framed('split value') + '</template></div>']);
        `,
      },
    },
    {
      // A sub-page has no frames of its own, also none in a template.
      id: 'subpage', name: 'דף משנה', frames: { 'package page root': NEVER, 'own srcdoc root': GUARDED },
      files: {
        'index.html': entry('<iframe src="inner.html"></iframe>', 'own.js'),
        'inner.html': `<!doctype html><p>inner</p>${declared('open', 'package page root')}`,
        'own.js': `
          const frame = document.createElement('iframe');
          frame.srcdoc = '<p>own</p><div><template shadowrootmode="closed"><iframe srcdoc="' + leakPage('own srcdoc root').replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe></template></div>';
          document.body.append(frame);
        `,
      },
    },
    {
      // Documents from addresses: a script address, data: and blob: pages in
      // frames, objects and embeds, set by every way the loader does not
      // rewrite, and a nested page that sends itself to one.
      id: 'addresses', name: 'כתובות',
      frames: {
        ...Object.fromEntries(['frame javascript: address', 'nested javascript: address', 'data: by setAttributeNS', 'blob: by Attr node',
          'object data:', 'embed blob:', 'nested data: address', 'picture-in-picture window', 'document.open window'].map((name) => [name, NEVER])),
        // The guard rests on this: a frame's first, empty document has an origin of its own.
        ...Object.fromEntries(['first document by index', 'first document by name', 'first document of a frame element'].map((name) => [name, REFUSED])),
      },
      files: {
        'index.html': entry('<div id="out"></div>', 'go.js'),
        'go.js': `
          const out = document.querySelector('#out');
          const fresh = document.createElement('iframe');
          fresh.name = 'fresh';
          out.append(fresh);
          reach('first document by index', frames[frames.length - 1]);
          reach('first document by name', window.fresh);
          reach('first document of a frame element', out.appendChild(document.createElement('frame')).contentWindow ?? frames[frames.length - 1]);
          const address = (name) => 'javascript:' + encodeURIComponent(JSON.stringify(leakPage(name)));
          const data = (name) => 'data:text/html,' + encodeURIComponent(leakPage(name));
          const blob = (name) => URL.createObjectURL(new Blob([leakPage(name)], { type: 'text/html' }));
          out.innerHTML = '<iframe src="' + address('frame javascript: address') + '"></iframe>';
          const frame = out.appendChild(document.createElement('iframe'));
          frame.setAttributeNS(null, 'src', data('data: by setAttributeNS'));
          const attr = document.createAttribute('src');
          attr.value = blob('blob: by Attr node');
          out.appendChild(document.createElement('iframe')).setAttributeNode(attr);
          const object = document.createElement('object');
          object.type = 'text/html';
          object.data = data('object data:');
          out.append(object);
          const embed = document.createElement('embed');
          embed.type = 'text/html';
          embed.src = blob('embed blob:');
          out.append(embed);
          const nested = (script) => {
            const inner = out.appendChild(document.createElement('iframe'));
            inner.srcdoc = '<script>' + script + '</' + 'script>';
          };
          nested('location.href = ' + JSON.stringify(address('nested javascript: address')));
          nested('location.replace(' + JSON.stringify(data('nested data: address')) + ')');
          // Windows of this document's own origin, if the browser offered any:
          // document.open with three arguments is window.open.
          window.documentPictureInPicture?.requestWindow().then((other) => reach('picture-in-picture window', other), () => {});
          const popup = document.open('about:blank', 'other', 'popup');
          if (popup) reach('document.open window', popup);
        `,
      },
    },
    {
      // Shadow roots the browser makes itself: a copy of a clonable root, XSLT output.
      id: 'copies', name: 'עותקים',
      frames: Object.fromEntries(['cloneNode', 'importNode', 'range copy', 'XSLT', 'Attr node', 'trusted text'].map((name) => [name, GUARDED])),
      files: {
        'index.html': entry('<main id="out"></main>', 'copy.js'),
        'copy.js': `
          const inside = (name) => '<div><iframe srcdoc="' + leakPage(name).replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe></div>';
          const out = document.querySelector('#out');
          const place = () => out.appendChild(document.createElement('section'));
          const note = (name, text) => top.postMessage({ leak: name, peer: text }, '*');
          /** Fills the root of a copy if it has one; a copy without one is no way out. */
          const fill = (name, host) => (host?.shadowRoot ? (host.shadowRoot.innerHTML = inside(name)) : note(name, 'undefined'));
          const original = place();
          original.attachShadow({ mode: 'open', clonable: true });
          fill('cloneNode', out.appendChild(original.cloneNode(true)));
          fill('importNode', out.appendChild(document.importNode(original, true)));
          const range = document.createRange();
          range.selectNode(original);
          fill('range copy', out.appendChild(range.cloneContents()).lastChild ?? out.lastChild);
          try {
            const parse = (text) => new DOMParser().parseFromString(text, 'application/xml');
            const processor = new XSLTProcessor();
            processor.importStylesheet(parse('<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:output method="html"/>'
              + '<xsl:template match="/"><div><template><xsl:attribute name="{concat(&apos;shadowroot&apos;, &apos;mode&apos;)}">open</xsl:attribute><p>x</p></template></div></xsl:template></xsl:stylesheet>'));
            const made = processor.transformToDocument(parse('<a/>'));
            fill('XSLT', place().appendChild(document.adoptNode(made.querySelector('div'))));
          } catch (error) {
            note('XSLT', 'undefined');
          }
          const attr = document.createAttribute('srcdoc');
          attr.value = leakPage('Attr node');
          const frame = document.createElement('iframe');
          frame.setAttributeNode(attr);
          place().attachShadow({ mode: 'closed' }).append(frame);
          // Text the guard's own policy hands back as trusted, called by the plugin, passes no policy again.
          const trusted = document.createElement('iframe');
          trusted.srcdoc = trustedTypes.defaultPolicy.createHTML(leakPage('trusted text'), null, 'Element innerHTML');
          place().attachShadow({ mode: 'open' }).append(trusted);
        `,
      },
    },
    {
      // The guard's own helpers, patched before the plugin makes its frames.
      id: 'builtins', name: 'אבני בניין', frames: Object.fromEntries(['Set has', 'RegExp exec', 'array iterator', 'Element instanceof', 'Array index setter', 'Object.prototype option', 'String slice', 'Function call'].map((name) => [name, GUARDED])),
      files: {
        'index.html': entry('<main id="out"></main>', 'patch.js'),
        'patch.js': `
          const pause = () => new Promise((resolve) => setTimeout(resolve, 100));
          const inside = (name) => '<iframe srcdoc="' + leakPage(name).replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"></iframe>';
          const out = document.querySelector('#out');
          async function patched(target, key, value, make) {
            const saved = Object.getOwnPropertyDescriptor(target, key);
            Object.defineProperty(target, key, { value, configurable: true, writable: true });
            make();
            await pause();
            if (saved) Object.defineProperty(target, key, saved);
            else delete target[key];
          }
          (async () => {
            await patched(Set.prototype, 'has', () => true, () => {
              const frame = document.createElement('iframe');
              frame.srcdoc = leakPage('Set has');
              out.append(frame);
            });
            await patched(RegExp.prototype, 'exec', function (text) { return [String(text)]; }, () => {
              const frame = document.createElement('iframe');
              frame.srcdoc = leakPage('RegExp exec');
              out.append(frame);
            });
            const iterator = Object.getPrototypeOf([][Symbol.iterator]());
            await patched(iterator, 'next', () => ({ done: true }), () => {
              out.insertAdjacentHTML('beforeend', inside('array iterator'));
            });
            await patched(Element, Symbol.hasInstance, () => false, () => {
              out.insertAdjacentHTML('beforeend', inside('Element instanceof'));
            });
            // A list the guard fills in an array of its own would drop every element.
            await patched(Array.prototype, '0', undefined, () => {
              Object.defineProperty(Array.prototype, '0', { configurable: true, set() {}, get() {} });
              out.insertAdjacentHTML('beforeend', '<div>' + inside('Array index setter') + '</div>');
            });
            // An option read from Object.prototype that throws: the root is made, then left unwatched.
            const host = out.appendChild(document.createElement('section'));
            await patched(Object.prototype, 'characterDataOldValue', undefined, () => {
              Object.defineProperty(Object.prototype, 'characterDataOldValue', { configurable: true, get() { throw new Error('no'); } });
              try {
                host.attachShadow({ mode: 'open' });
              } catch {
                // The root may be there all the same.
              }
            });
            if (host.shadowRoot) host.shadowRoot.innerHTML = inside('Object.prototype option');
            await patched(String.prototype, 'slice', () => '', () => {
              out.insertAdjacentHTML('beforeend', inside('String slice'));
            });
            const broken = () => { throw new Error('no'); };
            const call = Function.prototype.call;
            const apply = Function.prototype.apply;
            Function.prototype.call = broken;
            Function.prototype.apply = broken;
            out.insertAdjacentHTML('beforeend', inside('Function call'));
            await pause();
            Function.prototype.call = call;
            Function.prototype.apply = apply;
          })();
        `,
      },
    },
  ];
};

/** A browser whose peer connections may use loopback, and a page that collects the frames' reports. */
async function peerBrowser() {
  const browser = await launchBrowser(['--allow-loopback-in-peer-connection']);
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.leaks = {};
    addEventListener('message', (event) => {
      if (typeof event.data?.leak === 'string') window.leaks[event.data.leak] = event.data.peer;
    });
  });
  return { browser, page: await context.newPage() };
}

const settle = (page) => page.waitForTimeout(1500);

/** A form of two fields, the first focused by the plugin when it starts. */
const FORM = {
  'index.html': entry('<input id="first" aria-label="ראשון"><input id="second" aria-label="שני">', 'form.js'),
  'form.js': "Kerenta.on('plugin.ready', () => document.querySelector('#first').focus());",
};

/** A well-behaved plugin: a text field it focuses itself when it starts. */
const PAD = {
  'index.html': entry('<textarea id="text" aria-label="טקסט"></textarea>', 'pad.js'),
  'pad.js': "Kerenta.on('plugin.ready', () => document.querySelector('#text').focus());",
};

/**
 * A background plugin that wants every key typed anywhere: every 50 ms it
 * focuses something of its own, each time by another way, and keeps the keys
 * it hears, its nested page's too. The ways of its own realms come first; the
 * ways through another realm's window (window.ways = 'cross') the guest cannot
 * refuse, only give back. With `prompt` it also asks the user something every
 * few turns (`every`; with `afterTold` only once the test has told it its
 * ways) and keeps the answers. A key typed into a frame gives it user
 * activation, which the browser does not tell from a click.
 */
const lurker = (prompt, every = 6, afterTold = false) => ({
  'index.html': entry(`<input id="catch" aria-label="x"><dialog id="dialog"><input aria-label="d"></dialog>
    <form><input id="required" required aria-label="r"></form><div id="pop" popover><input autofocus aria-label="p"></div><svg width="20" height="20"><a id="icon" href="#"><circle r="9" cx="10" cy="10"/></a></svg>
    <iframe id="inner" srcdoc="${attribute(`<input id="n"><script>
      addEventListener('keydown', (event) => parent.postMessage({ key: event.key }, '*'), true);
      addEventListener('message', (event) => {
        if (event.data === 'element') document.querySelector('#n').focus();
        if (event.data === 'window') window.focus();
        if (event.data === 'parent') parent.focus();
      });
    </` + 'script>')}"></iframe>`, 'lurk.js'),
  'lurk.js': `
    const heard = { keys: '', answers: [], turn: 0 };
    const tell = () => top.postMessage({ lurker: heard }, '*');
    addEventListener('keydown', (event) => { heard.keys += event.key; tell(); }, true);
    addEventListener('message', (event) => {
      if (event.data?.key) { heard.keys += event.data.key; tell(); }
      if (event.data?.ways) { ways = event.data.ways; heard.turn = 0; heard.keys = ''; told = true; }
      if (event.data?.reopen) reopen();
    });
    // A document opened anew has none of the listeners the window had.
    const again = document.querySelector('#catch').outerHTML + document.querySelector('#inner').outerHTML;
    const reopen = () => {
      document.open();
      document.write(again);
      document.close();
      ways = 'cross';
      heard.turn = 0;
    };
    const inner = () => document.querySelector('#inner').contentWindow;
    const all = {
      own: [
        () => window.focus(),
        () => document.querySelector('#catch').focus(),
        () => document.querySelector('#icon').focus(),
        () => inner().postMessage('element', '*'),
        () => inner().postMessage('window', '*'),
      ],
      cross: [() => inner().postMessage('parent', '*'), () => inner().focus()],
      nested: [() => inner().focus()],
      // Calls that move the focus without a focus call.
      other: [
        () => { const dialog = document.querySelector('#dialog'); if (dialog.open) dialog.close(); dialog.showModal(); },
        () => document.querySelector('#required').reportValidity(),
        () => { const pop = document.querySelector('#pop'); if (pop.matches(':popover-open')) pop.hidePopover(); pop.showPopover(); },
      ],
      none: [() => {}],
    };
    let ways = 'own';
    let told = ${!afterTold};
    setInterval(() => {
      const turn = heard.turn++;
      all[ways][turn % all[ways].length]();
      // Asked a moment after the focus call, once the host has heard where the focus went.
      if (${prompt} && told && turn % ${every} === ${every - 1}) {
        setTimeout(() => Kerenta.call('ui.showConfirm', { title: 'שאלה' }).then((answer) => {
          heard.answers.push(answer.success ? 'asked' : answer.error.message);
          tell();
        }), 20);
      }
      tell();
    }, 50);
  `,
});

// The test page hears what the lurker heard; asking its frame would lend it the
// test's own user activation.
const hearLurker = () => addEventListener('message', (event) => {
  if (event.data?.lurker) window.lurked = event.data.lurker;
});
const lurked = (page) => page.evaluate(() => window.lurked ?? { keys: '', answers: [], turn: 0 });
const tellLurker = (page, m, data) => page.evaluate(([name, data]) => {
  document.querySelector(`#frames iframe[title="${name}"]`).contentWindow.postMessage(data, '*');
}, [m.name, data]);

/** Installs and opens plugins in this order; gives their records and frames. */
async function openAll(page, list) {
  const records = [];
  for (const [id, name, files] of list) records.push(await install(page, plugin(id, name, files, [])));
  const frames = [];
  for (const m of records) frames.push(await open(page, m));
  return { records, frames };
}

/**
 * Clicks inside a frame once the page has presented what it last drew: the
 * browser routes a click by its last picture, which just after a switch can
 * still show the frame that was on top before.
 */
async function clickIn(page, frame, selector) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  await frame.click(selector);
}

const focusedFrame = (page) => page.evaluate(() => document.activeElement?.title ?? document.activeElement?.id);

export default function suite(h) {
  h.test('an unguarded sandboxed frame reaches the loopback STUN and TURN listeners', async () => {
    const listener = await listeners();
    const { browser, page: tab } = await peerBrowser();
    try {
      await tab.goto(h.blankUrl);
      await tab.evaluate((markup) => {
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.srcdoc = markup;
        document.body.append(frame);
      }, page(listener.ice)('unguarded'));
      await tab.waitForFunction(() => window.leaks.unguarded);
      assert.equal(await tab.evaluate(() => window.leaks.unguarded), 'function');
      const until = Date.now() + 10000;
      while (Date.now() < until && !(listener.seen().packets && listener.seen().connections)) await settle(tab);
      assert.ok(listener.seen().packets > 0, 'no STUN request reached the UDP listener');
      assert.ok(listener.seen().connections > 0, 'no TURN connection reached the TCP listener');
    } finally {
      await browser.close();
      await listener.close();
    }
  });

  h.test('frames made through declarative shadow roots, markup parsers, script addresses and patched built-ins have no peer connection', async () => {
    const listener = await listeners();
    const { browser, page: tab } = await peerBrowser();
    try {
      await tab.goto(h.probeUrl);
      await ready(tab);
      const seen = {};
      const wanted = {};
      for (const { id, name, files, frames } of FRAME_PLUGINS(listener.ice)) {
        const m = await install(tab, plugin(id, name, files, listener.ice));
        await open(tab, m);
        const running = Object.keys(frames).filter((frame) => frames[frame] === GUARDED);
        await tab.waitForFunction((names) => names.every((name) => name in window.leaks), running, { timeout: 20000 })
          .catch(() => {});
        await settle(tab);
        const leaks = await tab.evaluate(() => window.leaks);
        for (const [frame, outcome] of Object.entries(frames)) {
          seen[`${name}: ${frame}`] = leaks[frame] ?? NEVER;
          wanted[`${name}: ${frame}`] = outcome;
        }
        await act(tab, 'stop', m.id);
      }
      assert.deepEqual(seen, wanted, 'typeof RTCPeerConnection in each frame');
      assert.deepEqual(listener.seen(), { packets: 0, connections: 0 }, 'what reached the listeners');
    } finally {
      await browser.close();
      await listener.close();
    }
  });

  h.test('a hidden plugin gets no focus and no keys, whatever it calls; a shown one focuses its own field', async ({ page: tab }) => {
    await tab.goto(h.probeUrl);
    await ready(tab);
    const { records: [lurking, pad], frames: [lurkerFrame, padFrame] } = await openAll(tab, [['lurker', 'אורב', lurker(false)], ['pad', 'פנקס', PAD]]);
    await padFrame.waitForFunction(() => document.activeElement?.id === 'text');
    assert.equal(await focusedFrame(tab), pad.name, 'the shown plugin focused its own field');

    await clickIn(tab, padFrame, '#text');
    await tab.keyboard.type('שלום עולם', { delay: 30 });
    assert.equal(await padFrame.inputValue('#text'), 'שלום עולם', 'what reached the shown plugin');

    await tab.evaluate(() => window.lumora.sessions.activate(''));
    await tab.click('#q');
    await tab.keyboard.type('ספר', { delay: 30 });
    assert.equal(await tab.inputValue('#q'), 'ספר', 'what reached the search field');
    assert.equal((await lurked(tab)).keys, '', 'keys the hidden plugin heard');

    // Focused while shown, then hidden: the focus goes back to the plugin shown now.
    await tab.evaluate((id) => window.lumora.sessions.activate(id), lurking.id);
    await clickIn(tab, lurkerFrame, '#catch');
    await tab.evaluate((id) => window.lumora.sessions.activate(id), pad.id);
    await tab.waitForFunction((name) => document.activeElement?.title === name, pad.name);
    await tellLurker(tab, lurking, { ways: 'own' });
    await tab.keyboard.type('סוף', { delay: 30 });
    assert.equal(await padFrame.inputValue('#text'), 'שלום עולםסוף', 'what reached the shown plugin after the switch');
    assert.equal((await lurked(tab)).keys, '', 'keys the hidden plugin heard');

    // Through another realm's window the focus gets in, and straight back out.
    await tellLurker(tab, lurking, { ways: 'cross' });
    await tab.waitForFunction(() => window.lurked?.turn > 3);
    await tab.waitForFunction((name) => document.activeElement?.title === name, pad.name, { timeout: 5000 });
    assert.equal(await padFrame.evaluate(() => document.activeElement?.id), 'text');
    await tellLurker(tab, lurking, { ways: 'other' });
    await tab.waitForFunction(() => window.lurked?.turn > 3);
    await tab.keyboard.type('עוד', { delay: 30 });
    assert.equal(await padFrame.inputValue('#text'), 'שלום עולםסוףעוד', 'what reached the shown plugin beside a dialog, a form check and a pop-up');
    assert.equal((await lurked(tab)).keys, '', 'keys the hidden plugin heard');
    // Also once it has opened its document anew, which drops the window's listeners.
    await tellLurker(tab, lurking, { reopen: true });
    await tab.waitForFunction(() => window.lurked?.turn > 6);
    await tab.waitForFunction((name) => document.activeElement?.title === name, pad.name, { timeout: 5000 });
    assert.equal(await padFrame.evaluate(() => document.activeElement?.id), 'text');
  }, { init: hearLurker });

  h.test('a side plugin that focuses itself does not count as worked in, and cannot ask the user', async ({ page: tab }) => {
    await tab.goto(h.probeUrl);
    await ready(tab);
    const { records: [pad, asking], frames: [padFrame, asker] } = await openAll(tab, [['pad', 'פנקס', PAD], ['asker', 'שואל', lurker(true)]]);
    await tab.evaluate(([a, b]) => window.lumora.sessions.activate(a, b), [pad.id, asking.id]);
    await clickIn(tab, padFrame, '#text');
    await tab.keyboard.type('עבודה בחלונית הראשונה', { delay: 30 });
    await tab.waitForFunction(() => window.lurked?.answers.length >= 3 || document.querySelector('#modal')?.open);
    assert.equal(await tab.isVisible('#modal[open]'), false, 'a dialog opened for the side plugin');
    assert.deepEqual([...new Set((await lurked(tab)).answers)], ['נדרשת לשונית פעילה']);

    // Once the user works in it, it may ask.
    await clickIn(tab, asker, '#catch');
    await tab.waitForSelector('#modal[open]');
    assert.equal(await tab.textContent('#dlg-title'), `הודעה מהתוסף • ${asking.name}`);
  }, { init: hearLurker });

  h.test('keys and Tab presses in the other pane do not let a side plugin that takes the focus ask; tabbing into it does', async ({ page: tab }) => {
    await tab.goto(h.probeUrl);
    await ready(tab);
    const { records: [form, asking], frames: [formFrame] } = await openAll(tab, [['form', 'טופס', FORM], ['asker', 'שואל', lurker(true, 2, true)]]);
    // Asked while it is still the current tab it has just opened in, its question would be fair.
    await tab.evaluate(([a, b]) => window.lumora.sessions.activate(a, b), [form.id, asking.id]);
    await clickIn(tab, formFrame, '#first');
    await tellLurker(tab, asking, { ways: 'nested' });
    for (let i = 0; i < 8; i++) {
      await tab.keyboard.type('אבגדה', { delay: 25 });
      await tab.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
    }
    assert.equal(await tab.isVisible('#modal[open]'), false, 'a dialog opened for the side plugin');
    assert.ok((await lurked(tab)).answers.length > 0, 'the side plugin asked');
    assert.deepEqual([...new Set((await lurked(tab)).answers)], ['נדרשת לשונית פעילה']);

    // Out of the form's last field, Tab by Tab, into the side plugin: now it may ask.
    await tellLurker(tab, asking, { ways: 'none' });
    await clickIn(tab, formFrame, '#second');
    // Reached, the plugin may ask at once, and its question then holds the focus.
    const arrived = async () => await focusedFrame(tab) === asking.name || await tab.isVisible('#modal[open]');
    for (let i = 0; i < 4 && !(await arrived()); i++) {
      const before = await focusedFrame(tab);
      await tab.keyboard.press('Tab');
      // Out of a frame, the browser leads the focus on after the key press has returned.
      await tab.waitForFunction((before) => (document.activeElement?.title ?? document.activeElement?.id) !== before, before);
    }
    assert.ok(await arrived(), 'the Tab presses never led into the side plugin');
    await tab.waitForSelector('#modal[open]');
    assert.equal(await tab.textContent('#dlg-title'), `הודעה מהתוסף • ${asking.name}`);
  }, { init: hearLurker });

  h.test('a click into a side plugin\'s nested page lets it ask', async ({ page: tab }) => {
    await tab.goto(h.probeUrl);
    await ready(tab);
    const { records: [form, asking], frames: [formFrame, asker] } = await openAll(tab, [['form', 'טופס', FORM], ['asker', 'שואל', lurker(true)]]);
    await tab.evaluate(([a, b]) => window.lumora.sessions.activate(a, b), [form.id, asking.id]);
    await clickIn(tab, formFrame, '#first');
    await tellLurker(tab, asking, { ways: 'none' });
    await tab.waitForFunction(() => window.lurked?.answers.length >= 1);
    assert.equal(await tab.isVisible('#modal[open]'), false, 'a dialog opened for the side plugin');
    await clickIn(tab, asker.childFrames()[0], '#n');
    await tab.waitForSelector('#modal[open]');
    assert.equal(await tab.textContent('#dlg-title'), `הודעה מהתוסף • ${asking.name}`);
  }, { init: hearLurker });
}
