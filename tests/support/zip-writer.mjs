// A tiny ZIP writer for tests: builds small archives in memory, with any header
// field overridable so a test can craft exactly the damage it needs.
import { createInflateRaw, deflateRawSync } from 'node:zlib';
import { Duplex } from 'node:stream';
import { crc } from '../../web/packages/zip.js';

const enc = new TextEncoder();

/** @param {string | Uint8Array} value */
const bytesOf = (value) => (typeof value === 'string' ? enc.encode(value) : value);

/**
 * One entry. `name` and `data` may be text or bytes; `method` 0 (default) or 8.
 * Central fields: flags, crc, packed, size, external, offset, extra, comment, commentLength.
 * Local fields: localName, localMethod, localFlags, localExtra.
 * `body` replaces the stored (compressed) bytes.
 * @typedef {{ name: string | Uint8Array, data?: string | Uint8Array, method?: number,
 *   flags?: number, crc?: number, packed?: number, size?: number, external?: number,
 *   offset?: number, extra?: Uint8Array, comment?: Uint8Array, commentLength?: number, localName?: string | Uint8Array,
 *   localMethod?: number, localFlags?: number, localExtra?: Uint8Array, body?: Uint8Array }} Entry
 */

/**
 * End record fields: disk, cdDisk, onDisk, total, cdSize, cdOffset, comment;
 * `gap` bytes go between the central directory and the end record, `after`
 * bytes after the end record.
 * @typedef {{ disk?: number, cdDisk?: number, onDisk?: number, total?: number, cdSize?: number,
 *   cdOffset?: number, comment?: Uint8Array, gap?: Uint8Array, after?: Uint8Array }} End
 */

/** @param {Entry[]} files @param {End} [end] @returns {Uint8Array} */
export function zip(files, end = {}) {
  const parts = [];
  const central = [];
  let at = 0;
  for (const file of files) {
    const name = bytesOf(file.name);
    const data = bytesOf(file.data ?? '');
    const method = file.method ?? 0;
    const body = file.body ?? (method === 8 ? new Uint8Array(deflateRawSync(data)) : data);
    const localName = bytesOf(file.localName ?? name);
    const localExtra = file.localExtra ?? new Uint8Array();
    const sum = file.crc ?? crc(data);
    const packed = file.packed ?? body.length;
    const size = file.size ?? data.length;
    const local = header(30, [
      [0, 4, 0x04034b50], [4, 2, 20], [6, 2, file.localFlags ?? file.flags ?? 0],
      [8, 2, file.localMethod ?? method], [14, 4, sum], [18, 4, packed], [22, 4, size],
      [26, 2, localName.length], [28, 2, localExtra.length],
    ]);
    const offset = file.offset ?? at;
    parts.push(local, localName, localExtra, body);
    at += local.length + localName.length + localExtra.length + body.length;
    const extra = file.extra ?? new Uint8Array();
    const comment = file.comment ?? new Uint8Array();
    central.push(header(46, [
      [0, 4, 0x02014b50], [4, 2, 20], [6, 2, 20], [8, 2, file.flags ?? 0], [10, 2, method],
      [16, 4, sum], [20, 4, packed], [24, 4, size],
      [28, 2, name.length], [30, 2, extra.length], [32, 2, file.commentLength ?? comment.length],
      [38, 4, file.external ?? 0], [42, 4, offset],
    ]), name, extra, comment);
  }
  const cdOffset = at;
  const cdSize = central.reduce((n, part) => n + part.length, 0);
  const gap = end.gap ?? new Uint8Array();
  const comment = end.comment ?? new Uint8Array();
  const record = header(22, [
    [0, 4, 0x06054b50], [4, 2, end.disk ?? 0], [6, 2, end.cdDisk ?? 0],
    [8, 2, end.onDisk ?? end.total ?? files.length], [10, 2, end.total ?? files.length],
    [12, 4, end.cdSize ?? cdSize], [16, 4, end.cdOffset ?? cdOffset], [20, 2, comment.length],
  ]);
  return concat([...parts, ...central, gap, record, comment, end.after ?? new Uint8Array()]);
}

/** @param {number} length @param {[number, number, number][]} fields */
function header(length, fields) {
  const out = new Uint8Array(length);
  const view = new DataView(out.buffer);
  for (const [at, width, value] of fields) {
    if (width === 2) view.setUint16(at, value, true);
    else view.setUint32(at, value >>> 0, true);
  }
  return out;
}

/** @param {Uint8Array[]} parts */
export function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// Node 18 decompresses only 'deflate' and 'gzip'; give it 'deflate-raw' from
// zlib so the reader's tests run on either Node.
try {
  new DecompressionStream('deflate-raw');
} catch {
  const Native = globalThis.DecompressionStream;
  globalThis.DecompressionStream = class {
    /** @param {string} format */
    constructor(format) {
      if (format !== 'deflate-raw') return new Native(format);
      const { readable, writable } = Duplex.toWeb(createInflateRaw());
      this.readable = readable;
      this.writable = writable;
    }
  };
}
