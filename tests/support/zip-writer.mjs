// A tiny ZIP writer for tests: builds small archives in memory, with any header
// field overridable so a test can craft exactly the damage it needs.
import { createInflateRaw, deflateRawSync } from 'node:zlib';
import { Duplex } from 'node:stream';
import { crc, safePath } from '../../web/packages/zip.js';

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

/** A seeded generator of numbers in [0, 1) (mulberry32), so a failing mutant can be made again. */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Values that make header fields interesting: zero, all ones, near a limit.
const FIELD_VALUES = [0, 1, 0xff, 0xffff, 0xffffffff, 0x7fffffff, 12000, 12001, 100 * 1024 * 1024, 0xa1ff0000];
const PATH_BYTES = [0x2f, 0x5c, 0x2e, 0x3a, 0x00, 0x41, 0xc3, 0xff];

/**
 * Gives `count` damaged copies of the given archives: overwritten bytes,
 * header fields set to edge values, path characters, cuts and repeated slices.
 * @param {Uint8Array[]} archives @param {number} count @param {number} seed
 */
export function* mutants(archives, count, seed) {
  const random = seeded(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const at = (bytes) => Math.floor(random() * bytes.length);
  const steps = [
    (b) => { b[at(b)] = Math.floor(random() * 256); return b; },
    (b) => { b[at(b)] = pick(PATH_BYTES); return b; },
    (b) => {
      const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
      const i = Math.max(0, at(b) - 4);
      if (random() < 0.5) view.setUint16(i, pick(FIELD_VALUES) & 0xffff, true);
      else view.setUint32(i, pick(FIELD_VALUES) >>> 0, true);
      return b;
    },
    (b) => b.slice(0, at(b)),
    (b) => { const i = at(b); const j = Math.min(b.length, i + 1 + at(b) % 64); return concat([b.subarray(0, j), b.subarray(i, j), b.subarray(j)]); },
  ];
  for (let n = 0; n < count; n++) {
    let bytes = pick(archives).slice();
    const rounds = 1 + Math.floor(random() * 3);
    for (let r = 0; r < rounds && bytes.length > 4; r++) bytes = pick(steps)(bytes);
    yield bytes;
  }
}

const readerMessages = new Set([
  'קובץ ZIP פגום או בפורמט לא נתמך', 'ארכיון מוצפן אינו נתמך', 'קישורים סמליים אינם מותרים',
  'נתיב קובץ לא תקין', 'נמצאו נתיבים כפולים בארכיון', 'הארכיון גדול מדי לאחר החילוץ',
  'נתמכים ZIP רגיל ו־Deflate בלבד', 'הקובץ חורג ממגבלת הגודל', 'בדיקת שלמות הקובץ נכשלה',
]);

/** Valid archives to damage: stored and Deflate files, folders, a comment, a backslash. */
export const sampleArchives = () => [
  zip([
    { name: 'manifest.json', data: '{"id":"a.b","name":"x","version":"1.0.0","entrypoint":"index.html"}', method: 8 },
    { name: 'assets/' },
    { name: 'assets/style.css', data: 'body{color:red}'.repeat(40), method: 8 },
    { name: 'index.html', data: '<p>שלום</p>' },
  ], { comment: new TextEncoder().encode('packed') }),
  zip([{ name: 'a\\b.txt', data: 'b' }, { name: 'c/d/e.bin', data: new Uint8Array(3000).map((_, i) => i * 7), method: 8 }]),
];

/** Names what is wrong with an outcome of unzip, or gives empty text. */
export function fault(outcome) {
  if (outcome instanceof Map) {
    const keys = new Set();
    for (const [path, bytes] of outcome) {
      try { safePath(path); } catch { return `unsafe path ${JSON.stringify(path)}`; }
      const key = path.normalize('NFC').toLowerCase();
      if (keys.has(key)) return `duplicate path ${path}`;
      keys.add(key);
      if (!(bytes instanceof Uint8Array)) return `no bytes for ${path}`;
    }
    return '';
  }
  // Names that are not UTF-8 and broken Deflate data fail with the platform decoders' own errors.
  const fromDecoder = outcome instanceof TypeError || /^(Z_|ERR_ENCODING)/.test(outcome?.code ?? '');
  return outcome instanceof Error && (readerMessages.has(outcome.message) || fromDecoder) ? '' : `unexpected failure ${outcome}`;
}

