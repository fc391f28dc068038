// Writes a plugin package as a ZIP archive that depends on nothing but its
// files: entries in path order, one fixed time stamp, one compression level,
// no extra fields. The same files always give the same bytes.
import { deflateRawSync } from 'node:zlib';
import { crc } from './packages/zip.js';

const LEVEL = 9;
const STORED = 0;
const DEFLATED = 8;
const UTF8_NAMES = 0x0800;
const VERSION = 20;
// 1980-01-01 00:00:00, the first moment a ZIP time stamp can hold.
const DOS_TIME = 0;
const DOS_DATE = (1 << 5) | 1;

/** @param {number} size @param {[number, number, number][]} fields offset, width, value */
function record(size, fields) {
  const out = Buffer.alloc(size);
  for (const [at, width, value] of fields) {
    if (width === 2) out.writeUInt16LE(value, at);
    else out.writeUInt32LE(value >>> 0, at);
  }
  return out;
}

/**
 * The archive of `files` (package path → bytes), each entry deflated unless
 * deflating would not make it smaller.
 * @param {Map<string, Uint8Array>} files
 */
export function packZip(files) {
  const parts = [];
  const central = [];
  let at = 0;
  for (const path of [...files.keys()].sort()) {
    const data = files.get(path) ?? new Uint8Array();
    const name = Buffer.from(path, 'utf8');
    const squeezed = deflateRawSync(data, { level: LEVEL });
    const [method, body] = squeezed.length < data.length ? [DEFLATED, squeezed] : [STORED, Buffer.from(data)];
    const [sum, packed, size, nameLength] = [crc(data), body.length, data.length, name.length];
    parts.push(record(30, [
      [0, 4, 0x04034b50], [4, 2, VERSION], [6, 2, UTF8_NAMES], [8, 2, method],
      [10, 2, DOS_TIME], [12, 2, DOS_DATE], [14, 4, sum], [18, 4, packed], [22, 4, size],
      [26, 2, nameLength], [28, 2, 0],
    ]), name, body);
    central.push(record(46, [
      [0, 4, 0x02014b50], [4, 2, VERSION], [6, 2, VERSION], [8, 2, UTF8_NAMES], [10, 2, method],
      [12, 2, DOS_TIME], [14, 2, DOS_DATE], [16, 4, sum], [20, 4, packed], [24, 4, size],
      [28, 2, nameLength], [30, 2, 0], [32, 2, 0], [34, 2, 0], [36, 2, 0], [38, 4, 0], [42, 4, at],
    ]), name);
    at += 30 + name.length + body.length;
  }
  const directory = Buffer.concat(central);
  const end = record(22, [
    [0, 4, 0x06054b50], [4, 2, 0], [6, 2, 0], [8, 2, files.size], [10, 2, files.size],
    [12, 4, directory.length], [16, 4, at], [20, 2, 0],
  ]);
  return new Uint8Array(Buffer.concat([...parts, directory, end]));
}
