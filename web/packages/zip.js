// @ts-check
// ZIP archive reader: turns one package archive into a bundle (path → bytes)
// or refuses it whole. Only stored and Deflate entries; sizes and CRC come
// from the central directory alone.
import { inflateSync } from 'fflate';
import { MB, check } from '../foundation/helpers.js';

const ARCHIVE_LIMIT = 256 * MB;
const FILE_LIMIT = 100 * MB;
const TOTAL_LIMIT = 300 * MB;
const MAX_ENTRIES = 12000;
const MAX_PATH = 1023;
const END_SIZE = 22;
const END_SEARCH = END_SIZE + 65535;
const CENTRAL_SIZE = 46;
const LOCAL_SIZE = 30;
const END_SIG = 0x06054b50;
const CENTRAL_SIG = 0x02014b50;
const LOCAL_SIG = 0x04034b50;
const SYMLINK = 0b1010;

const DAMAGED = 'קובץ ZIP פגום או בפורמט לא נתמך';
const TOO_BIG_ARCHIVE = 'הארכיון גדול מ־256 מגה־בתים';
const ENCRYPTED = 'ארכיון מוצפן אינו נתמך';
const SYMLINKS = 'קישורים סמליים אינם מותרים';
const BAD_PATH = 'נתיב קובץ לא תקין';
const DUPLICATE_PATHS = 'נמצאו נתיבים כפולים בארכיון';
const TOO_BIG_EXTRACTED = 'הארכיון גדול מדי לאחר החילוץ';
const METHOD = 'נתמכים ZIP רגיל ו־Deflate בלבד';
const OVER_LIMIT = 'הקובץ חורג ממגבלת הגודל';
const INTEGRITY = 'בדיקת שלמות הקובץ נכשלה';
const NO_DECOMPRESSOR = 'יש לפתוח בגרסה עדכנית של Chrome או Edge כדי לחלץ ארכיון';

const ignore = () => {};
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// Table k (of 16) gives the CRC step of a byte followed by k zero bytes, so a
// run of 16 bytes advances the running value by 16 independent lookups: the
// same value as the byte-at-a-time loop in a fraction of the time. Table 0 is
// the usual one; entries are signed, which keeps every step in 32-bit integers.
const SLICES = 16;
const table = (() => {
  const t = new Int32Array(256 * SLICES);
  for (let v = 0; v < 256; v++) {
    let c = v;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
    t[v] = c;
  }
  for (let at = 256; at < t.length; at++) {
    const before = t[at - 256];
    t[at] = (before >>> 8) ^ t[before & 0xff];
  }
  return t;
})();

// Words are read in the machine's byte order; where that is not little-endian
// every byte takes the one-by-one path.
const LITTLE = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

/** The running value advanced over bytes[from..to) one byte at a time. @param {number} c @param {Uint8Array} bytes @param {number} from @param {number} to */
function byBytes(c, bytes, from, to) {
  for (let i = from; i < to; i++) c = table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return c;
}

/**
 * CRC-32 of the ZIP format, as an unsigned 32-bit number: byte by byte up to a
 * word boundary, then 16 bytes (four words) at a time, then the rest.
 * @param {Uint8Array} bytes
 */
export function crc(bytes) {
  const n = bytes.length;
  const lead = Math.min(n, (4 - (bytes.byteOffset & 3)) & 3);
  const runs = LITTLE ? (n - lead) >>> 4 : 0;
  let c = byBytes(-1, bytes, 0, lead);
  if (runs > 0) {
    const words = new Int32Array(bytes.buffer, bytes.byteOffset + lead, runs * 4);
    for (let k = 0; k < words.length; k += 4) {
      const a = c ^ words[k];
      const b = words[k + 1];
      const d = words[k + 2];
      const e = words[k + 3];
      c = table[3840 + (a & 0xff)] ^ table[3584 + ((a >>> 8) & 0xff)] ^ table[3328 + ((a >>> 16) & 0xff)] ^ table[3072 + (a >>> 24)]
        ^ table[2816 + (b & 0xff)] ^ table[2560 + ((b >>> 8) & 0xff)] ^ table[2304 + ((b >>> 16) & 0xff)] ^ table[2048 + (b >>> 24)]
        ^ table[1792 + (d & 0xff)] ^ table[1536 + ((d >>> 8) & 0xff)] ^ table[1280 + ((d >>> 16) & 0xff)] ^ table[1024 + (d >>> 24)]
        ^ table[768 + (e & 0xff)] ^ table[512 + ((e >>> 8) & 0xff)] ^ table[256 + ((e >>> 16) & 0xff)] ^ table[e >>> 24];
    }
  }
  return ~byBytes(c, bytes, lead + runs * 16, n) >>> 0;
}

// A backslash, a colon, a control character, or a part between slashes that is
// empty, '.' or '..'.
const UNSAFE = /[\\:\u0000-\u001f]|(?:^|\/)\.{0,2}(?:\/|$)/;

/** Gives a safe relative path back unchanged, or fails. @param {unknown} text @returns {string} */
export function safePath(text) {
  check(
    typeof text === 'string' &&
      text.length >= 1 &&
      text.length <= MAX_PATH &&
      !UNSAFE.test(text),
    BAD_PATH,
  );
  return text;
}

/** The chunks as one array of `total` bytes, copied once. @param {Uint8Array[]} chunks @param {number} total */
export function join(chunks, total) {
  const only = chunks[0];
  // A lone chunk that owns its whole buffer is already the answer.
  if (chunks.length === 1 && only.byteOffset === 0 && only.byteLength === only.buffer.byteLength) return only;
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * Reads to the end under a cap, cancelling the source as soon as the running
 * total passes `limit`.
 * @param {ReadableStreamDefaultReader<Uint8Array>} reader @param {number} limit
 */
async function drain(reader, limit) {
  /** @type {Uint8Array[]} */
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return join(chunks, total);
    total += value.length;
    if (total > limit) {
      await reader.cancel().catch(ignore);
      throw new Error(OVER_LIMIT);
    }
    chunks.push(value);
  }
}

/**
 * Reads a byte stream to its end as one array of at most `limit` bytes, and
 * always lets go of the stream afterwards.
 * @param {ReadableStream<Uint8Array>} stream @param {number} limit @returns {Promise<Uint8Array>}
 */
export async function bounded(stream, limit) {
  const reader = stream.getReader();
  try {
    return await drain(reader, limit);
  } finally {
    reader.releaseLock();
  }
}

// The decompressor turns each written piece into all of its output at once, so
// input goes in small pieces: one piece of Deflate expands at most about
// 1,032-fold, which keeps the overshoot past a limit near the limit itself.
const PIECE_MIN = 16 * 1024;
const PIECE_MAX = 1 * MB;

/** @param {number} limit */
const pieceSize = (limit) => Math.min(PIECE_MAX, Math.max(PIECE_MIN, Math.ceil(limit / 1024)));

/**
 * Writes `bytes` in pieces, each after the decompressor has asked for more.
 * @param {Uint8Array} bytes @param {WritableStreamDefaultWriter<Uint8Array>} writer @param {number} piece
 */
async function writeAll(bytes, writer, piece) {
  for (let at = 0; at < bytes.length; at += piece) {
    if (at > 0) await writer.ready;
    writer.write(bytes.subarray(at, at + piece)).catch(ignore);
  }
}

/**
 * Feeds `data` into the decompressor and closes it. A cancelled or failed
 * decompressor ends the feeding quietly (the reading side already carries
 * that failure); a failing source is passed on to it.
 * @param {Blob | Uint8Array} data @param {WritableStreamDefaultWriter<Uint8Array>} writer @param {number} piece
 */
async function feed(data, writer, piece) {
  try {
    if (data instanceof Uint8Array) await writeAll(data, writer, piece);
    else {
      const reader = data.stream().getReader();
      try {
        for (let next = await reader.read(); !next.done; next = await reader.read()) {
          await writer.ready;
          await writeAll(next.value, writer, piece);
        }
      } finally {
        // Stops reading the blob when the decompressor has gone early.
        reader.cancel().catch(ignore);
      }
    }
    await writer.close();
  } catch (error) {
    await writer.abort(error).catch(ignore);
  }
}

/**
 * Decompresses `data` ('deflate-raw' or 'gzip'), giving at most `limit` bytes.
 * @param {Blob | Uint8Array} data @param {CompressionFormat} format @param {number} limit
 * @returns {Promise<Uint8Array>}
 */
export async function inflate(data, format, limit) {
  check(typeof DecompressionStream === 'function', NO_DECOMPRESSOR);
  const stream = new DecompressionStream(format);
  const writer = /** @type {WritableStreamDefaultWriter<Uint8Array>} */ (stream.writable.getWriter());
  const piece = pieceSize(limit);
  if (data instanceof Uint8Array && data.length <= piece) {
    // Most package files fit in one piece: no feeding loop needed.
    writer.write(data).catch(ignore);
    writer.close().catch(ignore);
  } else feed(data, writer, piece);
  // The stream is private to this call, so nothing can need its lock back;
  // releasing it costs Chromium more than decompressing a small file.
  return drain(stream.readable.getReader(), limit);
}

/**
 * Finds the end record: the last signature whose comment ends exactly at the
 * end of the file.
 * @param {Uint8Array} bytes @param {DataView} view
 */
function findEnd(bytes, view) {
  const last = bytes.length - END_SIZE;
  const first = Math.max(0, bytes.length - END_SEARCH);
  for (let at = last; at >= first; at--) {
    if (view.getUint32(at, true) === END_SIG && at + END_SIZE + view.getUint16(at + 20, true) === bytes.length) {
      return at;
    }
  }
  throw new Error(DAMAGED);
}

/** @param {Uint8Array} bytes */
const slashed = (bytes) => strict.decode(bytes).replaceAll('\\', '/');

const SLASH = 0x2f;
const BACKSLASH = 0x5c;

/**
 * Whether two stored names are the same once backslashes count as slashes. Both
 * bytes are ASCII there, so comparing bytes equals comparing decoded names.
 * @param {Uint8Array} a @param {Uint8Array} b
 */
function sameName(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i] && !((a[i] === SLASH || a[i] === BACKSLASH) && (b[i] === SLASH || b[i] === BACKSLASH))) {
      return false;
    }
  }
  return true;
}

/**
 * Reads the end record's fields and checks that the central directory is one
 * plain run ending right at the record.
 * @param {Uint8Array} bytes @param {DataView} view
 */
function readEnd(bytes, view) {
  const end = findEnd(bytes, view);
  const total = view.getUint16(end + 10, true);
  const cdOffset = view.getUint32(end + 16, true);
  check(
    view.getUint16(end + 4, true) === 0 &&
      view.getUint16(end + 6, true) === 0 &&
      view.getUint16(end + 8, true) === total &&
      total <= MAX_ENTRIES &&
      cdOffset + view.getUint32(end + 12, true) === end,
    DAMAGED,
  );
  return { end, total, cdOffset };
}

/**
 * Reads the central header at `at`.
 * @param {Uint8Array} bytes @param {DataView} view @param {number} at @param {number} end
 */
function readCentral(bytes, view, at, end) {
  check(at + CENTRAL_SIZE <= end && view.getUint32(at, true) === CENTRAL_SIG, DAMAGED);
  const nameLength = view.getUint16(at + 28, true);
  const rawName = bytes.subarray(at + CENTRAL_SIZE, at + CENTRAL_SIZE + nameLength);
  const name = slashed(rawName);
  check(!(view.getUint16(at + 8, true) & 1), ENCRYPTED);
  check(view.getUint32(at + 38, true) >>> 28 !== SYMLINK, SYMLINKS);
  const next = at + CENTRAL_SIZE + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  check(next <= end, DAMAGED);
  return {
    next,
    name,
    rawName,
    method: view.getUint16(at + 10, true),
    sum: view.getUint32(at + 16, true),
    packed: view.getUint32(at + 20, true),
    size: view.getUint32(at + 24, true),
    local: view.getUint32(at + 42, true),
  };
}

/** @typedef {ReturnType<typeof readCentral>} Entry */

/**
 * Checks an entry's local header against its central one and gives the
 * entry's compressed bytes as a view into the archive.
 * @param {Uint8Array} bytes @param {DataView} view @param {Entry} entry @param {{ end: number, cdOffset: number }} layout
 */
function dataOf(bytes, view, entry, { end, cdOffset }) {
  const at = entry.local;
  check(at + LOCAL_SIZE < end && view.getUint32(at, true) === LOCAL_SIG, DAMAGED);
  const nameLength = view.getUint16(at + 26, true);
  check(
    view.getUint16(at + 8, true) === entry.method &&
      !(view.getUint16(at + 6, true) & 1) &&
      sameName(bytes.subarray(at + LOCAL_SIZE, at + LOCAL_SIZE + nameLength), entry.rawName),
    DAMAGED,
  );
  const start = at + LOCAL_SIZE + nameLength + view.getUint16(at + 28, true);
  check(start + entry.packed <= cdOffset, DAMAGED);
  return bytes.subarray(start, start + entry.packed);
}

// Up to this size a Deflate entry is inflated on the spot: below it that is
// quicker than starting a decompression stream, above it the browser's own
// inflater wins (bench/unzip/threshold.mjs puts the crossing near 11 KB). The
// compressed size counts too, since the inflater works through all its input.
export const INLINE_LIMIT = 11 * 1024;

// Entries inflated on the spot are written one after another into shared
// blocks: an array of its own for each small file costs more than its
// inflating, and makes the reader's time swing with the collector's. Blocks
// grow from the first size to the last, so a small archive holds little.
const FIRST_BLOCK = 64 * 1024;
const LAST_BLOCK = 1 * MB;

/** Room for outputs, each after the last one kept, in shared blocks. */
function blocks() {
  let block = new Uint8Array(0);
  let at = 0;
  return {
    /** A view of `length` bytes from the end of the last kept output. @param {number} length */
    room(length) {
      if (at + length > block.length) {
        block = new Uint8Array(Math.max(length, Math.min(LAST_BLOCK, 2 * block.length || FIRST_BLOCK)));
        at = 0;
      }
      return block.subarray(at, at + length);
    },
    /** Keeps the first `length` bytes of the last room given. @param {number} length */
    keep(length) {
      at += length;
    },
  };
}

/** @typedef {ReturnType<typeof blocks>} Blocks */

/**
 * Inflates raw Deflate `data` at once, giving at most `limit` bytes. The room
 * holds one byte more than the limit: a stream that fills it has more to give
 * than allowed.
 * @param {Uint8Array} data @param {number} limit @param {Blocks} space
 */
function inflateNow(data, limit, space) {
  let out;
  try {
    out = inflateSync(data, { out: space.room(limit + 1) });
  } catch (error) {
    // Broken data fails as the browser's decompression stream fails on it.
    throw new TypeError(error instanceof Error ? error.message : String(error));
  }
  check(out.length <= limit, OVER_LIMIT);
  space.keep(out.length);
  return out;
}

/**
 * The entry's bytes, held to its declared size and CRC. Stored bytes stay a
 * view into the archive: whoever keeps them makes their own copy.
 * @param {Entry} entry @param {Uint8Array} data @param {number} inlineLimit @param {Blocks} space
 */
async function extract(entry, data, inlineLimit, space) {
  check(entry.method === 0 || entry.method === 8, METHOD);
  const inline = Math.max(entry.size, entry.packed) <= inlineLimit;
  const out = entry.method === 0 ? data
    : inline ? inflateNow(data, entry.size, space) : await inflate(data, 'deflate-raw', entry.size);
  check(out.length === entry.size && crc(out) === entry.sum, INTEGRITY);
  return out;
}

/** @param {Blob | Uint8Array} file */
async function wholeOf(file) {
  const size = file instanceof Uint8Array ? file.length : file.size;
  check(size < ARCHIVE_LIMIT, TOO_BIG_ARCHIVE);
  return file instanceof Uint8Array ? file : new Uint8Array(await file.arrayBuffer());
}

/**
 * Gives the bundle of an archive (a file, blob or its bytes): a map from path
 * to bytes in central directory order, directories left out. Fails whole.
 * Deflate entries up to `inlineLimit` bytes are inflated on the spot, larger
 * ones through the browser's decompression stream.
 * @param {Blob | Uint8Array} file @param {number} [inlineLimit]
 * @returns {Promise<Map<string, Uint8Array>>}
 */
export async function unzip(file, inlineLimit = INLINE_LIMIT) {
  const bytes = await wholeOf(file);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const layout = readEnd(bytes, view);
  /** @type {Map<string, Uint8Array>} */
  const bundle = new Map();
  /** @type {Set<string>} */
  const keys = new Set();
  const space = blocks();
  let sum = 0;
  let at = layout.cdOffset;
  for (let n = 0; n < layout.total; n++) {
    const entry = readCentral(bytes, view, at, layout.end);
    at = entry.next;
    const isFolder = entry.name.endsWith('/');
    safePath(isFolder ? entry.name.slice(0, -1) : entry.name);
    if (isFolder) continue;
    const key = entry.name.normalize('NFC').toLowerCase();
    check(!keys.has(key), DUPLICATE_PATHS);
    keys.add(key);
    sum += entry.size;
    check(sum <= TOTAL_LIMIT && entry.size <= FILE_LIMIT, TOO_BIG_EXTRACTED);
    bundle.set(entry.name, await extract(entry, dataOf(bytes, view, entry, layout), inlineLimit, space));
  }
  return bundle;
}
