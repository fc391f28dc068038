// @ts-check
// How the loader maps the references of a plugin's pages, style sheets and
// modules onto package files. Pure: the loader passes in what to resolve to.

// Relative references get a root they cannot climb out of; the .invalid
// domain never resolves, so nothing can reach it by accident.
const ORIGIN = 'https://package.invalid';
const SCHEME = /^(?:[a-z][a-z0-9_+.-]*:|\/\/|#)/i;

/** A package path as an address on the placeholder origin. @param {string} path */
export const packageAddress = (path) => `${ORIGIN}/${path.split('/').map(encodeURIComponent).join('/')}`;

/**
 * The package path a reference names, or empty text for none: references with
 * a scheme, protocol-relative ones and bare fragments name no package file,
 * except addresses on the placeholder origin, which a page's script built from
 * a package address the loader gave it.
 * @param {unknown} src @param {string} base package path of the referring file
 */
export function filePath(src, base) {
  if (typeof src !== 'string' || !src) return '';
  if (SCHEME.test(src.trim()) && !src.trim().toLowerCase().startsWith(`${ORIGIN}/`)) return '';
  try {
    const url = new URL(src, packageAddress(base));
    return url.origin === ORIGIN ? decodeURIComponent(url.pathname.slice(1)) : '';
  } catch {
    return '';
  }
}

/** Content types by the lower-cased text after the last dot. */
export const types = {
  css: 'text/css', mjs: 'text/javascript', js: 'text/javascript', json: 'application/json',
  webp: 'image/webp', png: 'image/png', jpeg: 'image/jpeg', jpg: 'image/jpeg', gif: 'image/gif',
  svg: 'image/svg+xml', xml: 'text/xml', txt: 'text/plain', woff: 'font/woff', woff2: 'font/woff2',
  ttf: 'font/ttf', otf: 'font/otf', wasm: 'application/wasm', ogg: 'audio/ogg', mp3: 'audio/mpeg',
  wav: 'audio/wav', mp4: 'video/mp4', html: 'text/html',
};

/** @param {string} path */
export function typeOf(path) {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return Object.hasOwn(types, ext) ? types[/** @type {keyof types} */ (ext)] : 'application/octet-stream';
}

/** @typedef {(reference: string, base: string) => string} Resolver a reference → its URL, or empty text */

const IMPORT = /@import\s+(['"])([^'"]+)\1/gi;
const URL_REF = /url\(\s*(['"]?)([^'")]+)\1\s*\)/gi;

/**
 * A style sheet with its package references replaced by their URLs; anything
 * else stays exactly as written.
 * @param {string} text @param {string} base @param {Resolver} resolve
 */
export function fixCss(text, base, resolve) {
  return text
    .replace(IMPORT, (_, quote, target) => `@import url("${target}")`)
    .replace(URL_REF, (match, quote, target) => {
      const url = resolve(target, base);
      return url ? `url("${url}")` : match;
    });
}

const SPECIFIER = /(\b(?:from|import)\s*(?:\(\s*)?['"])(\.{1,2}\/[^'"]+|\/[^'"]+)(['"])/g;

/** The import map's name of a package file. @param {string} path */
export const moduleName = (path) => `lumora:${encodeURIComponent(path)}`;

/**
 * A module with its relative specifiers that name package files replaced by
 * import-map names, since a module at a blob: address has no folder to be
 * relative to.
 * @param {string} text @param {string} base @param {(path: string) => boolean} has
 */
export function fixModule(text, base, has) {
  return text.replace(SPECIFIER, (match, head, specifier, tail) => {
    const path = filePath(specifier, base);
    return path && has(path) ? `${head}${moduleName(path)}${tail}` : match;
  });
}
