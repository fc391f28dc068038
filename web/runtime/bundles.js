// @ts-check
// A plugin's package files as the database keeps them. Chromium refuses one
// IndexedDB value over about 127 MiB, so large files are kept as Blobs, which
// the database stores beside the value.
import { MB } from '../foundation/helpers.js';
import { read } from '../foundation/store.js';

// Files from this size on, and every file once the inline bytes would pass the
// inline budget, are kept as Blobs.
const BLOB_FROM = 256 * 1024;
const INLINE_BUDGET = 64 * MB;

/** Built-in tools' files by plugin id, filled by the tools at start-up; never stored. */
export const builtinBundles = /** @type {Map<string, Map<string, Uint8Array>>} */ (new Map());

/**
 * The stored form of a bundle. Views onto a larger buffer are copied, so the
 * database keeps only each file's own bytes.
 * @param {Map<string, Uint8Array>} files
 */
export function storeBundle(files) {
  /** @type {Map<string, Uint8Array | Blob>} */
  const stored = new Map();
  let inline = 0;
  for (const [path, bytes] of files) {
    if (bytes.length >= BLOB_FROM || inline + bytes.length > INLINE_BUDGET) {
      stored.set(path, new Blob([/** @type {BlobPart} */ (bytes)]));
    } else {
      inline += bytes.length;
      stored.set(path, bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice());
    }
  }
  return stored;
}

/** A plugin's files as bytes, whatever their stored form; empty when none are stored. @param {string} id */
export async function readBundle(id) {
  /** @type {Map<string, Uint8Array | Blob> | undefined} */
  const stored = await read('bundles', id);
  const entries = await Promise.all([...(stored ?? [])].map(async ([path, value]) =>
    /** @type {[string, Uint8Array]} */ ([path, value instanceof Blob ? new Uint8Array(await value.arrayBuffer()) : value])));
  return new Map(entries);
}
