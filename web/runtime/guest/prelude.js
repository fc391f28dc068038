// @ts-check
// Every document in a plugin frame is a realm of its own, and no policy covers
// peer connections: a document that starts without this prelude has a working
// RTCPeerConnection. The prelude switches the unwanted globals off in its
// document and makes sure that every document that can come to exist inside
// it starts with the prelude too, before any of its own code runs.
//
// How a browsing context can come to exist inside a plugin document, and what
// covers each way:
// - an iframe with srcdoc, the text set by property, setAttribute(NS), an Attr
//   node or its value: the sink policy (policy.js) sends every such text
//   through the default Trusted Types policy below, which puts the prelude first;
// - an iframe with srcdoc from markup (the entry page, innerHTML, outerHTML,
//   insertAdjacentHTML, DOMParser or XSLT nodes adopted, template contents
//   cloned, nodes moved in from another document): the change watcher, on
//   the document and on every shadow root, puts the prelude first before the
//   frame's navigation commits;
// - declarative shadow roots (<template shadowrootmode> in the entry page, a
//   sub-page, a srcdoc text, setHTMLUnsafe of an element or a shadow root,
//   Document.parseHTMLUnsafe, document.write): the parser never gets to make
//   one. The loader renames the attribute in the pages it writes and these
//   calls rename it in the markup they pass on; the templates are then made
//   into shadow roots through the watched attachShadow, their frames checked
//   first. A root the watcher never saw would hide its frames from it, so
//   every root is made through the watched attachShadow and none is clonable
//   (the browser makes a copy's root itself), and XSLT, whose output may
//   declare roots under an attribute name it computes, is switched off;
// - an iframe or frame whose address is javascript:, or any navigation to
//   one: the default policy refuses the script (the page's own policy allows
//   inline scripts, and with them such addresses);
// - an iframe or frame with any other address, object, embed, a fenced frame:
//   frame-src and object-src 'none' (and the frame's sandbox for fenced frames);
// - window.open (also as document.open with three arguments) and pop-ups:
//   switched off below, and the frame has no allow-popups; Document
//   Picture-in-Picture is not offered in frames;
// - setHTML and Document.parseHTML drop frames and declarative roots
//   themselves; innerHTML, outerHTML, insertAdjacentHTML, ranges, DOMParser,
//   execCommand and XMLHttpRequest documents make no declarative roots;
// - workers: worker-src 'none';
// - a frame's first, empty document: the browser gives it an origin of its
//   own (a plugin reading its window is refused), and it runs nothing.
// The prelude takes every built-in it calls later before plugin code runs, so
// a plugin that patches prototypes cannot steer it; what it hands to built-ins
// later has no prototype, and it keeps no arrays it fills after that.
//
// prelude is copied as source text into nested documents, so it must not use
// anything from outside its own body.

/**
 * @typedef {{ code: string, tag: string, declared: string, own: (text: string) => string,
 *   wrap: (text: string) => string, off: (target: any) => void, write: (text: string) => void,
 *   focusOnly: (allowed: () => boolean) => void, focused: string, reopened: (install: () => void) => void,
 *   rooted: (each: (root: ShadowRoot) => void) => void,
 *   markup: (see: (text: string, written: boolean) => string | null) => void,
 *   startTag: (text: string, i: number, named: (from: number, to: number) => void) => boolean }} Guard
 */

/**
 * Runs in a nested document when called without `host`; in the loader's own
 * document it only installs the guard and leaves the switch-off to the loader.
 * `also` is the source of a function of the guard: the further guards that
 * every nested document runs right after this one, and passes on to its own
 * frames.
 * @param {boolean} host @param {string} also
 * @returns {Guard}
 */
export function prelude(host, also) {
  const bind = Function.prototype.bind;
  const callOf = Function.prototype.call;
  /** @type {(fn: Function) => (self: any, ...args: any[]) => any} */
  const uncurry = (fn) => bind.call(callOf, fn);
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  /** @param {object} proto @param {string} name */
  const getter = (proto, name) => uncurry(/** @type {Function} */ (/** @type {PropertyDescriptor} */ (describe(proto, name)).get));
  const frameProto = HTMLIFrameElement.prototype;
  const elementProto = Element.prototype;
  const setAttribute = uncurry(elementProto.setAttribute);
  const getAttribute = uncurry(elementProto.getAttribute);
  const hasAttribute = uncurry(elementProto.hasAttribute);
  const removeElement = uncurry(elementProto.remove);
  const nativeAttach = uncurry(elementProto.attachShadow);
  const localName = getter(elementProto, 'localName');
  const nodeType = getter(Node.prototype, 'nodeType');
  const parentNode = getter(Node.prototype, 'parentNode');
  const defaultView = getter(Document.prototype, 'defaultView');
  const selectElements = uncurry(elementProto.querySelectorAll);
  const selectDocument = uncurry(Document.prototype.querySelectorAll);
  const selectFragment = uncurry(DocumentFragment.prototype.querySelectorAll);
  const listLength = getter(NodeList.prototype, 'length');
  const listItem = uncurry(NodeList.prototype.item);
  const recordType = getter(MutationRecord.prototype, 'type');
  const recordTarget = getter(MutationRecord.prototype, 'target');
  const recordAdded = getter(MutationRecord.prototype, 'addedNodes');
  const observe = uncurry(MutationObserver.prototype.observe);
  const templateContent = getter(HTMLTemplateElement.prototype, 'content');
  const appendTo = uncurry(DocumentFragment.prototype.append);
  const listen = uncurry(EventTarget.prototype.addEventListener);
  const setHas = uncurry(Set.prototype.has);
  const setAdd = uncurry(Set.prototype.add);
  const exec = uncurry(RegExp.prototype.exec);
  const slice = uncurry(String.prototype.slice);
  const lower = uncurry(String.prototype.toLowerCase);
  const indexOf = uncurry(String.prototype.indexOf);
  const toText = String;
  const Refusal = TypeError;
  const contentWindow = /** @type {PropertyDescriptor} */ (describe(frameProto, 'contentWindow'));
  const contentDocument = /** @type {PropertyDescriptor} */ (describe(frameProto, 'contentDocument'));
  const windowOf = uncurry(/** @type {Function} */ (contentWindow.get));
  const documentOf = uncurry(/** @type {Function} */ (contentDocument.get));
  const writeDocument = uncurry(Document.prototype.write);
  const openDocument = uncurry(Document.prototype.open);
  const writeLine = uncurry(Document.prototype.writeln);
  const setUnsafe = elementProto.setHTMLUnsafe && uncurry(elementProto.setHTMLUnsafe);
  const setRootUnsafe = ShadowRoot.prototype.setHTMLUnsafe && uncurry(ShadowRoot.prototype.setHTMLUnsafe);
  const parseUnsafe = /** @type {any} */ (Document).parseHTMLUnsafe && uncurry(/** @type {any} */ (Document).parseHTMLUnsafe);
  const Observer = MutationObserver;
  // XSLT output is parsed with declarative shadow roots, whose attribute the
  // stylesheet can compute: roots no watcher would see.
  const OFF = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'showOpenFilePicker', 'showDirectoryPicker', 'showSaveFilePicker', 'XSLTProcessor'];
  const DOCTYPE = /^\s*<!doctype[^>]*>/i;
  const DECLARING = /shadowrootmode/gi;
  // Where a template start tag begins, and the end of a part that may begin one.
  const TEMPLATE = /<template(?=[\t\n\f\r />]|$)/gi;
  const STARTING = /<(?:t(?:e(?:m(?:p(?:l(?:a(?:t(?:e)?)?)?)?)?)?)?)?$/i;
  // Stands in for shadowrootmode, so that the parser makes no shadow root of its own.
  const declared = 'lumora-declared-shadow';
  const code = `(${also})((${callOf.call(Function.prototype.toString, prelude)})(false, ${JSON.stringify(also)}))`;
  const tag = `<script>${code}</` + 'script>';

  // Texts this document gave to frames. A frame whose srcdoc is one of them
  // already starts with the prelude; any other text is the plugin's.
  const produced = new Set();
  const own = (/** @type {string} */ text) => (setAdd(produced, text), text);

  /** Markup with every shadowrootmode renamed: every declarative root needs the word. @param {string} text */
  const undeclare = (text) => {
    let out = '';
    let from = 0;
    DECLARING.lastIndex = 0;
    for (let match = exec(DECLARING, text); match; match = exec(DECLARING, text)) {
      out += slice(text, from, match.index) + declared;
      from = match.index + match[0].length;
    }
    return out + slice(text, from);
  };
  const isSpace = (/** @type {string} */ c) => c === ' ' || c === '\n' || c === '\t' || c === '\f' || c === '\r';
  const ends = (/** @type {string} */ c) => isSpace(c) || c === '/' || c === '>';
  /**
   * Reads the attributes of a start tag from `i` as the parser's tokenizer
   * does, telling `named` where each name lies; false when the text ends
   * inside the tag.
   * @param {string} text @param {number} i @param {(from: number, to: number) => void} named
   */
  const startTag = (text, i, named) => {
    const n = text.length;
    for (;;) {
      while (i < n && (isSpace(text[i]) || text[i] === '/')) i++;
      if (i >= n) return false;
      if (text[i] === '>') return true;
      // A name's first character may be any, "=" too.
      const name = i++;
      while (i < n && !ends(text[i]) && text[i] !== '=') i++;
      named(name, i);
      while (i < n && isSpace(text[i])) i++;
      if (i >= n) return false;
      if (text[i] !== '=') continue;
      i++;
      while (i < n && isSpace(text[i])) i++;
      if (i >= n) return false;
      const quote = text[i];
      if (quote === '"' || quote === "'") {
        const end = indexOf(text, quote, i + 1);
        if (end < 0) return false;
        i = end + 1;
      } else {
        while (i < n && !isSpace(text[i]) && text[i] !== '>') i++;
      }
    }
  };
  const nothing = () => {};
  /**
   * Whether a written part ends inside a template start tag, or in what may
   * begin one: the next part would go on with the tag, and could finish the
   * declaring name there, which neither part holds whole. Every tag the
   * parser can be inside at the end starts in the part itself, as no part
   * that ends in one is written.
   * @param {string} text
   */
  const endsInTemplate = (text) => {
    if (exec(STARTING, text)) return true;
    TEMPLATE.lastIndex = 0;
    for (let match = exec(TEMPLATE, text); match; match = exec(TEMPLATE, text)) {
      if (!startTag(text, match.index + match[0].length, nothing)) return true;
    }
    return false;
  };
  // What the further guards make of every markup text script hands the
  // browser, and of every frame's text; null refuses it.
  /** @type {(text: string, written: boolean) => string | null} */
  let seen = (text) => text;
  const markup = (/** @type {typeof seen} */ see) => { seen = see; };
  const wrap = (/** @type {string} */ text) => {
    const doctype = exec(DOCTYPE, text);
    const at = doctype ? doctype[0].length : 0;
    return own(slice(text, 0, at) + tag + undeclare(toText(seen(slice(text, at), false))));
  };
  const srcdocText = (/** @type {unknown} */ value) => (setHas(produced, value) ? /** @type {string} */ (value) : wrap(toText(value)));

  // Every object the guard hands to a built-in once plugin code may have run
  // has no prototype: a descriptor or an options dictionary would otherwise
  // read whatever the plugin put on Object.prototype (a get, a throwing
  // option), and the call would fail or do something else.
  const fixed = (/** @type {unknown} */ value) => /** @type {PropertyDescriptor} */ ({ __proto__: null, value, writable: false, configurable: false });
  const off = (/** @type {any} */ target) => {
    for (let i = 0; i < OFF.length; i++) {
      try {
        define(target, OFF[i], fixed(undefined));
      } catch {
        // Already switched off, or a window of another origin.
      }
    }
    try {
      define(target, 'open', fixed(() => null));
    } catch {
      // As above.
    }
  };

  /**
   * Calls `each` on every element under root that matches. The list is read
   * in place: an array the guard filled would go through the plugin's
   * Array.prototype setters.
   * @param {Node} root @param {string} selector @param {(element: Element) => void} each
   */
  const all = (root, selector, each) => {
    const type = nodeType(root);
    const select = type === 1 ? selectElements : type === 9 ? selectDocument : type === 11 ? selectFragment : null;
    if (!select) return;
    const list = select(root, selector);
    for (let i = 0; i < listLength(list); i++) each(listItem(list, i));
  };
  /** @param {Element} frame */
  const check = (frame) => {
    if (localName(frame) !== 'iframe') return;
    off(windowOf(frame));
    const value = getAttribute(frame, 'srcdoc');
    if (value !== null && !setHas(produced, value)) setAttribute(frame, 'srcdoc', wrap(value));
  };
  const checkAll = (/** @type {Node} */ root) => all(root, 'iframe', check);
  const observer = new Observer((records) => {
    for (let i = 0; i < records.length; i++) {
      const record = records[i];
      if (recordType(record) === 'attributes') check(recordTarget(record));
      const added = recordAdded(record);
      for (let j = 0; j < listLength(added); j++) {
        const node = listItem(added, j);
        if (nodeType(node) !== 1) continue;
        check(node);
        checkAll(node);
      }
    }
  });
  const watch = (/** @type {Node} */ root) => observe(observer, root, {
    __proto__: null, subtree: true, childList: true, attributes: true, attributeFilter: ['srcdoc'],
  });
  // What the further guards do with every shadow root made here.
  /** @type {((root: ShadowRoot) => void)[]} */
  const onRoot = [];
  const rooted = (/** @type {(root: ShadowRoot) => void} */ each) => { onRoot[onRoot.length] = each; };
  /**
   * Every shadow root is made here, so every one is watched. None is
   * clonable: a copy's root is made by the browser, out of the watcher's
   * sight, and copies come from many calls (cloneNode, importNode, ranges, editing).
   * @param {Element} element @param {unknown} options
   */
  const attach = (element, options) => {
    const given = /** @type {any} */ (options);
    const root = nativeAttach(element, {
      __proto__: null,
      mode: given?.mode,
      delegatesFocus: given?.delegatesFocus,
      slotAssignment: given?.slotAssignment,
      serializable: given?.serializable,
      customElementRegistry: given?.customElementRegistry,
      referenceTarget: given?.referenceTarget,
      clonable: false,
    });
    watch(root);
    for (let i = 0; i < onRoot.length; i++) onRoot[i](root);
    return root;
  };

  /** Renamed declarative templates become shadow roots through attach, frames checked first. @param {Node} root */
  const upgrade = (root) => all(root, `template[${declared}]`, (template) => {
    const element = parentNode(template);
    const mode = lower(toText(getAttribute(template, declared)));
    if (!element || nodeType(element) !== 1 || (mode !== 'open' && mode !== 'closed')) return;
    let shadow;
    try {
      shadow = attach(element, {
        __proto__: null,
        mode,
        delegatesFocus: hasAttribute(template, 'shadowrootdelegatesfocus'),
        serializable: hasAttribute(template, 'shadowrootserializable'),
      });
    } catch {
      return;  // an element that cannot have one keeps the template, as the parser would
    }
    const content = templateContent(template);
    checkAll(content);
    appendTo(shadow, content);
    removeElement(template);
    upgrade(shadow);
  });

  /** @param {any} proto @param {string} name @param {Function} value */
  const replace = (proto, name, value) => define(proto, name, /** @type {PropertyDescriptor} */ ({ __proto__: null, configurable: true, writable: true, value }));
  replace(elementProto, 'attachShadow', /** @this {Element} @param {ShadowRootInit} options */ function (options) {
    return attach(this, options);
  });
  // What to install again once a document is opened anew (by open, or by a
  // write after the page has loaded), which drops the window's listeners.
  /** @type {(() => void)[]} */
  const reinstall = [];
  const reopened = (/** @type {() => void} */ install) => { reinstall[reinstall.length] = install; };
  const afterOpen = () => {
    for (let i = 0; i < reinstall.length; i++) reinstall[i]();
  };
  replace(Document.prototype, 'open', /** @this {Document} @param {unknown[]} args */ function (...args) {
    // Three arguments make it window.open, which is off; the older two are ignored.
    if (args.length > 2) return null;
    const opened = openDocument(this);
    afterOpen();
    return opened;
  });
  /** @param {(self: any, text: string) => void} write */
  const written = (write) => /** @this {Document} @param {unknown[]} texts */ function (...texts) {
    let text = '';
    for (let i = 0; i < texts.length; i++) text += toText(texts[i]);
    if (endsInTemplate(text)) throw new Refusal('A written part may not end inside a template tag');
    write(this, undeclare(text));
    afterOpen();
    upgrade(this);
  };
  replace(Document.prototype, 'write', written(writeDocument));
  replace(Document.prototype, 'writeln', written(writeLine));
  /** @param {(self: any, text: string, options?: unknown) => void} set */
  const setting = (set) => /** @this {Node} @param {unknown} text @param {unknown} options */ function (text, options) {
    set(this, undeclare(toText(text)), options);
    upgrade(this);
  };
  if (setUnsafe) replace(elementProto, 'setHTMLUnsafe', setting(setUnsafe));
  if (setRootUnsafe) replace(ShadowRoot.prototype, 'setHTMLUnsafe', setting(setRootUnsafe));
  if (parseUnsafe) {
    replace(Document, 'parseHTMLUnsafe', function (/** @type {unknown} */ text, /** @type {unknown} */ options) {
      const parsed = parseUnsafe(Document, undeclare(toText(text)), options);
      upgrade(parsed);
      return parsed;
    });
  }
  // A frame's first document is a fresh realm too, reachable before any srcdoc loads.
  define(frameProto, 'contentWindow', {
    ...contentWindow,
    get() {
      const target = windowOf(this);
      if (target) off(target);
      return target;
    },
  });
  define(frameProto, 'contentDocument', {
    ...contentDocument,
    get() {
      const target = documentOf(this);
      const view = target && defaultView(target);
      if (view) off(view);
      return target;
    },
  });
  sinks(srcdocText);
  watch(document);
  // A page waits for its scripts, so its templates may be parsed only after write returns.
  const whenParsed = () => listen(document, 'DOMContentLoaded', () => upgrade(document), { __proto__: null, once: true });
  // What a nested document posts up when focus enters it, and passes on from its own frames.
  const focused = 'lumora.focused';
  if (!host) {
    off(window);
    whenParsed();
    nestedFocus();
  }
  /** The loader's own page, after opening its document: its templates are renamed already. @param {string} text */
  const write = (text) => {
    whenParsed();
    writeDocument(document, text);
    upgrade(document);
  };
  return { code, tag, declared, own, wrap, off, write, focusOnly, focused, reopened, rooted, markup, startTag };

  /**
   * The focus calls of this document's realm do nothing unless `allowed`,
   * nor do the calls that move the focus by the way: a modal dialog opens
   * without it (as a plain open one), a pop-up does not open, and a form
   * check shows no field.
   * @param {() => boolean} allowed
   */
  function focusOnly(allowed) {
    const owners = [HTMLElement, SVGElement, /** @type {any} */ (globalThis).MathMLElement];
    for (let i = 0; i < owners.length; i++) {
      const proto = owners[i]?.prototype;
      const focus = proto && describe(proto, 'focus')?.value;
      if (!focus) continue;
      const call = uncurry(focus);
      replace(proto, 'focus', /** @this {HTMLElement} @param {FocusOptions} [options] */ function focus(options) {
        if (allowed()) call(this, options);
      });
    }
    const focusWindow = uncurry(window.focus);
    define(window, 'focus', {
      writable: true, configurable: false, enumerable: true,
      value: function focus() {
        if (allowed()) focusWindow(window);
      },
    });
    const openModal = uncurry(HTMLDialogElement.prototype.showModal);
    replace(HTMLDialogElement.prototype, 'showModal', /** @this {HTMLDialogElement} */ function showModal() {
      if (allowed()) openModal(this);
      else setAttribute(this, 'open', '');
    });
    const newState = getter(ToggleEvent.prototype, 'newState');
    const refuse = uncurry(Event.prototype.preventDefault);
    const invalid = (/** @type {Event} */ event) => {
      if (!allowed()) refuse(event);
    };
    const opening = (/** @type {Event} */ event) => {
      if (!allowed() && newState(event) === 'open') refuse(event);
    };
    const install = () => {
      listen(window, 'invalid', invalid, true);
      listen(window, 'beforetoggle', opening, true);
    };
    install();
    reopened(install);
  }

  /**
   * Only the page above knows whether the plugin is shown, so a nested page
   * takes the focus only when the user gives it (or has it already), and tells
   * the page above whenever focus enters it by any way, so that a hidden
   * plugin's host can take it back.
   */
  function nestedFocus() {
    const activation = navigator.userActivation;
    const active = activation ? getter(UserActivation.prototype, 'isActive') : () => false;
    const hasFocus = uncurry(Document.prototype.hasFocus);
    focusOnly(() => hasFocus(document) || active(activation));
    const up = parent;
    const target = getter(Event.prototype, 'target');
    const source = getter(MessageEvent.prototype, 'source');
    const data = getter(MessageEvent.prototype, 'data');
    const tell = () => up.postMessage({ [focused]: true }, '*');
    const entered = (/** @type {Event} */ event) => {
      if (event.isTrusted && target(event) === window) tell();
    };
    const passed = (/** @type {MessageEvent} */ event) => {
      if (source(event) !== up && data(event)?.[focused] === true) tell();
    };
    const install = () => {
      listen(window, 'focus', entered, true);
      listen(window, 'message', passed);
    };
    install();
    reopened(install);
  }

  /**
   * The default Trusted Types policy sees every srcdoc text set by script, in
   * any way, and every javascript: address before it runs. Policies a plugin
   * or its library makes are stand-ins that hand back plain text, which then
   * passes the default policy like any other text.
   * @param {(value: unknown) => string} frameText
   */
  function sinks(frameText) {
    const factory = /** @type {any} */ (globalThis).trustedTypes;
    if (!factory) return;
    const SRCDOC = 'HTMLIFrameElement srcdoc';
    const ADDRESS = 'Location href';
    // Both document.write and writeln: their texts are parts of one markup.
    const WRITE = 'Document write';
    factory.createPolicy('default', {
      createHTML: (/** @type {string} */ text, /** @type {unknown} */ _, /** @type {string} */ sink) => (
        sink === SRCDOC ? frameText(text) : seen(text, slice(toText(sink), 0, WRITE.length) === WRITE)),
      createScript: (/** @type {string} */ text, /** @type {unknown} */ _, /** @type {string} */ sink) => (sink === ADDRESS ? null : text),
      createScriptURL: (/** @type {string} */ text) => text,
    });
    const kinds = ['createHTML', 'createScript', 'createScriptURL'];
    replace(Object.getPrototypeOf(factory), 'createPolicy', function (/** @type {unknown} */ name, /** @type {any} */ rules) {
      /** @type {Record<string, unknown>} */
      const policy = { name: toText(name) };
      for (let i = 0; i < kinds.length; i++) {
        const kind = kinds[i];
        policy[kind] = (/** @type {unknown[]} */ ...args) => {
          if (typeof rules?.[kind] !== 'function') throw new TypeError(`Policy ${toText(name)} has no ${kind}`);
          const value = rules[kind](...args);
          return value == null ? '' : toText(value);
        };
      }
      return policy;
    });
  }
}
