// @ts-check
// Every document in a plugin frame is a realm of its own, and no policy covers
// peer connections: a frame the plugin fills with srcdoc would have a working
// RTCPeerConnection. The prelude switches the unwanted globals off in its
// document and puts itself first into every srcdoc that document's code sets,
// by property, by setAttribute or by markup, so the nested document switches
// them off before any of its own code runs.
//
// prelude is copied as source text into nested documents, so it must not use
// anything from outside its own body.

/**
 * Runs in a nested document when called without `host`; in the loader's own
 * document it only installs the guard and leaves the switch-off to the loader.
 * `also` is the source of further guards that every nested document runs
 * right after this one, and passes on to its own frames.
 * @param {boolean} [host] @param {string} [also]
 * @returns {{ code: string, tag: string, own: (text: string) => string, wrap: (text: string) => string, off: (target: any) => void }}
 */
export function prelude(host, also = '') {
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const call = Function.prototype.call;
  const frameProto = HTMLIFrameElement.prototype;
  const setAttribute = Element.prototype.setAttribute;
  const getAttribute = Element.prototype.getAttribute;
  const srcdoc = /** @type {PropertyDescriptor} */ (describe(frameProto, 'srcdoc'));
  const contentWindow = /** @type {PropertyDescriptor} */ (describe(frameProto, 'contentWindow'));
  const contentDocument = /** @type {PropertyDescriptor} */ (describe(frameProto, 'contentDocument'));
  const attachShadow = Element.prototype.attachShadow;
  const code = `(${call.call(Function.prototype.toString, prelude)})(false, ${JSON.stringify(also)});${also}`;
  const tag = `<script>${code}</` + 'script>';
  // Texts this document gave to frames. A frame whose srcdoc is one of them
  // already starts with the prelude; any other text is the plugin's.
  const produced = new Set();
  const own = (/** @type {string} */ text) => (produced.add(text), text);
  const wrap = (/** @type {string} */ text) => {
    const doctype = /^\s*<!doctype[^>]*>/i.exec(text);
    const at = doctype ? doctype[0].length : 0;
    return own(text.slice(0, at) + tag + text.slice(at));
  };
  const off = (/** @type {any} */ target) => {
    const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'showOpenFilePicker', 'showDirectoryPicker', 'showSaveFilePicker'];
    for (const name of names) {
      try {
        define(target, name, { value: undefined, writable: false, configurable: false });
      } catch {
        // Already switched off, or a window of another origin.
      }
    }
    try {
      define(target, 'open', { value: () => null, writable: false, configurable: false });
    } catch {
      // As above.
    }
  };
  const text = (/** @type {unknown} */ value) => (produced.has(value) ? /** @type {string} */ (value) : wrap(String(value)));
  /** @param {Element} frame */
  const check = (frame) => {
    if (frame.localName !== 'iframe') return;
    off(call.call(/** @type {Function} */ (contentWindow.get), frame));
    const value = call.call(getAttribute, frame, 'srcdoc');
    if (value !== null && !produced.has(value)) call.call(setAttribute, frame, 'srcdoc', wrap(value));
  };
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') check(/** @type {Element} */ (record.target));
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        check(node);
        for (const frame of node.querySelectorAll('iframe')) check(frame);
      }
    }
  });
  const watch = (/** @type {Node} */ root) => observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['srcdoc'] });
  define(frameProto, 'srcdoc', {
    ...srcdoc,
    set(/** @type {unknown} */ value) {
      call.call(/** @type {Function} */ (srcdoc.set), this, text(value));
    },
  });
  define(frameProto, 'setAttribute', {
    configurable: true, writable: true,
    value(/** @type {string} */ name, /** @type {unknown} */ value) {
      const srcdocName = String(name).toLowerCase() === 'srcdoc';
      return call.call(setAttribute, this, name, srcdocName ? text(value) : value);
    },
  });
  // A frame's first document is a fresh realm too, reachable before any srcdoc loads.
  define(frameProto, 'contentWindow', {
    ...contentWindow,
    get() {
      const target = call.call(/** @type {Function} */ (contentWindow.get), this);
      if (target) off(target);
      return target;
    },
  });
  define(frameProto, 'contentDocument', {
    ...contentDocument,
    get() {
      const target = call.call(/** @type {Function} */ (contentDocument.get), this);
      if (target?.defaultView) off(target.defaultView);
      return target;
    },
  });
  define(Element.prototype, 'attachShadow', {
    configurable: true, writable: true,
    value(/** @type {ShadowRootInit} */ options) {
      const root = call.call(attachShadow, this, options);
      watch(root);
      return root;
    },
  });
  watch(document);
  if (!host) off(window);
  return { code, tag, own, wrap, off };
}
