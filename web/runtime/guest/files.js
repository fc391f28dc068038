// @ts-check
// The package as URLs and the page rewriting. Top-level files become Blob URLs;
// files of nested pages become data: URLs, since a nested document may have an
// opaque origin of its own and cannot use this document's Blob URLs. Each file
// is converted once per document.
import { filePath, fixCss, fixModule, moduleName, packageAddress, typeOf } from './rewrite.js';
import { mapGet, mapHas, mapSet } from './intrinsics.js';
import { b64 } from '../../foundation/helpers.js';

const NOT_IN_PACKAGE = 'קובץ לא זמין בחבילה • ';
const NO_SUBPAGE = 'דף משנה לא נמצא בחבילה • ';
const STYLESHEET = /(^|\s)stylesheet(\s|$)/i;
// A link that is a resource and nothing else: the browser fetches nothing for
// it, it only tells the page's scripts where their data lies.
const RESOURCE = /^\s*resource\s*$/i;

/** @typedef {(reference: string, base?: string) => string} Resolve */
/** @typedef {{ code: string, declared: string, own: (text: string) => string, wrap: (text: string) => string }} Guard */

/**
 * @param {Map<string, Uint8Array>} files @param {string} entry @param {string} policy
 * @param {(value: unknown) => void} report @param {Guard} guard
 */
export function packageFiles(files, entry, policy, report, guard) {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const has = (/** @type {string} */ path) => mapHas(files, path);
  const text = (/** @type {string} */ path) => decoder.decode(mapGet(files, path));

  /**
   * One URL per file. The empty text stands in while a file is converted, so a
   * file that refers to itself leaves that reference as written.
   * @param {(path: string) => string} make @returns {Resolve}
   */
  function cached(make) {
    /** @type {Map<string, string>} */
    const cache = new Map();
    return (reference, base = entry) => {
      const path = filePath(reference, base) || siblingPath(reference);
      if (!path || !has(path)) return '';
      const known = mapGet(cache, path);
      if (known !== undefined) return known;
      mapSet(cache, path, '');
      const url = make(path);
      mapSet(cache, path, url);
      return url;
    };
  }

  /** Blob URL → package address of its file. @type {Map<string, string>} */
  const addresses = new Map();

  /**
   * The package path named by the fragment of one of this document's Blob
   * URLs, as style sheets carry it (see `sheetAsset`), or empty text.
   * @param {string} reference
   */
  const siblingPath = (reference) => {
    const at = reference.indexOf('#');
    return at > 0 && mapHas(addresses, reference.slice(0, at)) ? filePath(reference.slice(at + 1), '') : '';
  };

  /** @type {Resolve} */
  const asset = cached((path) => {
    const type = typeOf(path);
    /** @type {BlobPart} */
    let content = mapGet(files, path);
    if (type === 'text/css') content = fixCss(text(path), path, sheetAsset);
    else if (type === 'text/javascript') content = fixModule(text(path), path, has);
    const url = URL.createObjectURL(new Blob([content], { type }));
    mapSet(addresses, url, packageAddress(path));
    return url;
  });

  /** The package address of a Blob URL this document made for a file, or empty text. @param {string} url */
  const addressOf = (url) => mapGet(addresses, url) ?? '';

  /**
   * In style sheets a file's URL carries its package address as fragment,
   * which loading a Blob ignores: a script that reads the URL back from the
   * computed style to find the files beside it (a library's images) builds
   * theirs from it, and `asset` serves those.
   * @type {Resolve}
   */
  const sheetAsset = (reference, base = entry) => {
    const url = asset(reference, base);
    return url && `${url}#${addressOf(url)}`;
  };

  /** @type {Resolve} */
  const childAsset = cached((path) => {
    const type = typeOf(path);
    const bytes = type === 'text/css' ? encoder.encode(fixCss(text(path), path, childAsset)) : mapGet(files, path);
    return `data:${type};base64,${b64(bytes)}`;
  });

  /** The written sub-page for a frame reference, or empty text. @param {unknown} src */
  function subpage(src) {
    const reference = String(src);
    const path = filePath(reference, entry);
    if (!path || path === entry || !has(path) || !/\.html?$/i.test(path)) {
      report(NO_SUBPAGE + reference.slice(0, 85));
      return '';
    }
    return guard.own(pageHTML(path, true));
  }

  /** @param {string} path @param {boolean} nested */
  function pageHTML(path, nested) {
    const doc = new DOMParser().parseFromString(text(path), 'text/html');
    const resolve = nested ? childAsset : asset;
    const sheet = nested ? childAsset : sheetAsset;
    // Template contents are parsed too: declarative shadow roots and whatever a script clones in.
    /** @type {ParentNode[]} */
    const roots = [doc];
    for (let i = 0; i < roots.length; i++) for (const template of roots[i].querySelectorAll('template')) roots.push(template.content);
    const all = (/** @type {string} */ selector) => roots.flatMap((root) => [...root.querySelectorAll(selector)]);
    for (const template of all('template[shadowrootmode]')) undeclare(template);
    for (const element of all('base, meta[http-equiv], object, embed')) element.remove();
    for (const link of all('link')) {
      const rel = link.getAttribute('rel') ?? '';
      if (!STYLESHEET.test(rel) && !RESOURCE.test(rel)) link.remove();
    }
    for (const frame of all('iframe')) framePage(frame, nested);
    for (const element of all('[src],link[href],[poster],image[href],use[href]')) references(element, path, resolve);
    for (const style of all('style')) style.textContent = fixCss(style.textContent ?? '', path, sheet);
    for (const element of all('[style]')) element.setAttribute('style', fixCss(element.getAttribute('style') ?? '', path, sheet));
    for (const element of all('script')) if (kind(element) === 'importmap') element.remove();
    if (nested) doc.head.prepend(script(doc, guard.code));
    else modules(doc, path);
    const meta = doc.createElement('meta');
    meta.setAttribute('http-equiv', 'Content-Security-Policy');
    meta.setAttribute('content', policy);
    doc.head.prepend(meta);
    return `<!doctype html>${doc.documentElement.outerHTML}`;
  }

  /** The guard makes the shadow root once the page is written, so it watches it. @param {Element} template */
  function undeclare(template) {
    template.setAttribute(guard.declared, template.getAttribute('shadowrootmode') ?? '');
    template.removeAttribute('shadowrootmode');
  }

  /** Frames of the entry page get their sub-page as srcdoc; nested pages have none. @param {Element} frame @param {boolean} nested */
  function framePage(frame, nested) {
    const src = frame.getAttribute('src');
    frame.removeAttribute('src');
    frame.removeAttribute('allow');
    if (nested) {
      frame.remove();
    } else if (src !== null) {
      frame.removeAttribute('srcdoc');
      const page = subpage(src);
      if (page) frame.setAttribute('srcdoc', page);
    } else {
      const own = frame.getAttribute('srcdoc');
      if (own !== null) frame.setAttribute('srcdoc', guard.wrap(own));
    }
  }

  /**
   * A resource's package address: scripts read it from the link and resolve
   * the files it names against it, which a Blob URL cannot be a base for; the
   * fetch and XMLHttpRequest shims serve such addresses from the package.
   * @type {Resolve}
   */
  const address = (reference, base = entry) => {
    const path = filePath(reference, base);
    return path && has(path) ? packageAddress(path) : '';
  };

  /** @param {Element} element @param {string} path @param {Resolve} resolve */
  function references(element, path, resolve) {
    const resource = element.localName === 'link' && RESOURCE.test(element.getAttribute('rel') ?? '');
    for (const name of ['src', 'href', 'poster']) {
      const value = element.getAttribute(name);
      if (value === null) continue;
      const url = resource ? address(value, path) : resolve(value, path);
      if (url) {
        element.setAttribute(name, url);
        element.removeAttribute('integrity');
        element.removeAttribute('crossorigin');
      } else if (value && !/^(data:|#)/i.test(value)) {
        element.removeAttribute(name);
        if (element.localName === 'script' || element.localName === 'link') report(NOT_IN_PACKAGE + value.slice(0, 75));
      }
    }
  }

  /**
   * Inline modules get import-map names, and a page with any module gets the
   * map, first in head: every script file of the package under its name.
   * @param {Document} doc @param {string} path
   */
  function modules(doc, path) {
    const list = [...doc.querySelectorAll('script')].filter((element) => kind(element) === 'module');
    if (!list.length) return;
    for (const element of list) {
      if (!element.hasAttribute('src')) element.textContent = fixModule(element.textContent ?? '', path, has);
    }
    /** @type {Record<string, string>} */
    const imports = {};
    for (const file of files.keys()) if (/\.m?js$/i.test(file)) imports[moduleName(file)] = asset(`/${file}`);
    doc.head.prepend(script(doc, JSON.stringify({ imports }).replace(/</g, '\\u003c'), 'importmap'));
  }

  return { asset, addressOf, subpage, pageHTML, has };
}

/** @param {Element} element */
const kind = (element) => (element.getAttribute('type') ?? '').trim().toLowerCase();

/** @param {Document} doc @param {string} code @param {string} [type] */
function script(doc, code, type) {
  const element = doc.createElement('script');
  if (type) element.setAttribute('type', type);
  element.textContent = code;
  return element;
}
