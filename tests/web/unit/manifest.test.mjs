import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readMeta, urlOK, subsetURL, targets, knownGrants, supported, extras, missing, blocked,
  allow, templeId, templeEndpoint, sameRequests,
} from '../../../web/packages/manifest.js';
import { baseline } from '../../../web/runtime/permissions.js';

const MB = 1024 * 1024;
const enc = new TextEncoder();
const good = { id: 'a.b', name: 'Plugin', version: '1.0.0', entrypoint: 'index.html' };

/** A bundle with index.html, main.js and icon files beside the manifest (an object, or raw text/bytes). */
function bundle(manifest, extra = {}) {
  const files = new Map([
    ['manifest.json', manifest instanceof Uint8Array ? manifest : enc.encode(typeof manifest === 'string' ? manifest : JSON.stringify(manifest))],
    ['index.html', enc.encode('<p>hi')],
    ['Index.HTM', enc.encode('<p>hi')],
    ['main.js', enc.encode('1')],
    ['empty.html', new Uint8Array()],
  ]);
  for (const [path, bytes] of Object.entries(extra)) files.set(path, bytes);
  return files;
}

/** A manifest of exactly `size` bytes, padded with spaces. */
const padded = (size) => {
  const text = JSON.stringify(good);
  return enc.encode(text + ' '.repeat(size - text.length));
};

// Each row: what the manifest does, the manifest (or a whole bundle), and the message or a check of the record.
const cases = [
  ['no manifest', new Map([['index.html', enc.encode('x')]]), 'חסר manifest.json תקין'],
  ['a manifest just under 1 MB is read', bundle(padded(MB - 1)), (r) => assert.equal(r.id, 'a.b')],
  ['a manifest of 1 MB', bundle(padded(MB)), 'חסר manifest.json תקין'],
  ['a leading byte-order mark', bundle(enc.encode(`\ufeff${JSON.stringify(good)}`)), (r) => assert.equal(r.name, 'Plugin')],
  ['not JSON', bundle('{'), 'קובץ manifest.json אינו JSON תקין'],
  ['null', bundle('null'), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['schemaVersion as text', bundle({ ...good, schemaVersion: '1' }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['schemaVersion 2', bundle({ ...good, schemaVersion: 2 }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['schemaVersion null passes', bundle({ ...good, schemaVersion: null }), (r) => assert.equal(r.id, 'a.b')],
  ['an identifier of dots alone', bundle({ ...good, id: '...' }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['an upper-case identifier', bundle({ ...good, id: 'a.B' }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['an identifier of 161 characters', bundle({ ...good, id: 'a'.repeat(161) }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['an identifier of 160 characters passes', bundle({ ...good, id: 'a'.repeat(160) }), (r) => assert.equal(r.id.length, 160)],
  ['a built-in identifier', bundle({ ...good, id: 'lumora.builtin.x' }), 'מזהה תוסף או גרסת מבנה לא תקינים'],
  ['a path that escapes', bundle({ ...good, entrypoint: '../index.html' }), 'נתיב קובץ לא תקין'],
  ['no entry point', bundle({ ...good, entrypoint: undefined }), 'נתיב קובץ לא תקין'],
  ['the path is checked before the name', bundle({ ...good, name: '', entrypoint: 5 }), 'נתיב קובץ לא תקין'],
  ['a name of control characters only', bundle({ ...good, name: '\u0001\u0002' }), 'שם או גרסת תוסף לא תקינים'],
  ['version 1.0', bundle({ ...good, version: '1.0' }), 'שם או גרסת תוסף לא תקינים'],
  ['version v1.0.0', bundle({ ...good, version: 'v1.0.0' }), 'שם או גרסת תוסף לא תקינים'],
  ['version with an empty suffix', bundle({ ...good, version: '1.0.0-' }), 'שם או גרסת תוסף לא תקינים'],
  ['versions with suffixes pass', bundle({ ...good, version: '1.0.0-beta.1' }), (r) => assert.equal(r.version, '1.0.0-beta.1')],
  ['a long version is cut to 64 before the rule', bundle({ ...good, version: `1.0.0+${'b'.repeat(58)}!!!!!!` }),
    (r) => assert.equal(r.version, `1.0.0+${'b'.repeat(58)}`)],
  ['./ is removed from the entry point', bundle({ ...good, entrypoint: './index.html' }), (r) => assert.equal(r.entrypoint, 'index.html')],
  ['the entry suffix in any case', bundle({ ...good, entrypoint: 'Index.HTM' }), (r) => assert.equal(r.entrypoint, 'Index.HTM')],
  ['a missing entry file', bundle({ ...good, entrypoint: 'other.html' }), 'קובץ כניסה חסר או ריק'],
  ['an empty entry file', bundle({ ...good, entrypoint: 'empty.html' }), 'קובץ כניסה חסר או ריק'],
  ['a script entry for a page', bundle({ ...good, entrypoint: 'main.js' }), 'קובץ הכניסה חייב להיות דף HTML'],
  ['a page entry for a background plugin', bundle({ ...good, headless: true }), 'קובץ הכניסה חייב להיות דף HTML'],
  ['a background plugin with a script', bundle({ ...good, headless: true, entrypoint: 'main.js' }), (r) => assert.equal(r.headless, true)],
  ['250 permissions, one repeated, stored once each',
    bundle({ ...good, permissions: [...Array.from({ length: 249 }, (_, i) => `p${i}`), 'p0'] }),
    (r) => assert.equal(r.permissions.length, 249)],
  ['251 permissions', bundle({ ...good, permissions: Array.from({ length: 251 }, (_, i) => `p${i}`) }), 'רשימת הרשאות פגומה'],
  ['a permission with a space', bundle({ ...good, permissions: ['a b'] }), 'רשימת הרשאות פגומה'],
  ['permissions not a list', bundle({ ...good, permissions: 'tools.read' }), 'רשימת הרשאות פגומה'],
  ['201 addresses', bundle({ ...good, network: { allowlist: Array(201).fill('https://a.b') } }), 'רשימת כתובות לא תקינה'],
  ['an address of 1,600 characters', bundle({ ...good, network: { allowlist: [`https://a.b/${'x'.repeat(1588)}`] } }), 'רשימת כתובות לא תקינה'],
  ['network enabled without network.access has no targets',
    bundle({ ...good, network: { enabled: true, allowlist: [allow[1]] } }), (r) => assert.deepEqual(r.urls, [])],
  ['network.access without network.enabled has no targets',
    bundle({ ...good, permissions: ['network.access'], network: { allowlist: [allow[1]] } }),
    (r) => assert.deepEqual([r.urls, r.networkRequired], [[], false])],
  ['network enabled and asked for gives targets',
    bundle({ ...good, permissions: ['network.access'], network: { enabled: true, required: false, allowlist: [allow[1]] } }),
    (r) => assert.deepEqual([r.urls, r.networkRequired], [[allow[1]], false])],
  ['icon.JPG is a jpeg data URL', bundle({ ...good, icon: 'icon.JPG' }, { 'icon.JPG': new Uint8Array([1, 2, 3]) }),
    (r) => assert.equal(r.image, 'data:image/jpeg;base64,AQID')],
  ['an svg icon gives no image', bundle({ ...good, icon: 'icon.svg' }, { 'icon.svg': enc.encode('<svg/>') }), (r) => assert.equal(r.image, '')],
  ['an icon over 1 MB gives no image', bundle({ ...good, icon: 'i.png' }, { 'i.png': new Uint8Array(MB + 1) }), (r) => assert.equal(r.image, '')],
  ['an icon path with ./ is not resolved', bundle({ ...good, icon: './i.png' }, { 'i.png': new Uint8Array(1) }), (r) => assert.equal(r.image, '')],
  ['texts are cleaned and cut', bundle({ ...good, name: ` ${'n'.repeat(90)}`, author: 'a\u202eb', description: 7 }),
    (r) => assert.deepEqual([r.name, r.author, r.description], ['n'.repeat(85), 'a b', ''])],
];

for (const [name, files, expected] of cases) {
  test(`readMeta: ${name}`, () => {
    if (typeof expected === 'string') return assert.throws(() => readMeta(files), { message: expected });
    expected(readMeta(files));
  });
}

test('readMeta builds the whole record', () => {
  const files = bundle({ ...good, author: 'A', description: 'D', minAppVersion: '2.0', contributes: { toolTab: { iconName: 'book' } } });
  const record = readMeta(files);
  const size = [...files.values()].reduce((n, f) => n + f.length, 0);
  assert.ok(record.installed > 0);
  assert.deepEqual({ ...record, installed: 0 }, {
    id: 'a.b', name: 'Plugin', author: 'A', version: '1.0.0', description: 'D', entrypoint: 'index.html',
    image: '', iconName: 'book', permissions: [], urls: [], networkRequired: false, headless: false,
    grants: baseline, minVersion: '2.0', size, installed: 0, last: 0, fav: false, disabled: false,
  });
  assert.notEqual(record.grants, baseline);
});

test('allow holds 52 distinct prefixes in normalised form, without the temple endpoint', () => {
  assert.equal(new Set(allow).size, 52);
  for (const p of allow) assert.equal(urlOK(p), p);
  assert.ok(!allow.some((p) => subsetURL(templeEndpoint, p)));
});

const site = allow[1];
// Each row: a URL text and its normalised form, or undefined when refused.
const urls = [
  ['HTTPS://WWW.Example.org:443/a/./b/../c/', 'https://www.example.org/a/c'],
  ['https://example.org', 'https://example.org'],
  ['https://example.org/?#', 'https://example.org'],
  ['https://例え.jp/x', 'https://xn--r8jz45g.jp/x'],
  ['http://example.org', undefined],
  ['https://example.org:8443', undefined],
  ['https://u@example.org', undefined],
  ['https://:p@example.org', undefined],
  ['https://example.org/a?q=1', undefined],
  ['https://example.org/a#f', undefined],
  ['https://example.org/%41', undefined],
  ['https://example.org/שלום', undefined],
  ['not a url', undefined],
];

test('urlOK normalises acceptable addresses and refuses the rest', () => {
  for (const [text, expected] of urls) assert.equal(urlOK(text), expected, text);
});

test('subsetURL compares whole path segments', () => {
  assert.equal(subsetURL('https://a.b/x', 'https://a.b/x'), true);
  assert.equal(subsetURL('https://a.b/x/y', 'https://a.b/x'), true);
  assert.equal(subsetURL('https://a.b/xy', 'https://a.b/x'), false);
});

const github = allow.filter((p) => p.startsWith('https://github.com/'));
// Each row: allowlist, plugin identifier, expected targets.
const targetCases = [
  ['a path under a prefix gives that path', [`${site}/texts/`], 'a.b', [`${site}/texts`]],
  ['a trailing slash gives the same target', [`${site}/`, site], 'a.b', [site]],
  ['a whole origin gives every prefix under it', ['https://github.com'], 'a.b', github],
  ['an unrelated or refused address is dropped', ['https://elsewhere.example', `${site}:8443`, `${site}?q`], 'a.b', []],
  ['a sibling of a prefix is not within it', [`${github[0]}-fork`], 'a.b', []],
  ['the temple endpoint only for the temple plugin', [templeEndpoint], 'a.b', []],
  ['the temple plugin gets its endpoint', [templeEndpoint], templeId, [templeEndpoint]],
];

test('targets keeps only what lies within the host allowlist, in order of first addition', () => {
  for (const [name, list, id, expected] of targetCases) assert.deepEqual(targets(list, id), expected, name);
});

const withTargets = { permissions: ['tools.read', 'network.access', 'clipboard.read', 'future.thing', 'ui.feedback'], urls: [site] };
const withoutTargets = { ...withTargets, urls: [] };

test('knownGrants: the baseline, then ticked permissions that are requested and supported', () => {
  assert.deepEqual(knownGrants(withTargets, ['network.access', 'tools.read', 'tools.read']), [...baseline, 'network.access', 'tools.read']);
  assert.deepEqual(knownGrants(withoutTargets, ['network.access']), baseline, 'network.access without targets');
  assert.deepEqual(knownGrants(withTargets, ['app.open_url']), baseline, 'not requested');
  assert.deepEqual(knownGrants(withTargets, ['clipboard.read', 'future.thing']), baseline, 'not grantable here');
  assert.deepEqual(knownGrants(withTargets, baseline.slice(0, 1)), baseline, 'a stored record missing baseline grants gets them back');
});

test('supported, extras and missing sort requested permissions', () => {
  assert.equal(supported(withTargets, 'network.access'), true);
  assert.equal(supported(withoutTargets, 'network.access'), false);
  assert.deepEqual(extras(withTargets), ['tools.read', 'network.access', 'clipboard.read', 'future.thing']);
  assert.deepEqual(missing(withTargets), ['clipboard.read', 'future.thing']);
  assert.deepEqual(missing(withoutTargets), ['network.access', 'clipboard.read', 'future.thing']);
});

test('blocked names why a record cannot start', () => {
  assert.equal(blocked({ headless: true, disabled: true }), 'תוסף רקע בלבד');
  assert.equal(blocked({ disabled: true }), 'מושבת');
  assert.equal(blocked({}), '');
});

test('sameRequests: a changed folder copy goes back to the review only when it asks for something else', () => {
  const was = { permissions: ['a', 'b'], urls: ['https://x.example'] };
  for (const [now, same, fault] of [
    [{ permissions: ['b', 'a'], urls: ['https://x.example'] }, true, 'the order of a manifest list is no new request'],
    [{ permissions: ['a', 'b', 'c'], urls: ['https://x.example'] }, false, 'an added permission would be granted unseen'],
    [{ permissions: ['a', 'a'], urls: ['https://x.example'] }, false, 'a permission swapped for a repeated one'],
    [{ permissions: ['a'], urls: ['https://x.example'] }, false, 'a dropped permission is a change too'],
    [{ permissions: ['a', 'b'], urls: ['https://x.example', 'https://y.example'] }, false, 'an added target would be reached unseen'],
    [{ permissions: ['a', 'b'], urls: ['https://y.example'] }, false, 'a target swapped for another'],
  ]) assert.equal(sameRequests(now, was), same, fault);
});
