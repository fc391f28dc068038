// @ts-check
// Small helpers the whole page shares. Nothing here touches the document when
// the module loads, so Node can import it.
import { icons } from './icons.js';

export { icons };

/** 1,048,576 bytes: every size limit of the page is a multiple of it. */
export const MB = 1024 * 1024;

export const enc = new TextEncoder();
/** Replacement mode; a leading byte-order mark is dropped. */
export const dec = new TextDecoder('utf-8');

/** @param {unknown} value */
export const json = (value) => JSON.stringify(value);

/** @param {string} selector */
export const $ = (selector) => document.querySelector(selector);
/** @param {string} selector */
export const $$ = (selector) => [...document.querySelectorAll(selector)];

/** @type {Record<string, string>} */
const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** @param {unknown} value */
export const esc = (value) => (value == null ? '' : String(value)).replace(/[&<>"']/g, (c) => entities[c]);

/** @param {string} name @param {number} [size] */
export function icon(name, size = 20) {
  const d = Object.hasOwn(icons, name) ? icons[name] : icons.puzzle;
  const width = name === 'menu' ? 3.5 : 1.75;
  return `<svg width="${size}" height="${size}" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"><path d="${d}"/></svg>`;
}

/** @param {unknown} condition @param {string} message @returns {asserts condition} */
export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// A multiple of 3, so only the last slice can end in '=' fill; small enough for
// the argument limit of String.fromCharCode.apply on very large arrays.
const SLICE = 24576;

/** @param {Uint8Array} bytes */
export function b64(bytes) {
  // The browser's own converter gives the same text about ten times faster.
  const native = /** @type {any} */ (bytes).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const parts = [];
  for (let at = 0; at < bytes.length; at += SLICE) {
    parts.push(btoa(String.fromCharCode.apply(null, /** @type {any} */ (bytes.subarray(at, at + SLICE)))));
  }
  return parts.join('');
}

const UN64_LIMIT = 150 * MB;
const BAD_BASE64 = 'תוכן מקודד לא תקין';

/** @param {unknown} text @returns {Uint8Array} */
export function un64(text) {
  check(typeof text === 'string' && text.length <= UN64_LIMIT, BAD_BASE64);
  const native = /** @type {any} */ (Uint8Array).fromBase64;
  let binary;
  try {
    if (typeof native === 'function') return native(text);
    binary = atob(text);
  } catch {
    // The decoders' own messages are English; the user sees this one.
    throw new Error(BAD_BASE64);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Control characters, bidirectional embeddings/overrides and isolates.
const UNSAFE = /[\u0000-\u001f\u202a-\u202e\u2066-\u2069]/g;

/** @param {unknown} value @param {number} [max] */
export const plain = (value, max = 200) =>
  typeof value === 'string' ? value.replace(UNSAFE, ' ').trim().slice(0, max) : '';

export const now = () => Date.now();

export const idOf = () => crypto.randomUUID();

/** @param {number} n */
export const sizeText = (n) => (n >= MB ? `${(n / MB).toFixed(1)} MB` : `${Math.ceil(n / 1024)} KB`);
