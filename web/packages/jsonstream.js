// @ts-check
// Reading and writing JSON documents larger than one string can hold. A backup
// may come close to 550 MB, past the longest text the script engine makes, so
// the reader never decodes the document whole: it checks the syntax byte by
// byte, remembers where each member of an object and each element of a list
// lies in the file, and parses only the members asked for, one at a time. Every
// parsed piece goes through JSON.parse, so values keep its meaning (a later
// duplicate member wins, "__proto__" is an ordinary name). The writer gives the
// pieces of JSON.stringify's text, with byte arrays as base64 text, so a large
// document is assembled as Blob parts and never as one string.
/** A value's place in the document: byte offsets, end exclusive. @typedef {{ start: number, end: number }} Span */

// A member name longer than this is never one the reader looks for.
const KEY_LIMIT = 65536;
const INVALID = 'קובץ JSON לא תקין';

const WS = new Uint8Array(256);
for (const c of [0x20, 0x09, 0x0a, 0x0d]) WS[c] = 1;
const ESCAPES = new Uint8Array(256);
for (const c of '"\\/bfnrtu') ESCAPES[c.charCodeAt(0)] = 1;
const HEX = new Uint8Array(256);
for (const c of '0123456789abcdefABCDEF') HEX[c.charCodeAt(0)] = 1;
/** @param {Uint8Array} bytes @param {number} byte @param {number} from @param {number} n */
function nextOf(bytes, byte, from, n) {
  const at = bytes.indexOf(byte, from);
  return at < 0 ? n : at;
}

/**
 * Whether a byte in [from, to) is below 0x20, four bytes at a time: a word has
 * such a byte exactly when (w - 0x20202020) & ~w & 0x80808080 is not zero.
 * @param {Uint8Array} bytes @param {number} from @param {number} to
 */
function hasControl(bytes, from, to) {
  let i = from;
  const offset = bytes.byteOffset;
  while (i < to && ((offset + i) & 3) !== 0) if (bytes[i++] < 0x20) return true;
  const words = (to - i) >> 2;
  if (words > 0) {
    const view = new Uint32Array(bytes.buffer, offset + i, words);
    for (let k = 0; k < words; k++) {
      const w = view[k];
      if (((w - 0x20202020) & ~w & 0x80808080) !== 0) return true;
    }
    i += words << 2;
  }
  while (i < to) if (bytes[i++] < 0x20) return true;
  return false;
}

/** @param {Uint8Array} bytes @param {number} from @param {number} to */
function firstControl(bytes, from, to) {
  let i = from;
  while (i < to && bytes[i] >= 0x20) i++;
  return i;
}

const BOM = [0xef, 0xbb, 0xbf];
const isDigit = (/** @type {number} */ c) => c >= 0x30 && c <= 0x39;

// What the scanner expects next.
const VALUE = 0, FIRST_VALUE = 1, KEY = 2, FIRST_KEY = 3, COLON = 4, AFTER = 5,
  STRING = 6, ESCAPE = 7, UNICODE = 8, NUMBER = 9, LITERAL = 10, DONE = 11;
// Where a number stands: after its sign, a leading zero, integer digits, the
// point, fraction digits, the exponent mark, the exponent sign, exponent digits.
const N_SIGN = 0, N_ZERO = 1, N_INT = 2, N_POINT = 3, N_FRAC = 4, N_E = 5, N_ESIGN = 6, N_EXP = 7;
const NUMBER_ENDS = new Set([N_ZERO, N_INT, N_FRAC, N_EXP]);

/**
 * Checks one JSON value byte by byte, fed in chunks, and reports the span of
 * every value nested at most `depth` containers deep, with its member name
 * (none for a list's element). Level 1 is a child of the outermost container.
 */
class Scanner {
  /**
   * @param {number} base offset of the first byte fed
   * @param {number} depth
   * @param {(level: number, key: string | undefined, span: Span) => void} onValue
   */
  constructor(base, depth, onValue) {
    this.at = base;
    this.depth = depth;
    this.onValue = onValue;
    /** @type {number[]} open containers, by their opening byte */
    this.stack = [];
    this.mode = VALUE;
    this.number = N_SIGN;
    this.literal = '';
    this.literalAt = 0;
    this.hexLeft = 0;
    this.stringIsKey = false;
    this.capture = false;
    /** @type {Uint8Array[]} */
    this.keyParts = [];
    this.keySize = 0;
    /** @type {(string | undefined)[]} by level: the name of the member being read, none inside a list */
    this.keys = [];
    /** @type {number[]} by level: where the value being read began */
    this.starts = [];
    /** the first byte of the whole value: 0x7b for an object, 0x5b for a list */
    this.kind = 0;
    // How much of a leading byte-order mark has been passed (the text decoding
    // drops one); -1 once the document's own bytes began.
    this.bomAt = base === 0 ? 0 : -1;
  }

  /** @param {number} at @returns {never} */
  fail(at) {
    throw new SyntaxError(`${INVALID} (${at})`);
  }

  /** @param {Uint8Array} bytes */
  feed(bytes) {
    let i = 0;
    const n = bytes.length;
    let slash = -1;
    while (this.bomAt >= 0 && i < n) {
      if (bytes[i] !== BOM[this.bomAt]) {
        if (this.bomAt > 0) this.fail(this.at + i);
        this.bomAt = -1;
        break;
      }
      i++;
      this.bomAt = this.bomAt === 2 ? -1 : this.bomAt + 1;
    }
    while (i < n) {
      const c = bytes[i];
      switch (this.mode) {
        case STRING: {
          // The quote and the backslash are found natively; the run before the
          // first of them must hold no control byte.
          if (slash < i) slash = nextOf(bytes, 0x5c, i, n);
          const stop = Math.min(nextOf(bytes, 0x22, i, n), slash);
          if (hasControl(bytes, i, stop)) this.fail(this.at + firstControl(bytes, i, stop));
          if (this.capture) this.keep(bytes.subarray(i, stop));
          i = stop;
          if (i === n) continue;
          if (bytes[i] === 0x5c) {
            if (this.capture) this.keep(bytes.subarray(i, i + 1));
            this.mode = ESCAPE;
          } else this.closeString(this.at + i + 1);
          i++;
          continue;
        }
        case ESCAPE:
          if (!ESCAPES[c]) this.fail(this.at + i);
          if (this.capture) this.keep(bytes.subarray(i, i + 1));
          this.mode = c === 0x75 ? UNICODE : STRING;
          this.hexLeft = 4;
          i++;
          continue;
        case UNICODE:
          if (!HEX[c]) this.fail(this.at + i);
          if (this.capture) this.keep(bytes.subarray(i, i + 1));
          if (--this.hexLeft === 0) this.mode = STRING;
          i++;
          continue;
        case NUMBER:
          if (this.stepNumber(c)) { i++; continue; }
          if (!NUMBER_ENDS.has(this.number)) this.fail(this.at + i);
          this.finish(this.at + i);
          continue;
        case LITERAL:
          if (c !== this.literal.charCodeAt(this.literalAt)) this.fail(this.at + i);
          i++;
          if (++this.literalAt === this.literal.length) this.finish(this.at + i);
          continue;
        default:
          if (!WS[c]) this.token(c, this.at + i);
          i++;
      }
    }
    this.at += n;
  }

  /** @param {Uint8Array} part */
  keep(part) {
    this.keySize += part.length;
    if (this.keySize <= KEY_LIMIT) this.keyParts.push(part.slice());
  }

  /** A structural byte or the first byte of a value. @param {number} c @param {number} at */
  token(c, at) {
    switch (this.mode) {
      case FIRST_KEY:
        if (c === 0x7d) return this.close(at);
      // falls through
      case KEY:
        if (c !== 0x22) this.fail(at);
        this.stringIsKey = true;
        this.capture = this.stack.length <= this.depth;
        this.keyParts = [];
        this.keySize = 0;
        this.mode = STRING;
        return;
      case COLON:
        if (c !== 0x3a) this.fail(at);
        this.mode = VALUE;
        return;
      case AFTER: {
        const top = this.stack[this.stack.length - 1];
        if (c === 0x2c) this.mode = top === 0x7b ? KEY : VALUE;
        else if ((c === 0x7d && top === 0x7b) || (c === 0x5d && top === 0x5b)) this.close(at);
        else this.fail(at);
        return;
      }
      case FIRST_VALUE:
        if (c === 0x5d) return this.close(at);
      // falls through
      case VALUE:
        return this.value(c, at);
      default:
        this.fail(at);
    }
  }

  /** @param {number} c @param {number} at */
  value(c, at) {
    const level = this.stack.length;
    if (level === 0) this.kind = c;
    else if (level <= this.depth) {
      this.starts[level] = at;
      if (this.stack[level - 1] === 0x5b) this.keys[level] = undefined;
    }
    if (c === 0x7b || c === 0x5b) {
      this.stack.push(c);
      this.mode = c === 0x7b ? FIRST_KEY : FIRST_VALUE;
    } else if (c === 0x22) {
      this.stringIsKey = false;
      this.capture = false;
      this.mode = STRING;
    } else if (c === 0x2d || isDigit(c)) {
      this.mode = NUMBER;
      this.number = c === 0x2d ? N_SIGN : c === 0x30 ? N_ZERO : N_INT;
    } else {
      const word = c === 0x74 ? 'true' : c === 0x66 ? 'false' : c === 0x6e ? 'null' : '';
      if (!word) this.fail(at);
      this.mode = LITERAL;
      this.literal = word;
      this.literalAt = 1;
    }
  }

  /** @param {number} at the closing byte */
  close(at) {
    this.stack.pop();
    this.finish(at + 1);
  }

  /** The closing quote ends a member name or a text value. @param {number} end */
  closeString(end) {
    if (!this.stringIsKey) return this.finish(end);
    if (this.capture) this.keys[this.stack.length] = this.keySize > KEY_LIMIT ? LONG_KEY : decodeKey(this.keyParts);
    this.capture = false;
    this.mode = COLON;
  }

  /** A value ended just before `at`. @param {number} at */
  finish(at) {
    const level = this.stack.length;
    this.mode = level === 0 ? DONE : AFTER;
    if (level === 0 || level > this.depth) return;
    this.onValue(level, this.keys[level], { start: this.starts[level], end: at });
  }

  /** @param {number} c @returns {boolean} whether the byte belongs to the number */
  stepNumber(c) {
    const digit = isDigit(c);
    switch (this.number) {
      case N_SIGN: if (!digit) return false; this.number = c === 0x30 ? N_ZERO : N_INT; return true;
      case N_ZERO: if (c === 0x2e) { this.number = N_POINT; return true; } return this.exponent(c);
      case N_INT: if (digit) return true; if (c === 0x2e) { this.number = N_POINT; return true; } return this.exponent(c);
      case N_POINT: if (!digit) return false; this.number = N_FRAC; return true;
      case N_FRAC: if (digit) return true; return this.exponent(c);
      case N_E: if (c === 0x2b || c === 0x2d) { this.number = N_ESIGN; return true; } if (!digit) return false; this.number = N_EXP; return true;
      case N_ESIGN: if (!digit) return false; this.number = N_EXP; return true;
      default: return digit;
    }
  }

  /** @param {number} c */
  exponent(c) {
    if (c !== 0x65 && c !== 0x45) return false;
    this.number = N_E;
    return true;
  }

  /** The input ended: it must have held exactly one complete value. */
  end() {
    if (this.mode === NUMBER && NUMBER_ENDS.has(this.number) && this.stack.length === 0) this.finish(this.at);
    if (this.mode !== DONE) this.fail(this.at);
  }
}

// Stands for every member name too long to be one the reader looks for.
const LONG_KEY = '\u0000';
const utf8 = new TextDecoder('utf-8');

/** @param {Uint8Array[]} parts the name's bytes between its quotes, already checked */
function decodeKey(parts) {
  const text = parts.length === 1 ? utf8.decode(parts[0]) : utf8.decode(join(parts));
  return JSON.parse(`"${text}"`);
}

/** @param {Uint8Array[]} parts */
function join(parts) {
  const all = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}

/**
 * The bytes of the span of `blob`, chunk by chunk; the reader is released
 * however the caller stops.
 * @param {Blob} blob @param {Span} span
 */
async function* chunks(blob, span) {
  const reader = blob.slice(span.start, span.end).stream().getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    reader.releaseLock();
  }
}

/** Runs a scanner over the span of `blob`. @param {Blob} blob @param {Span} span @param {Scanner} scanner */
async function scan(blob, span, scanner) {
  for await (const value of chunks(blob, span)) scanner.feed(value);
  scanner.end();
  return scanner;
}

/**
 * Object member order as JSON.parse gives it: array-index names first in
 * ascending order, then the others in order of first appearance.
 * @param {Map<string, Span>} members
 */
function parseOrder(members) {
  const index = [];
  const named = [];
  for (const entry of members) (isIndex(entry[0]) ? index : named).push(entry);
  if (index.length === 0) return members;
  index.sort((a, b) => Number(a[0]) - Number(b[0]));
  return new Map([...index, ...named]);
}

/** @param {string} key */
const isIndex = (key) => /^(0|[1-9]\d{0,9})$/.test(key) && Number(key) < 4294967295;

/**
 * Checks the whole document and indexes the members of its outermost value (a
 * later duplicate replaces the earlier one in its place).
 * @param {Blob} blob
 * @returns {Promise<{ kind: 'object' | 'array' | 'other', members: Map<string, Span>, span: Span }>}
 */
export async function openDocument(blob) {
  const span = { start: 0, end: blob.size };
  /** @type {Map<string, Span>} */
  const found = new Map();
  const scanner = new Scanner(0, 1, (_level, key, at) => {
    if (key !== undefined) keep(found, key, at, Infinity);
  });
  await scan(blob, span, scanner);
  const kind = scanner.kind === 0x7b ? 'object' : scanner.kind === 0x5b ? 'array' : 'other';
  return { kind, members: parseOrder(found), span };
}

/** Takes a member into `found`, unless `limit` names are there already; a later duplicate replaces the earlier. @param {Map<string, Span>} found @param {string} key @param {Span} span @param {number} limit */
function keep(found, key, span, limit) {
  if (found.has(key) || found.size < limit) found.set(key, span);
}

/**
 * What `records` reads of each element: at most `names` members, and for the
 * members named in `inner` the members of their objects, at most `names` of
 * those that `accept` (all when absent).
 * @typedef {{ names: number, accept?: (name: string) => boolean }} Rule
 * @typedef {{ names: number, inner: Map<string, Rule> }} Shape
 */
/**
 * An element of a list: its span, its members (none when it is no object) and
 * the inner members the shape asked for (an object's, else none).
 * @typedef {{ span: Span, members: Map<string, Span>, inner: Map<string, Map<string, Span>> }} Listed
 */

/**
 * The elements of the list at `span`, in order, with their members and inner
 * members, all found in one pass and handed out as the pass goes; none when it
 * is no list.
 * @param {Blob} blob @param {Span} span @param {Shape} shape
 * @returns {AsyncGenerator<Listed>}
 */
export async function* records(blob, span, shape) {
  /** @type {Listed[]} */
  let ready = [];
  let fields = new Map();
  let inner = new Map();
  // The inner members of the member being read; its end decides where they belong.
  let pending = new Map();
  const scanner = new Scanner(span.start, 3, (level, key, at) => {
    if (level === 1) {
      ready.push({ span: at, members: parseOrder(fields), inner });
      fields = new Map();
      inner = new Map();
    } else if (key === undefined) {
      // an element of a list inside the element: not asked for
    } else if (level === 2) {
      keep(fields, key, at, shape.names);
      if (shape.inner.has(key) && fields.has(key)) inner.set(key, parseOrder(pending));
      pending = new Map();
    } else {
      const rule = shape.inner.get(/** @type {string} */ (scanner.keys[2]));
      if (rule && (rule.accept?.(key) ?? true)) keep(pending, key, at, rule.names);
    }
  });
  for await (const value of chunks(blob, span)) {
    scanner.feed(value);
    if (scanner.kind !== 0 && scanner.kind !== 0x5b) return;
    const batch = ready;
    ready = [];
    yield* batch;
  }
  scanner.end();
  yield* ready;
}

/** The value at `span`, parsed by JSON.parse. @param {Blob} blob @param {Span} span */
export async function valueAt(blob, span) {
  return JSON.parse(await blob.slice(span.start, span.end).text());
}

/** The first byte of the value at `span` tells its kind. @param {Blob} blob @param {Span} span */
export async function kindAt(blob, span) {
  const head = new Uint8Array(await blob.slice(span.start, Math.min(span.end, span.start + 1)).arrayBuffer());
  return head[0] === 0x7b ? 'object' : head[0] === 0x5b ? 'array' : head[0] === 0x22 ? 'string' : 'other';
}

/**
 * The pieces of JSON.stringify(value)'s text, in order, with every byte array
 * written as the JSON text of its base64 form (made by `base64`). Joined, or
 * put into one Blob, they are exactly that text.
 * @param {unknown} value @param {(bytes: Uint8Array) => string} base64 @param {string[]} [out]
 */
export function jsonParts(value, base64, out = []) {
  if (value instanceof Uint8Array) out.push(`"${base64(value)}"`);
  else if (Array.isArray(value)) {
    out.push('[');
    value.forEach((item, i) => {
      if (i > 0) out.push(',');
      if (item === undefined || typeof item === 'function' || typeof item === 'symbol') out.push('null');
      else jsonParts(item, base64, out);
    });
    out.push(']');
  } else if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    out.push('{');
    let first = true;
    for (const [key, item] of Object.entries(value)) {
      if (item === undefined || typeof item === 'function' || typeof item === 'symbol') continue;
      out.push(first ? `${JSON.stringify(key)}:` : `,${JSON.stringify(key)}:`);
      first = false;
      jsonParts(item, base64, out);
    }
    out.push('}');
  } else out.push(JSON.stringify(value) ?? 'null');
  return out;
}
