// @ts-check
// What an opaque-origin document lacks, emulated through the package and the
// port: resource addresses, Web Storage, fetch and XMLHttpRequest of
// package files, HTTPS through the host, and the guest's reports.
import {
  NativeMap, NativeResponse, NativeString, defineProperty, listen, lower, mapDelete, mapGet, mapHas, mapSet, nativeFetch, stringify,
  uncurry,
} from './intrinsics.js';

const NOT_LOCAL = 'קובץ מקומי לא נמצא';
const SCRIPT_FAILED = 'טעינת סקריפט נכשלה';
const BLOCKED = 'הדפדפן חסם משאב • ';
const LOCAL_QUOTA = 5 * 1024 * 1024;
const NO_BODY = [204, 205, 304];

/**
 * @typedef {{ asset: (reference: string, base?: string) => string, addressOf: (url: string) => string }} Files
 */
/** @typedef {(method: string, payload?: unknown) => Promise<any>} Rpc */

/**
 * Replaces a property's setter, and the interface's setAttribute for that one
 * attribute name (any letter case), by `store`; everything else passes through.
 * @param {any} proto @param {string} name
 * @param {(element: any, value: unknown, set: (value: unknown) => void) => void} store
 */
function redirect(proto, name, store) {
  const property = Object.getOwnPropertyDescriptor(proto, name);
  if (!property?.configurable || !property.set) return;
  // Taken now: they run on after plugin code, which may have patched the originals.
  const set = uncurry(property.set);
  const setAttribute = uncurry(proto.setAttribute);
  defineProperty(proto, name, {
    ...property,
    set(/** @type {unknown} */ value) {
      store(this, value, (v) => set(this, v));
    },
  });
  defineProperty(proto, 'setAttribute', {
    configurable: true, writable: true,
    value(/** @type {string} */ attribute, /** @type {unknown} */ value) {
      if (lower(NativeString(attribute)) !== name) return setAttribute(this, attribute, value);
      store(this, value, (v) => set(this, v));
    },
  });
}

/** Package resources set at run time (a lazy script, a picture) get their file's URL. @param {Files} files */
export function lazyResources(files) {
  /** @type {[any, string][]} */
  const pairs = [
    [HTMLScriptElement.prototype, 'src'], [HTMLImageElement.prototype, 'src'], [HTMLLinkElement.prototype, 'href'],
    [HTMLMediaElement.prototype, 'src'], [HTMLSourceElement.prototype, 'src'],
  ];
  for (const [proto, name] of pairs) {
    redirect(proto, name, (element, value, set) => set(files.asset(String(value)) || value));
  }
  // Scripts find the files that lie beside them from their own address, which
  // a Blob URL cannot be a base for: a script's address reads as its package
  // address, and what is built from it is served by the setters above.
  const script = Object.getOwnPropertyDescriptor(HTMLScriptElement.prototype, 'src');
  if (!script?.configurable || !script.get) return;
  const get = uncurry(script.get);
  defineProperty(HTMLScriptElement.prototype, 'src', {
    ...script,
    get() {
      const url = get(this);
      return files.addressOf(url) || url;
    },
  });
}

/**
 * Web Storage over a map: members win on read, any other name reads and
 * writes a stored key. The persistent one reports its whole map after every
 * change call and refuses a change past the host's 5 MB limit.
 * @param {Map<string, string>} map @param {((pairs: [string, string][]) => void) | null} report
 */
export function storage(map, report) {
  // Length of each pair's JSON text, so the JSON text of all pairs is known
  // without writing it: 2 brackets, the pairs, the commas between them.
  const sizes = new NativeMap();
  let sum = 0;
  const pairSize = (/** @type {string} */ key, /** @type {string} */ value) => stringify([key, value]).length;
  for (const [key, value] of map) {
    const size = pairSize(key, value);
    mapSet(sizes, key, size);
    sum += size;
  }
  const total = (/** @type {number} */ pairs, /** @type {number} */ bytes) => 2 + bytes + Math.max(0, pairs - 1);
  const changed = () => report?.([...map]);

  const members = {
    get length() {
      return map.size;
    },
    /** @param {unknown} index */
    key(index) {
      const at = Number(index) >>> 0;
      let i = 0;
      for (const key of map.keys()) if (i++ === at) return key;
      return null;
    },
    /** @param {unknown} key */
    getItem(key) {
      const value = mapGet(map, String(key));
      return value === undefined ? null : value;
    },
    /** @param {unknown} key @param {unknown} value */
    setItem(key, value) {
      const name = String(key);
      const text = String(value);
      if (report) {
        const size = pairSize(name, text);
        const old = mapGet(sizes, name);
        const next = sum - (old ?? 0) + size;
        if (total(map.size + (old === undefined ? 1 : 0), next) > LOCAL_QUOTA) {
          throw new DOMException(`Setting the value of '${name}' exceeded the quota.`, 'QuotaExceededError');
        }
        mapSet(sizes, name, size);
        sum = next;
      }
      mapSet(map, name, text);
      changed();
    },
    /** @param {unknown} key */
    removeItem(key) {
      const name = String(key);
      sum -= mapGet(sizes, name) ?? 0;
      mapDelete(sizes, name);
      mapDelete(map, name);
      changed();
    },
    clear() {
      map.clear();
      sizes.clear();
      sum = 0;
      changed();
    },
  };
  const target = Object.create(Storage.prototype);
  const member = (/** @type {string | symbol} */ name) => typeof name === 'string' && Object.hasOwn(members, name);
  const stored = (/** @type {string | symbol} */ name) => typeof name === 'string' && mapHas(map, name);
  return new Proxy(target, {
    get(_, name) {
      if (member(name)) return /** @type {any} */ (members)[name];
      if (stored(name)) return mapGet(map, name);
      return typeof name === 'symbol' || name in Object.prototype ? Reflect.get(target, name) : undefined;
    },
    set(_, name, value) {
      if (typeof name === 'symbol') return Reflect.set(target, name, value);
      members.setItem(name, value);
      return true;
    },
    defineProperty(_, name, descriptor) {
      if (typeof name === 'symbol' || !('value' in descriptor)) return false;
      members.setItem(name, descriptor.value);
      return true;
    },
    deleteProperty(_, name) {
      if (typeof name === 'string') members.removeItem(name);
      return true;
    },
    has(_, name) {
      return member(name) || stored(name) || name in target;
    },
    ownKeys() {
      return [...map.keys()];
    },
    getOwnPropertyDescriptor(_, name) {
      if (!stored(name)) return undefined;
      return { value: mapGet(map, name), writable: true, enumerable: true, configurable: true };
    },
  });
}

/** @param {Map<string, string>} local @param {(message: unknown) => void} send */
export function emulateStorage(local, send) {
  const areas = {
    localStorage: storage(local, (pairs) => send({ kind: 'local', pairs })),
    sessionStorage: storage(new NativeMap(), null),
  };
  for (const [name, area] of Object.entries(areas)) {
    try {
      defineProperty(window, name, { configurable: true, enumerable: true, get: () => area });
    } catch {
      // The plugin goes without this area.
    }
  }
}

/** @param {unknown} input */
const targetOf = (input) =>
  typeof input === 'string' ? input : input instanceof Request ? input.url : input instanceof URL ? input.href : String(input);

/** @param {any} headers */
const plainHeaders = (headers) => Object.fromEntries(new Headers(headers ?? undefined));

/**
 * fetch of package files from the package, of blob: and data: as usual, and of
 * HTTPS addresses through the host; XMLHttpRequest of package files likewise.
 * @param {Files} files @param {Rpc} rpc
 */
export function shimFetch(files, rpc) {
  /** @param {RequestInfo | URL} input @param {RequestInit} [options] */
  window.fetch = async function fetch(input, options) {
    const target = targetOf(input);
    const url = files.asset(target);
    if (url) return nativeFetch(url, options);
    if (/^(blob|data):/i.test(target)) return nativeFetch(input, options);
    if (!/^https:\/\//i.test(target)) throw new TypeError(NOT_LOCAL);
    const request = input instanceof Request ? input : undefined;
    const envelope = await rpc('lumora.fetch', {
      url: target,
      headers: plainHeaders(options?.headers ?? request?.headers),
      method: options?.method ?? request?.method,
      body: options?.body,
    });
    if (!envelope.success) throw new TypeError(envelope.error?.message);
    const { status, headers, bytes } = envelope.data;
    return new NativeResponse(NO_BODY.includes(status) ? null : bytes, { status, headers });
  };
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = /** @type {any} */ (function (/** @type {any[]} */ ...args) {
    const url = files.asset(String(args[1]));
    if (url) args[1] = url;
    return open.apply(this, /** @type {any} */ (args));
  });
}

/**
 * Escape, errors and blocked resources.
 * @param {(message: unknown) => void} send @param {(value: unknown) => void} report
 */
export function guestListeners(send, report) {
  listen(window, 'keydown', (/** @type {KeyboardEvent} */ event) => {
    if (event.key === 'Escape') send({ kind: 'escape' });
  }, true);
  listen(window, 'error', (/** @type {Event} */ event) => {
    if (event instanceof ErrorEvent && event.message) report(event.message);
    else if (event.target instanceof HTMLScriptElement) report(SCRIPT_FAILED);
  }, true);
  listen(window, 'unhandledrejection', (/** @type {PromiseRejectionEvent} */ event) => {
    const reason = event.reason;
    report(reason?.message ?? reason);
  });
  // Each of the stacked policies fires its own event; the document sees them all once.
  listen(document, 'securitypolicyviolation', (/** @type {SecurityPolicyViolationEvent} */ event) => {
    report(BLOCKED + event.effectiveDirective);
  });
}
