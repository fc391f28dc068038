import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDocument, records, valueAt, jsonParts } from '../../../web/packages/jsonstream.js';

const enc = new TextEncoder();

/** The document cut into pieces at the given byte offsets, as Blob parts (one chunk each when read). */
function cutBlob(bytes, cuts) {
  const parts = [];
  let from = 0;
  for (const at of [...cuts, bytes.length]) {
    parts.push(bytes.slice(from, at));
    from = at;
  }
  return new Blob(parts);
}

/** What reading the document whole would give: Blob text, then JSON.parse. */
async function oracle(bytes) {
  try {
    return { ok: true, value: JSON.parse(await new Blob([bytes]).text()) };
  } catch {
    return { ok: false };
  }
}

/** The reader's view of the document, in the oracle's form. */
async function read(blob) {
  try {
    const doc = await openDocument(blob);
    if (doc.kind !== 'object') return { ok: true, kind: doc.kind };
    const value = {};
    const keys = [];
    for (const [key, span] of doc.members) {
      keys.push(key);
      Object.defineProperty(value, key, { value: await valueAt(blob, span), enumerable: true, writable: true, configurable: true });
    }
    return { ok: true, kind: 'object', keys, value };
  } catch (error) {
    assert.ok(error instanceof SyntaxError, `a syntax failure, not ${error}`);
    return { ok: false };
  }
}

async function agree(text, cuts) {
  const bytes = typeof text === 'string' ? enc.encode(text) : text;
  const want = await oracle(bytes);
  const got = await read(cutBlob(bytes, cuts));
  const where = `${JSON.stringify(typeof text === 'string' ? text : '(bytes)')} cut at ${cuts}`;
  assert.equal(got.ok, want.ok, `valid as JSON.parse says: ${where}`);
  if (!want.ok || got.kind !== 'object') return;
  assert.deepEqual(got.keys, Object.keys(want.value), `member order: ${where}`);
  assert.deepEqual(got.value, want.value, `member values: ${where}`);
}

// Each row would catch a reader that accepts what JSON.parse refuses, or the
// reverse, or that gives members another meaning.
const DOCUMENTS = [
  '{"a":1,"b":[1,2,{"c":"d"}],"a":2}', // a later duplicate wins, in the first one's place
  '{"__proto__":{"x":1},"y":null}', // an ordinary member name
  '{"b":1,"2":2,"a":3,"10":4,"01":5,"4294967295":6}', // index names first, ascending
  '{"k\\u0065y":"v","k\\"q":"\\\\"}', // escaped names
  '{"\\ud83d\\ude00":"😀 שלום עולם","ב":"\\u05d0"}', // surrogate pairs and Hebrew across cuts
  '\ufeff{"a":1}', // a byte-order mark the text decoding drops
  ' \t\n\r{ "a" : [ ] , "b" : { } } \n',
  '{"n":[-0,0.5e-3,1E5,123,-1.25e+10,0]}',
  '{"t":true,"f":false,"z":null}',
  '"text"', '[1,2]', '12', '-0.0e0', 'null',
  // refused
  '{"a":1,}', '[1,]', '{"a" 1}', '{"a":1 "b":2}', '01', '1.', '-', '1e', '1e+', '.5', '+1', 'NaN',
  'tru', 'nul', 'truex', '"\u0001"', '"\\x"', '"\\u12G4"', '"\\u12"', '{"a":1}}', '{"a":1} x', '{"a":1}{',
  '', '   ', '[', '{"a":', '"unterminated', '{1:2}', "{'a':1}", '[1 2]', '{"a":[}', '[}', '{]',
];

test('the reader agrees with JSON.parse on every document, cut anywhere', async () => {
  for (const text of DOCUMENTS) {
    const length = enc.encode(text).length;
    await agree(text, []);
    for (let at = 1; at < length; at++) await agree(text, [at]);
    await agree(text, [...Array(Math.max(0, length - 1)).keys()].map((i) => i + 1));
  }
});

test('invalid UTF-8 and long member names read as the text decoding gives them', async () => {
  await agree(new Uint8Array([0x7b, 0x22, 0xe2, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]), [3]);
  await agree(`{"${'א'.repeat(30000)}":1,"b":2}`, [50000]);
  const blob = new Blob([`{"${'x'.repeat(70000)}":1,"b":2}`]);
  const doc = await openDocument(blob);
  assert.deepEqual([...doc.members.keys()], ['\u0000', 'b'], 'a name too long to be looked for stands as one placeholder');
});

// A seeded walk through mutations of a valid document: any reader that differs
// from JSON.parse on one of them shows here.
test('mutated documents are refused or read exactly as JSON.parse reads them', async () => {
  let seed = 20261221;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const base = enc.encode('{"lumora":1,"plugins":[{"id":"a.b","files":{"x/y.js":"QUJD"},"kvStore":[{"key":"k","value_json":"[1,{\\"v\\":-2.5e3}]"}]}],"layouts":{"pins":["a.b"]}}');
  const alphabet = enc.encode('{}[]:,"\\ 0-.eE+tfnul1\u0001');
  for (let round = 0; round < 400; round++) {
    const bytes = base.slice();
    for (let k = 1 + next(3); k > 0; k--) bytes[next(bytes.length)] = alphabet[next(alphabet.length)];
    await agree(bytes, [next(bytes.length)]);
  }
});

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const whole = (blob) => ({ start: 0, end: blob.size });

/** What records gives, as [name, value] pairs, values parsed from their spans. */
async function listed(blob, shape) {
  const pairs = async (map) => Promise.all([...map].map(async ([key, span]) => [key, await valueAt(blob, span)]));
  const out = [];
  for await (const item of records(blob, whole(blob), shape)) {
    const inner = [];
    for (const [name, map] of item.inner) inner.push([name, await pairs(map)]);
    out.push({ value: await valueAt(blob, item.span), members: await pairs(item.members), inner });
  }
  return out;
}

/** The same from JSON.parse of the whole list, for a shape without limits. */
function expected(list, shape) {
  return list.map((value) => {
    const members = isObject(value) ? Object.entries(value) : [];
    const inner = members.filter(([name]) => shape.inner.has(name)).map(([name, member]) => {
      const accept = shape.inner.get(name).accept ?? (() => true);
      return [name, isObject(member) ? Object.entries(member).filter(([key]) => accept(key)) : []];
    });
    return { value, members, inner };
  });
}

test('records reads a list\'s elements with their members and inner members, as JSON.parse gives them', async () => {
  const shape = { names: Infinity, inner: new Map([['files', { names: Infinity }], ['data', { names: Infinity, accept: (name) => name.startsWith('files/') }]]) };
  // Later duplicates, index names, elements that are no objects, inner members
  // that are no objects, names an object lookup would confuse, lists inside.
  const text = '[{"id":"a","files":{"x":"QQ==","1":"Mg==","x":"Mw=="},"data":{"files/a":"AA==","cache":"x","files/b":1},"kvStore":[{"k":1}]},'
    + ' 7 ,[1,{"files":{"y":1}}],{"files":[{"z":1}],"data":"t","files":{"w":{"v":2}}},{"constructor":{"a":1},"__proto__":{"b":2},"data":{}}]';
  const bytes = enc.encode(text);
  const want = expected(JSON.parse(text), shape);
  for (let at = 0; at <= bytes.length; at++) assert.deepEqual(await listed(cutBlob(bytes, at ? [at] : []), shape), want, `cut at ${at}`);
  assert.deepEqual(await listed(new Blob(['{"a":[1]}']), shape), [], 'an object has no elements');
});

test('records stops taking new names at each limit, and a later duplicate still replaces a kept one', async () => {
  const shape = { names: 3, inner: new Map([['files', { names: 2 }], ['late', { names: 5 }]]) };
  const blob = new Blob(['[{"a":1,"files":{"p":1,"q":2,"r":3,"p":4},"a":3,"c":4,"late":{"x":1}}]']);
  assert.deepEqual(await listed(blob, shape), [{
    value: { a: 3, files: { p: 4, q: 2, r: 3 }, c: 4, late: { x: 1 } },
    members: [['a', 3], ['files', { p: 4, q: 2, r: 3 }], ['c', 4]],
    inner: [['files', [['p', 4], ['q', 2]]]],
  }], 'a member past the limit brings no inner members either');
});

test('the writer gives exactly JSON.stringify text, with bytes as base64', () => {
  const base64 = (bytes) => Buffer.from(bytes).toString('base64');
  const bytes = new Uint8Array([0, 1, 2, 250, 251, 252]);
  const rows = [
    { id: 'org.x', fav: false, files: { 'index.html': bytes, 'קבצים/א.txt': new Uint8Array() }, kvStore: [{ namespace: 'default', key: 'מפתח "ציטוט"', value_json: JSON.stringify({ a: [1, null] }) }], data: {}, local: [['k', 'v\n']] },
    { id: 'lumora.builtin.notes', fav: true, skipped: undefined, files: {}, list: [undefined, () => 1, 1.5e300, -0, NaN] },
    [],
    'טקסט \u2028',
    null,
  ];
  for (const row of rows) {
    const plainRow = JSON.parse(JSON.stringify(row, (key, value) => (value instanceof Uint8Array ? base64(value) : value)));
    const expected = JSON.stringify(row, (key, value) => (value instanceof Uint8Array ? base64(value) : value));
    assert.equal(jsonParts(row, base64).join(''), expected);
    assert.deepEqual(JSON.parse(jsonParts(row, base64).join('')), plainRow);
  }
});
