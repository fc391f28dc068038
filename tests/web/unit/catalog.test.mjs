// Catalog conversion, release order and store addresses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { page } from '../../../web/foundation/page.js';
import { official, templeId } from '../../../web/packages/manifest.js';
import {
  apiAddress, compareRelease, connectionOptions, convertCatalog, downloadAddress, hasUpdate, installedFor,
  shopCaption, storeLink,
} from '../../../web/store/catalog.js';
import { captions } from '../../../web/store/snapshot.js';

const ID = '0123456789abcdef01234567';
const OTHER = '0123456789abcdef0123456f';
const HASH = 'AB'.repeat(32);
const entry = (extra = {}) => ({
  id: ID, name: 'לוח', version: '1.2.3', supportsDirectInstall: true, sha256: HASH, ...extra,
});
/** The one row a catalog of one entry gives, or the message it fails with. */
function convertOne(value) {
  try {
    const rows = convertCatalog([value]);
    assert.equal(rows.length, 1);
    return rows[0];
  } catch (error) {
    return error.message;
  }
}

test('compareRelease orders releases by their numeric parts', () => {
  for (const [a, b, sign, fault] of [
    ['1.10.0', '1.9.0', 1, 'parts compared as text'],
    ['1.9.0', '1.10.0', -1, 'older not negative'],
    ['1.0.0-2', '1.0.0', 1, 'a numeric suffix not newer'],
    ['1.0.0+5', '1.0.0', 1, 'a build number not newer'],
    ['1.0.0-beta', '1.0.0', 0, 'a word suffix not counted as 0'],
    ['1.0.0', '1.0.0.0', 0, 'a missing part not counted as 0'],
    ['2.0.0', '10.0.0', -1, 'major parts compared as text'],
    ['1..0', '1.0.0', 0, 'an empty part not counted as 0'],
  ]) assert.equal(Math.sign(compareRelease(a, b)), sign, `${a} vs ${b}: ${fault}`);
});

test('convertCatalog builds each field by its rule', () => {
  const row = convertOne(entry({
    pluginUid: 'org.example.luach', name: ` \u202e${'ש'.repeat(100)}\n`, version: '1.2.3+build.7', author: 'a\tb',
    pluginFileSize: '2048', shortDescription: '', description: 'long text', tags: ['x', 5, ' ', ...Array(20).fill('t'.repeat(50))],
    ratingAvg: 4.5, ratingCount: 'many', downloadCount: '17', requiresNetwork: 'true', hasService: false, image: 'icon.png',
  }));
  assert.deepEqual(Object.keys(row), ['id', 'uid', 'name', 'version', 'author', 'size', 'description', 'long', 'tags',
    'sha', 'rating', 'ratings', 'count', 'requiresNetwork', 'service', 'canInstall', 'hasImage'], 'fields out of order');
  assert.equal(row.name, 'ש'.repeat(85), 'name not cleaned and cut at 85');
  assert.equal(row.author, 'a b');
  assert.equal(row.size, 2048, 'numeric string size not read');
  assert.equal(row.description, 'long text', 'empty short description not replaced by the description');
  assert.equal(row.tags.length, 14, 'tags not the first 16 with empty ones dropped');
  assert.equal(row.tags[1], 't'.repeat(42), 'tag not cut at 42');
  assert.equal(row.sha, HASH.toLowerCase(), 'hash not kept in lower case');
  assert.deepEqual([row.rating, row.ratings, row.count], [4.5, 0, 17]);
  assert.deepEqual([row.requiresNetwork, row.service, row.canInstall, row.hasImage], [false, false, true, true]);
});

test('convertCatalog keeps, refuses or marks entries', () => {
  for (const [value, want, fault] of [
    [entry({ versions: [{ version: '1.2.3', sha256: 'c'.repeat(64) }] }), { sha: 'c'.repeat(64) }, 'matching release hash not taken'],
    [entry({ versions: [{ version: '1.2.3' }] }), { sha: '', canInstall: false }, 'own hash used though the matching release has none'],
    [entry({ versions: [{ version: '1.2.2', sha256: 'c'.repeat(64) }] }), { sha: HASH.toLowerCase() }, 'own hash not used without a match'],
    [entry({ isLatestVersion: false }), { sha: '', canInstall: false }, 'an old version kept its hash'],
    [entry({ hasService: true }), { service: true, canInstall: false }, 'a service plugin is installable'],
    [entry({ supportsDirectInstall: 'true' }), { canInstall: false }, 'a non-boolean direct install counted'],
    [entry({ version: `1.0.0-${'a'.repeat(70)}` }), { version: `1.0.0-${'a'.repeat(58)}` }, 'a long version not cut to 64 and kept'],
    [entry({ image: 0 }), { hasImage: false }, 'a zero image counted as an icon'],
    [entry({ pluginUid: 7 }), { uid: '' }, 'a non-string plugin ID kept'],
    [entry({ sha256: 'abc' }), 'החנות לא החזירה תוספים זמינים', 'a malformed hash kept'],
    [entry({ versions: [{ version: '1.2.3', sha256: 'g'.repeat(64) }] }), 'החנות לא החזירה תוספים זמינים', 'a malformed release hash kept'],
    [entry({ pluginUid: 'Org.Example' }), 'החנות לא החזירה תוספים זמינים', 'an invalid plugin ID kept'],
    [entry({ pluginUid: '...' }), 'החנות לא החזירה תוספים זמינים', 'a plugin ID of dots kept'],
    [entry({ id: ID.toUpperCase() }), 'החנות לא החזירה תוספים זמינים', 'an upper-case store ID kept'],
    [entry({ version: 'v1.2.3' }), 'החנות לא החזירה תוספים זמינים', 'a bad version kept'],
    [entry({ name: ' \n ' }), 'החנות לא החזירה תוספים זמינים', 'a blank name kept'],
    [{ ID, Name: 'x', version: '1.0.0' }, 'החנות לא החזירה תוספים זמינים', 'member names matched without case'],
    [null, 'החנות לא החזירה תוספים זמינים', 'a null entry kept'],
  ]) {
    const got = convertOne(value);
    if (typeof want === 'string') assert.equal(got, want, fault);
    else assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got[k]])), want, fault);
  }
});

test('convertCatalog refuses a catalog that is not a list of at most 4000', () => {
  for (const value of [{}, null, 'text', Array(4001).fill(entry())]) {
    assert.throws(() => convertCatalog(value), { message: 'מבנה קטלוג לא תקין' });
  }
  assert.equal(convertCatalog(Array(4000).fill(entry())).length, 1, 'a catalog of 4000 refused');
});

test('convertCatalog keeps the first of two entries with one ID, in catalog order', () => {
  const rows = convertCatalog([
    entry({ id: OTHER, version: 'bad' }), entry({ name: 'ראשון' }), entry({ id: OTHER, name: 'אחר' }), entry({ name: 'שני' }),
  ]);
  assert.deepEqual(rows.map((r) => r.name), ['ראשון', 'אחר'], 'a skipped entry blocked its ID, or the last duplicate won');
});

const row = convertOne(entry({ version: '1.0.0+build.5' }));

test('store addresses in each mode', () => {
  try {
    page.withLauncher = true;
    page.launcherKey = 'token';
    assert.deepEqual([apiAddress('', ''), apiAddress(ID, 'image'), apiAddress(ID, 'download', row)],
      ['/store/catalog', `/store/icon/${ID}`, `/store/package/${ID}/1.0.0+build.5`], 'launcher addresses');
    assert.deepEqual(connectionOptions(AbortSignal.abort()).headers, { 'X-Lumora-Session': 'token' });
    assert.equal(connectionOptions(AbortSignal.abort()).mode, 'same-origin');
    page.withLauncher = false;
    assert.deepEqual([apiAddress('', ''), apiAddress(ID, 'image'), apiAddress(ID, 'download', row)], [
      `${official}/api/plugins?appVersion=0.9.99`, `${official}/api/plugins/${ID}/image`,
      `${official}/api/plugins/${ID}/download?version=1.0.0%2Bbuild.5`,
    ], 'direct addresses');
    const direct = connectionOptions(AbortSignal.abort());
    assert.equal(direct.headers, undefined, 'a header sent to the store');
    assert.deepEqual([direct.mode, direct.redirect, direct.credentials, direct.referrerPolicy, direct.cache],
      ['cors', 'error', 'omit', 'no-referrer', 'no-store']);
  } finally {
    page.withLauncher = false;
    page.launcherKey = '';
  }
  assert.equal(storeLink(row), `${official}/plugins/${ID}`);
  assert.equal(storeLink(), `${official}/plugins/all`);
});

test('store addresses refuse what the store would not know', () => {
  for (const [call, message] of [
    [() => apiAddress('', 'image'), 'כתובת חנות לא תקינה'],
    [() => apiAddress(ID.toUpperCase(), 'image'), 'כתובת חנות לא תקינה'],
    [() => apiAddress(ID, ''), 'כתובת חנות לא תקינה'],
    [() => apiAddress(`${ID}/../x`, 'image'), 'כתובת חנות לא תקינה'],
    [() => apiAddress(ID, 'download'), 'הגרסה חסרה'],
    [() => apiAddress(OTHER, 'download', row), 'הגרסה חסרה'],
    [() => apiAddress(ID, 'download', { ...row, version: '1.0' }), 'הגרסה חסרה'],
    [() => downloadAddress({ ...row, version: '1.0.0?x=1' }), 'פרטי ההורדה אינם תקינים'],
    [() => downloadAddress({ ...row, id: 'x' }), 'פרטי ההורדה אינם תקינים'],
  ]) assert.throws(call, { message });
});

test('installedFor prefers the plugin ID, then the store ID; hasUpdate compares versions', () => {
  const byUid = { ...row, uid: 'org.example.luach', version: '1.0.1' };
  try {
    page.plugins.set('other', { id: 'other', version: '0.1.0', storeId: ID });
    assert.equal(installedFor(byUid)?.id, 'other', 'store ID not used without a plugin of the row\'s ID');
    page.plugins.set('org.example.luach', { id: 'org.example.luach', version: '1.0.0' });
    assert.equal(installedFor(byUid)?.id, 'org.example.luach', 'a local plugin with the row\'s ID not counted as installed');
    assert.equal(hasUpdate(byUid), true);
    assert.equal(hasUpdate({ ...byUid, version: '1.0.0-beta' }), false, 'an equal release counted as update');
    assert.equal(installedFor({ ...row, id: OTHER }), undefined);
    assert.equal(hasUpdate({ ...row, id: OTHER }), false);
  } finally {
    page.plugins.clear();
  }
});

test('shopCaption falls back from fixed captions to tags to counts', () => {
  captions[OTHER] = 'ברכה קבועה';
  for (const [extra, want] of [
    [{ id: OTHER, tags: ['א'] }, 'ברכה קבועה'],
    [{ uid: templeId }, 'סיור בתלת־ממד בבית הראשון ובבית השני. פתיחת ספרים בקרנטה אינה זמינה כאן.'],
    [{ tags: ['מראה תואם לקרנטה', 'א', 'ב', 'ג', 'ד', 'ה'] }, 'א • ב • ג • ד'],
    [{ tags: ['מראה תואם לקרנטה'], count: 12345 }, `${(12345).toLocaleString('he-IL')} הורדות מחנות קרנטה`],
    [{ tags: [], count: 0 }, 'תוסף מחנות קרנטה'],
  ]) assert.equal(shopCaption({ ...row, ...extra }), want);
});
