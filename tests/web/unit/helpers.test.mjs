import { test } from 'node:test';
import assert from 'node:assert/strict';
import { b64, un64, plain, sizeText, esc, icon, icons, check, idOf, dec, json } from '../../../web/foundation/helpers.js';
import { html, isolate } from '../../../web/foundation/markup.js';

const bytes = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 255);

test('b64 equals the base64 of the whole array', () => {
  // [length, the fault it would catch]
  for (const [n, fault] of [
    [0, 'an empty array gives text'],
    [1, 'fill of a one-byte tail'],
    [24576, 'an exact slice'],
    [24577, 'a slice boundary adds fill in the middle or drops a byte'],
    [24576 * 3 + 2, 'several slices with a tail'],
  ]) {
    assert.equal(b64(bytes(n)), Buffer.from(bytes(n)).toString('base64'), fault);
  }
});

test('un64 decodes forgiving base64 and refuses what it must', () => {
  for (const [text, want, fault] of [
    ['AQID', [1, 2, 3], 'plain text'],
    ['AQ', [1], 'missing = fill'],
    [' AQ\nID\t', [1, 2, 3], 'ASCII white space not ignored'],
    ['', [], 'empty text'],
  ]) {
    assert.deepEqual([...un64(text)], want, fault);
  }
  for (const [value, fault] of [
    [42, 'a number is decoded'],
    [undefined, 'an absent value is decoded'],
    ['A'.repeat(157286401), 'an over-long text is decoded'],
  ]) {
    assert.throws(() => un64(value), { message: 'תוכן מקודד לא תקין' }, fault);
  }
  assert.throws(() => un64('AQ*D'), 'a character outside the alphabet');
});

test('plain cleans to one line and cuts after the trim', () => {
  for (const [value, max, want, fault] of [
    [12, undefined, '', 'a number gives text'],
    ['  a\u202eb  ', undefined, 'a b', 'an override kept or ends not trimmed'],
    ['x'.repeat(300), undefined, 'x'.repeat(200), 'no default cut at 200'],
    ['a\nb\tc\u0000d', undefined, 'a b c d', 'control characters kept'],
    ['\u2066a\u2069\u202ab', undefined, 'a  b', 'isolates or embeddings kept (and trimmed away at the ends)'],
    ['\u00a0\ufeffa\u200e\u007f\u00a0', undefined, 'a\u200e\u007f', 'Unicode space not trimmed, or marks removed'],
    ['ab cd', 3, 'ab ', 'cut before the trim'],
  ]) {
    assert.equal(plain(value, max), want, fault);
  }
});

test('sizeText switches from KB to MB at 1 MB', () => {
  for (const [n, want] of [
    [0, '0 KB'], [1, '1 KB'], [1536, '2 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'], [1572864, '1.5 MB'], [209715200, '200.0 MB'],
  ]) {
    assert.equal(sizeText(n), want, String(n));
  }
});

test('esc', () => {
  for (const [value, want, fault] of [
    [undefined, '', 'absent becomes "undefined"'],
    [null, '', 'null becomes "null"'],
    [0, '0', 'zero dropped as absent'],
    [`a&<>"'b`, 'a&amp;&lt;&gt;&quot;&#39;b', 'a special character left raw'],
    ['&amp;', '&amp;amp;', 'an entity left unescaped'],
  ]) {
    assert.equal(esc(value), want, fault);
  }
});

test('icon draws one stroked path, puzzle for unknown names', () => {
  const path = (svg) => svg.match(/<path d="([^"]*)"/g);
  assert.deepEqual(path(icon('no-such-icon')), path(icon('puzzle')));
  assert.deepEqual(path(icon('constructor')), path(icon('puzzle')), 'inherited names are not icons');
  assert.match(icon('menu'), /stroke-width="3.5"/);
  assert.match(icon('home'), /stroke-width="1.75"/);
  assert.match(icon('home', 25), /^<svg width="25" height="25" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor"/);
  assert.equal(Object.keys(icons).length, 43);
});

test('check, idOf, dec and json', () => {
  assert.throws(() => check(false, 'הודעה'), { message: 'הודעה' });
  assert.doesNotThrow(() => check(1, 'x'));
  assert.match(idOf(), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(dec.decode(Uint8Array.of(0xef, 0xbb, 0xbf, 0x61, 0xff)), 'a\ufffd', 'byte-order mark kept or invalid byte not replaced');
  assert.equal(json({ b: 1, a: undefined, c: [2] }), '{"b":1,"c":[2]}');
});

test('isolate wraps one run in its own bidi isolate, escaped, inside the markup template', () => {
  for (const [value, want] of [
    ['1 KB / 2 KB', '<bdi>1 KB / 2 KB</bdi>'],
    ['Example <Studio>', '<bdi>Example &lt;Studio&gt;</bdi>'],
    [3, '<bdi>3</bdi>'],
  ]) assert.equal(html`גרסה ${isolate(value)}`.text, `גרסה ${want}`, String(value));
});
