// @ts-check
// A plugin document never leaves itself. Every way plugin code or a click
// could navigate its frame, or a frame inside it, is caught here before the
// browser starts the navigation: at that start the browser already opens a
// connection to the named host, well before the host's frame-src refuses the
// load, so a refusal that late still leaks the host name (DNS, TLS).
//
// The ways a navigation can start in a plugin document, and what holds each:
//   links: a, area and SVG a (href, xlink:href), also inside what an SVG use
//     of the same document shows, in the document and in shadow roots (open
//     or closed, by attachShadow or declared in markup: the frame guard makes
//     every one and hands it here), by click (any modifier),
//     middle click (auxclick) and Enter (which the browser turns into a
//     click), a click made by script that cannot be cancelled (made into
//     one that can) or that is not composed, and a
//     fragment link that the click's own listeners make another — the link
//     rule below;
//   document.open(url, name, features), the window-open form — refused by
//     the frame guard;
//   navigation.navigate() — refused unless it only moves to a fragment;
//   meta refresh, added at run time — removed, and the pending refresh
//     cancelled by stop() before its timer runs;
//   forms — form-action 'none' refuses them in the document itself, before
//     any connection;
//   window.open — switched off by the loader;
//   frames' and frame elements' src, in every document — the property,
//     setAttribute(NS) and Attr nodes give the package sub-page instead, or
//     no page; markup set at run time (every text the frame guard's policy
//     sees, frames' srcdoc texts too) has every src of a frame tag renamed
//     before it is parsed (frameAddresses, frameMarkup); a document
//     XMLHttpRequest parsed has its frames' src renamed as it is read;
//   location (href, assign, replace) and document.location, also of a frame
//     the plugin made — the browser's own, unforgeable; nothing in the page can
//     intercept them (see the README's security notes).
// A document.open() or a document.write() on a closed document erases the
// document's and window's listeners; the frame guard has the link listeners
// put back after each.
//
// Self-contained: nested documents run it from its source text, so it uses
// nothing from outside its own body, and takes what it calls before plugin
// code runs.

/** @typedef {import('./prelude.js').Guard} Guard */

/**
 * What every nested document runs with its frame guard: it keeps to itself as
 * the entry page does, and its followed links go up to the entry page.
 */
export const NESTED_NAVIGATION = `${navigationGuard}`;

/**
 * What only the entry page has.
 * @typedef {{ openUrl: (url: string) => void, subpage: (src: unknown) => string }} Entry
 */

/**
 * @param {Guard} guard the document's frame guard, which makes its shadow
 *   roots and tells when the document is opened anew
 * @param {Entry} [entry] what a followed https link does, and the package
 *   sub-page for a frame's address; a nested document without it hands a
 *   link's address to its parent and gives a frame no page
 */
export function navigationGuard(guard, entry) {
  const call = Function.prototype.call;
  /** A method as a function of its receiver. @type {(fn: Function) => (...args: any[]) => any} */
  const bind = (fn) => call.bind(fn);
  const get = (/** @type {object} */ proto, /** @type {string} */ name) => bind(/** @type {Function} */ (/** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(proto, name)).get));
  const define = Object.defineProperty;
  const listen = bind(EventTarget.prototype.addEventListener);
  const composedPath = bind(Event.prototype.composedPath);
  const preventDefault = bind(Event.prototype.preventDefault);
  const stopImmediately = bind(Event.prototype.stopImmediatePropagation);
  const defaultPrevented = get(Event.prototype, 'defaultPrevented');
  const cancelable = get(Event.prototype, 'cancelable');
  const bubbles = get(Event.prototype, 'bubbles');
  const composed = get(Event.prototype, 'composed');
  const eventType = get(Event.prototype, 'type');
  const currentTarget = get(Event.prototype, 'currentTarget');
  const NativeWeakSet = WeakSet;
  const weakAdd = bind(WeakSet.prototype.add);
  const weakHas = bind(WeakSet.prototype.has);
  const weakDelete = bind(WeakSet.prototype.delete);
  const button = get(MouseEvent.prototype, 'button');
  const messageData = get(MessageEvent.prototype, 'data');
  const messageSource = get(MessageEvent.prototype, 'source');
  const nodeType = get(Node.prototype, 'nodeType');
  const baseURI = get(Node.prototype, 'baseURI');
  const localName = get(Element.prototype, 'localName');
  const namespaceURI = get(Element.prototype, 'namespaceURI');
  const getAttribute = bind(Element.prototype.getAttribute);
  const getAttributeNS = bind(Element.prototype.getAttributeNS);
  const querySelectorAll = bind(Element.prototype.querySelectorAll);
  const listLength = get(NodeList.prototype, 'length');
  const getRootNode = bind(Node.prototype.getRootNode);
  const documentById = bind(Document.prototype.getElementById);
  const fragmentById = bind(DocumentFragment.prototype.getElementById);
  const getElementsByTagName = bind(Document.prototype.getElementsByTagName);
  const collectionLength = get(HTMLCollection.prototype, 'length');
  const remove = bind(Element.prototype.remove);
  const rootMode = get(ShadowRoot.prototype, 'mode');
  const observe = bind(MutationObserver.prototype.observe);
  const documentURL = get(Document.prototype, 'URL');
  const urlHref = get(URL.prototype, 'href');
  const urlProtocol = get(URL.prototype, 'protocol');
  const urlHash = get(URL.prototype, 'hash');
  const indexOf = bind(String.prototype.indexOf);
  const slice = bind(String.prototype.slice);
  const trim = bind(String.prototype.trim);
  const lower = bind(String.prototype.toLowerCase);
  const decode = decodeURIComponent;
  const rejected = Promise.reject.bind(Promise);
  const promiseCatch = bind(Promise.prototype.catch);
  const NativeURL = URL;
  const NativeException = DOMException;
  const win = window;
  const doc = document;
  const parentWindow = parent;
  const stop = bind(win.stop);
  const post = bind(win.postMessage);
  const HTML = 'http://www.w3.org/1999/xhtml';
  const SVG = 'http://www.w3.org/2000/svg';
  const XLINK = 'http://www.w3.org/1999/xlink';
  const LINK = 'lumora.link';

  /** @type {(url: string) => void} */
  const follow = entry?.openUrl ?? ((url) => post(parentWindow, { type: LINK, url }, '*'));

  /** @param {unknown} node @param {number} type */
  const isNode = (node, type) => {
    try {
      return nodeType(node) === type;
    } catch {
      return false;
    }
  };
  const isElement = (/** @type {unknown} */ node) => isNode(node, 1);

  /** @param {string} href */
  const bare = (href) => {
    const at = indexOf(href, '#');
    return at < 0 ? href : slice(href, 0, at);
  };
  /** @param {Element} element */
  const svgHref = (element) => getAttribute(element, 'href') ?? getAttributeNS(element, XLINK, 'href');
  /** @param {Element} element */
  const isUse = (element) => namespaceURI(element) === SVG && localName(element) === 'use';

  /**
   * The element of its own document or shadow root that an SVG use shows, or
   * null. A click on a link inside what a use shows follows that link, while
   * the click's path ends at the use.
   * @param {Element} use
   */
  const shownBy = (use) => {
    const reference = trim(svgHref(use) ?? '');
    let id = '';
    if (reference[0] === '#') {
      id = slice(reference, 1);
    } else {
      try {
        const url = new NativeURL(reference, baseURI(doc));
        if (bare(urlHref(url)) !== bare(documentURL(doc))) return null;
        id = slice(urlHash(url), 1);
      } catch {
        return null;
      }
    }
    const root = getRootNode(use);
    const byId = nodeType(root) === 9 ? documentById : fragmentById;
    try {
      return byId(root, id) ?? byId(root, decode(id));
    } catch {
      return null;  // an id that does not decode
    }
  };

  /**
   * Whether an element is a link: the browser follows it with the address it
   * has once the click is done, also when it had none before.
   * @param {Element} element
   */
  const isLink = (element) => {
    const name = localName(element);
    const space = namespaceURI(element);
    return (space === HTML && (name === 'a' || name === 'area')) || (space === SVG && name === 'a');
  };

  /**
   * The written href of a link element, or of the first link a use shows;
   * null for any other node.
   * @param {unknown} node @param {number} [depth]
   */
  const hrefOf = (node, depth = 0) => {
    if (!isElement(node)) return null;
    const element = /** @type {Element} */ (node);
    if (isLink(element)) return namespaceURI(element) === SVG ? svgHref(element) : getAttribute(element, 'href');
    // Uses may show uses; a use that shows itself, directly or not, shows nothing.
    const shown = isUse(element) && depth < 8 ? shownBy(element) : null;
    if (shown === null) return null;
    const own = hrefOf(shown, depth + 1);
    if (own !== null) return own;
    const inside = querySelectorAll(shown, 'a, area, use');
    for (let i = 0; i < listLength(inside); i++) {
      const href = hrefOf(inside[i], depth + 1);
      if (href !== null) return href;
    }
    return null;
  };

  /** Cancels a click on a link and hands an https address to the host. @param {Event} event @param {string} href */
  const refuse = (event, href) => {
    preventDefault(event);
    let url;
    try {
      url = new NativeURL(href, baseURI(doc));
    } catch {
      return;
    }
    if (urlProtocol(url) === 'https:') follow(urlHref(url));
  };

  // Clicks on fragment links still in dispatch: their listeners may yet make
  // the link another.
  const pending = new NativeWeakSet();

  /**
   * The link rule: a link to a fragment of the document works as usual; any
   * other link does nothing in the frame, and one to an https address goes to
   * the host, which asks the user. The browser follows a link with the
   * address it has once the click's listeners are done, so a fragment link is
   * looked at again at the end of the dispatch.
   * @param {Event} event
   */
  const onLink = (event) => {
    if (defaultPrevented(event) || (eventType(event) === 'auxclick' && button(event) !== 1)) return;
    const path = composedPath(event);
    let link = null;
    for (let i = 0; i < path.length && link === null; i++) {
      const node = path[i];
      if (isElement(node) && (isLink(node) || (isUse(node) && hrefOf(node) !== null))) link = node;
    }
    if (link === null) return;
    const href = hrefOf(link);
    if (href !== null && href[0] !== '#') return refuse(event, href);
    // A fragment link, or a link without an address yet.
    if (!bubbles(event)) return preventDefault(event);
    weakAdd(pending, event);
    /** @param {Event} last */
    const end = (last) => {
      if (last !== event) return;  // a click whose end was stopped before it came here
      weakDelete(pending, event);
      // Listeners added during this dispatch would come after this one.
      stopImmediately(event);
      const now = hrefOf(link);
      if (!defaultPrevented(event) && now !== null && now[0] !== '#') refuse(event, now);
    };
    listen(composed(event) ? win : currentTarget(event), eventType(event), end, { __proto__: null, once: true });
  };
  /** A click stopped before its end: a fragment link it was on is not followed. @param {Event} event */
  const stopped = (event) => {
    if (weakHas(pending, event)) preventDefault(event);
  };
  /** A shadow root sees clicks the window does not: all in a closed root, and those not composed. @param {ShadowRoot} root */
  const onRootLink = (root) => (/** @type {Event} */ event) => {
    if (rootMode(root) === 'closed' || !composed(event)) onLink(event);
  };
  /** A nested document's followed links, taken from this document's own frames only. @param {Event} event */
  const onChildLink = (event) => {
    const data = messageData(event);
    let child = false;
    try {
      child = messageSource(event)?.parent === win;
    } catch {
      // Not a window.
    }
    if (child && data?.type === LINK && typeof data.url === 'string') follow(data.url);
  };
  // The browser keeps one of each, however often they are added.
  const watch = () => {
    listen(win, 'click', onLink, true);
    listen(win, 'auxclick', onLink, true);
    listen(win, 'message', onChildLink);
  };

  // Every root, by attachShadow or declared in markup, is made by the frame guard.
  guard.rooted((root) => {
    const onLinkHere = onRootLink(root);
    listen(root, 'click', onLinkHere, true);
    listen(root, 'auxclick', onLinkHere, true);
  });

  // A click made by script that cannot be cancelled would be followed
  // whatever the link rule says: it is dispatched as one that can be, with
  // all else the same. Trusted clicks can always be cancelled.
  const dispatch = bind(EventTarget.prototype.dispatchEvent);
  const NativeMouseEvent = MouseEvent;
  const NativePointerEvent = PointerEvent;
  const MOUSE = ['bubbles', 'composed', 'view', 'detail', 'screenX', 'screenY', 'clientX', 'clientY', 'ctrlKey', 'shiftKey', 'altKey', 'metaKey', 'button', 'buttons', 'relatedTarget'];
  const POINTER = ['pointerId', 'width', 'height', 'pressure', 'tangentialPressure', 'tiltX', 'tiltY', 'twist', 'altitudeAngle', 'azimuthAngle', 'pointerType', 'isPrimary'];
  /** @type {Record<string, (event: Event) => unknown>} */
  const reader = Object.create(null);
  for (const name of [...MOUSE, ...POINTER]) {
    for (const proto of [PointerEvent.prototype, MouseEvent.prototype, UIEvent.prototype, Event.prototype]) {
      const described = Object.getOwnPropertyDescriptor(proto, name);
      if (described?.get) {
        reader[name] = bind(described.get);
        break;
      }
    }
  }
  /** @param {Event} event @param {string} name */
  const has = (event, name) => {
    try {
      reader[name](event);
      return true;
    } catch {
      return false;
    }
  };
  /** @param {Event} event @param {string[][]} lists */
  const initOf = (event, lists) => {
    /** @type {Record<string, unknown>} */
    const init = { __proto__: null, cancelable: true };
    for (let i = 0; i < lists.length; i++) {
      for (let j = 0; j < lists[i].length; j++) if (reader[lists[i][j]]) init[lists[i][j]] = reader[lists[i][j]](event);
    }
    return init;
  };
  define(EventTarget.prototype, 'dispatchEvent', {
    configurable: true, writable: true,
    value(/** @type {Event} */ event) {
      const type = eventType(event);
      if ((type !== 'click' && type !== 'auxclick') || cancelable(event) || !has(event, 'button')) return dispatch(this, event);
      const copy = has(event, 'pointerId')
        ? new NativePointerEvent(type, initOf(event, [MOUSE, POINTER]))
        : new NativeMouseEvent(type, initOf(event, [MOUSE]));
      dispatch(this, copy);
      return true;  // what the browser answers for an event that cannot be cancelled
    },
  });

  // A click whose propagation is stopped never comes to its end.
  for (const name of ['stopPropagation', 'stopImmediatePropagation']) {
    const native = bind(/** @type {any} */ (Event.prototype)[name]);
    define(Event.prototype, name, {
      configurable: true, writable: true,
      value() {
        native(this);
        stopped(this);
      },
    });
  }
  const cancelBubble = /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(Event.prototype, 'cancelBubble'));
  const setCancelBubble = bind(/** @type {Function} */ (cancelBubble.set));
  define(Event.prototype, 'cancelBubble', {
    ...cancelBubble,
    set(/** @type {unknown} */ value) {
      setCancelBubble(this, value);
      if (value) stopped(this);
    },
  });

  // Opening the document anew erases the listeners of the document and of its window.
  guard.reopened(watch);

  const Navigation = /** @type {any} */ (globalThis).Navigation;
  if (typeof Navigation === 'function') {
    const navigate = bind(Navigation.prototype.navigate);
    const refused = () => {
      const failed = rejected(new NativeException('', 'SecurityError'));
      promiseCatch(failed, () => {});
      return failed;
    };
    define(Navigation.prototype, 'navigate', {
      configurable: true, writable: true,
      value(/** @type {unknown} */ target, /** @type {unknown} */ options) {
        let href = '';
        try {
          href = urlHref(new NativeURL(`${target}`, baseURI(doc)));
        } catch {
          // The browser's own error for an address it cannot parse.
          return navigate(this, target, options);
        }
        const fragmentOnly = indexOf(href, '#') >= 0 && bare(href) === bare(documentURL(doc));
        return fragmentOnly ? navigate(this, target, options) : { committed: refused(), finished: refused() };
      },
    });
  }

  // Only a meta in the document tree refreshes, and documents hold few: each
  // change looks at all of them rather than at every node that came in.
  const metaElements = getElementsByTagName(doc, 'meta');
  const metas = new MutationObserver(() => {
    for (let i = collectionLength(metaElements) - 1; i >= 0; i--) {
      const meta = metaElements[i];
      if (lower(trim(getAttribute(meta, 'http-equiv') ?? '')) !== 'refresh') continue;
      remove(meta);
      stop(win);
    }
  });
  observe(metas, doc, { subtree: true, childList: true, attributes: true, attributeFilter: ['http-equiv', 'content'] });
  watch();
  frameAddresses(entry?.subpage);
  guard.markup(frameMarkup());

  /**
   * Markup at run time: a frame starts its load as it is inserted, before
   * anything here could take its address, so every src of a frame start tag
   * is renamed before the browser parses the text. Each place that could
   * start a frame tag is read from there as the parser reads a tag; one that
   * lies in a comment or text only loses the name there (letters for
   * letters, so the markup keeps its shape). A written part that ends inside
   * such a tag is refused, as the next part would finish it unseen; so is
   * markup that declares XML entities, whose text can become tags.
   * @returns {(text: string, written: boolean) => string | null}
   */
  function frameMarkup() {
    const exec = bind(RegExp.prototype.exec);
    const keys = Object.keys;
    const FRAME = /<(?:[^\t\n\f\r />:]+:)?i?frame(?=[\t\n\f\r />]|$)/gi;
    const UNFINISHED = /<(?:[^\t\n\f\r />:]+:)?(?:i(?:f(?:r(?:a(?:m(?:e)?)?)?)?)?|f(?:r(?:a(?:m(?:e)?)?)?)?)?$/i;
    const ENTITY = /<!ENTITY/i;
    const RENAMED = 'lumorasrc';
    const startTag = guard.startTag;
    return (text, written) => {
      if (exec(ENTITY, text)) return null;
      const marks = /** @type {Record<number, boolean>} */ (/** @type {unknown} */ ({ __proto__: null }));
      let open = false;
      FRAME.lastIndex = 0;
      const named = (/** @type {number} */ from, /** @type {number} */ to) => {
        if (to - from === 3 && lower(slice(text, from, to)) === 'src') marks[from] = true;
      };
      for (let match = exec(FRAME, text); match; match = exec(FRAME, text)) {
        if (!startTag(text, match.index + match[0].length, named)) open = true;
      }
      if (written && (open || exec(UNFINISHED, text))) return null;
      const at = keys(marks);
      let out = '';
      let from = 0;
      for (let i = 0; i < at.length; i++) {
        const name = +at[i];
        out += slice(text, from, name) + RENAMED;
        from = name + 3;
      }
      return out + slice(text, from);
    };
  }

  /**
   * A frame's address never reaches the browser by any call: the frame gets
   * the package sub-page it names as srcdoc instead, or no page at all.
   * @param {(src: unknown) => string} [subpage]
   */
  function frameAddresses(subpage) {
    const accessor = (/** @type {object} */ proto, /** @type {string} */ name) => /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(proto, name));
    const attrName = get(Attr.prototype, 'localName');
    const attrSpace = get(Attr.prototype, 'namespaceURI');
    const ownerElement = get(Attr.prototype, 'ownerElement');
    const attrValue = accessor(Attr.prototype, 'value');
    const readValue = bind(/** @type {Function} */ (attrValue.get));
    const writeValue = bind(/** @type {Function} */ (attrValue.set));
    const writeSrcdoc = bind(/** @type {Function} */ (accessor(HTMLIFrameElement.prototype, 'srcdoc').set));
    const NativeString = String;

    /** @param {unknown} node */
    const isFrame = (node) => {
      if (!isElement(node)) return false;
      const name = localName(node);
      return namespaceURI(node) === HTML && (name === 'iframe' || name === 'frame');
    };
    /** @param {Attr} attr */
    const isSrc = (attr) => attrSpace(attr) === null && attrName(attr) === 'src';
    /** What a frame gets for an address. @param {Element} frame @param {unknown} value */
    const place = (frame, value) => {
      if (subpage && localName(frame) === 'iframe') writeSrcdoc(frame, subpage(value));
    };
    /** @param {any} proto @param {string} name @param {Function} value */
    const replace = (proto, name, value) => define(proto, name, /** @type {PropertyDescriptor} */ ({ __proto__: null, configurable: true, writable: true, value }));
    /** @param {any} proto @param {string} name @param {(write: (self: any, value: unknown) => void) => (this: any, value: unknown) => void} setter */
    const replaceSetter = (proto, name, setter) => {
      const property = accessor(proto, name);
      const set = setter(bind(/** @type {Function} */ (property.set)));
    define(proto, name, /** @type {PropertyDescriptor} */ ({ __proto__: null, get: property.get, set, enumerable: property.enumerable, configurable: true }));
    };

    for (const proto of [HTMLIFrameElement.prototype, HTMLFrameElement.prototype]) {
      replaceSetter(proto, 'src', () => /** @this {Element} */ function (value) { place(this, value); });
    }
    // Names are read once: a name object could answer another text the second time.
    const setAttribute = bind(Element.prototype.setAttribute);
    replace(Element.prototype, 'setAttribute', /** @this {Element} */ function (/** @type {unknown} */ name, /** @type {unknown} */ value) {
      const text = NativeString(name);
      if (isFrame(this) && lower(text) === 'src') return place(this, value);
      return setAttribute(this, text, value);
    });
    const setAttributeNS = bind(Element.prototype.setAttributeNS);
    replace(Element.prototype, 'setAttributeNS', /** @this {Element} */ function (/** @type {unknown} */ space, /** @type {unknown} */ name, /** @type {unknown} */ value) {
      const within = space == null ? null : NativeString(space);
      const text = NativeString(name);
      if (isFrame(this) && (within === null || within === '') && text === 'src') return place(this, value);
      return setAttributeNS(this, within, text, value);
    });
    // An Attr of a frame: its value by any setter.
    /** @param {(self: any, value: unknown) => void} write */
    const attrSetter = (write) => /** @this {Node} */ function (/** @type {unknown} */ value) {
      const owner = isNode(this, 2) ? ownerElement(this) : null;
      if (owner && isFrame(owner) && isSrc(/** @type {Attr} */ (this))) return place(owner, value);
      write(this, value);
    };
    replaceSetter(Attr.prototype, 'value', attrSetter);
    replaceSetter(Node.prototype, 'nodeValue', attrSetter);
    replaceSetter(Node.prototype, 'textContent', attrSetter);
    // An Attr put on an element: it goes on empty, and only an element that is
    // no frame gets its value back.
    /** @param {Function} method */
    const attaching = (method) => {
      const native = bind(method);
      return /** @this {unknown} */ function (/** @type {unknown} */ attr) {
        if (!isNode(attr, 2) || !isSrc(/** @type {Attr} */ (attr))) return native(this, attr);
        const value = readValue(attr);
        writeValue(attr, '');
        let old;
        try {
          old = native(this, attr);
        } catch (error) {
          writeValue(attr, value);
          throw error;
        }
        const owner = ownerElement(attr);
        if (owner && isFrame(owner)) place(owner, value);
        else writeValue(attr, value);
        return old;
      };
    };
    replace(Element.prototype, 'setAttributeNode', attaching(Element.prototype.setAttributeNode));
    replace(Element.prototype, 'setAttributeNodeNS', attaching(Element.prototype.setAttributeNodeNS));
    replace(NamedNodeMap.prototype, 'setNamedItem', attaching(NamedNodeMap.prototype.setNamedItem));
    replace(NamedNodeMap.prototype, 'setNamedItemNS', attaching(NamedNodeMap.prototype.setNamedItemNS));

    // A document XMLHttpRequest parsed is markup no policy sees: its frames
    // lose their addresses before the plugin can move one into a page.
    const framesIn = bind(Document.prototype.getElementsByTagNameNS);
    const removeAttribute = bind(Element.prototype.removeAttribute);
    /** @param {Document} parsed @param {string} name */
    const disarm = (parsed, name) => {
      const found = framesIn(parsed, HTML, name);
      for (let i = collectionLength(found) - 1; i >= 0; i--) {
        const value = getAttribute(found[i], 'src');
        if (value === null) continue;
        removeAttribute(found[i], 'src');
        setAttribute(found[i], 'lumorasrc', value);
      }
    };
    /** @param {string} name */
    const disarmedGetter = (name) => {
      const property = accessor(XMLHttpRequest.prototype, name);
      const read = bind(/** @type {Function} */ (property.get));
      define(XMLHttpRequest.prototype, name, /** @type {PropertyDescriptor} */ ({
        __proto__: null, enumerable: property.enumerable, configurable: true,
        get: /** @this {XMLHttpRequest} */ function () {
          const value = read(this);
          if (isNode(value, 9)) {
            disarm(value, 'iframe');
            disarm(value, 'frame');
          }
          return value;
        },
      }));
    };
    disarmedGetter('response');
    disarmedGetter('responseXML');
  }
}
