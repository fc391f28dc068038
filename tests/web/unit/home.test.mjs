// The home view's selection, order and counts, and the marks of a plugin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pickRows, selectCards, tellApart } from '../../../web/ui/selection.js';
import { coverColour, coverMark, leather, leatherIndex, little, symbol, tile, templeLeather } from '../../../web/ui/marks.js';
import { templeId } from '../../../web/packages/manifest.js';

const builtins = ['calendar', 'gematria', 'notes', 'zmanim', 'text'].map((slug, color) => ({
  id: `lumora.builtin.${slug}`, name: `כלי ${slug}`, builtin: true, installed: 0, last: 0, color,
}));
const plugin = (id, extra = {}) => ({ id, name: id, description: '', author: '', installed: 1000, last: 0, ...extra });

const state = (extra = {}) => ({ view: 'all', filter: 'all', sort: 'default', query: '', ...extra });
const ids = (result) => result.shown.map((p) => p.id);

test('counts count the view\'s base set, before search and filter', () => {
  const table = [
    ...builtins,
    plugin('a', { fav: true, last: 5 }),
    plugin('b', { fav: true }),
    { ...builtins[0], id: 'lumora.builtin.x', fav: true },
    plugin('c', { last: 9 }),
  ];
  const cases = [
    ['only built-ins: 5, 0 and 5', builtins, state(), [5, 0]],
    ['favourites only in fav', table, state({ view: 'fav' }), [3, 2]],
    ['the query leaves counts alone', table, state({ view: 'fav', query: 'zzz' }), [3, 2]],
    ['the filter leaves counts alone', table, state({ filter: 'builtin' }), [9, 3]],
    ['recent counts the opened ones', table, state({ view: 'recent' }), [2, 2]],
  ];
  for (const [why, plugins, s, [total, added]] of cases) {
    const result = selectCards(plugins, s);
    assert.deepEqual([result.total, result.added], [total, added], why);
  }
  assert.deepEqual(ids(selectCards(builtins, state({ filter: 'added' }))), [], 'no added plugin: nothing shown');
});

test('the query matches name, description, id and author joined by single spaces, lower-cased', () => {
  const table = [plugin('org.x.tool', { name: 'Psalms Reader', description: 'Daily chapter', author: 'Levi' }), plugin('other')];
  const cases = [
    ['end of the name, a space, start of the description', 'reader daily', ['org.x.tool']],
    ['description then id', 'chapter org.x', ['org.x.tool']],
    ['id then author', 'tool levi', ['org.x.tool']],
    ['query is trimmed and lower-cased', '  PSALMS ', ['org.x.tool']],
    ['two spaces between fields do not match', 'reader  daily', []],
    ['empty query matches all', '', ['org.x.tool', 'other']],
  ];
  for (const [why, query, want] of cases) assert.deepEqual(ids(selectCards(table, state({ query }))), want, why);
});

test('orders: newest installation first, Hebrew names, last opening; stable', () => {
  const table = [
    ...builtins.slice(0, 2),
    plugin('old', { name: 'בית', installed: 100, last: 30 }),
    plugin('new', { name: 'אבן', installed: 900, last: 10 }),
    plugin('mid', { name: 'גשר', installed: 500, last: 20 }),
  ];
  const cases = [
    ['default: newest first, built-ins last in registration order', state(),
      ['new', 'mid', 'old', 'lumora.builtin.calendar', 'lumora.builtin.gematria']],
    ['by name in Hebrew collation', state({ sort: 'name', filter: 'added' }), ['new', 'old', 'mid']],
    ['by last opening', state({ sort: 'recent', filter: 'added' }), ['old', 'mid', 'new']],
    ['the recent view orders by last opening even when sorting by name', state({ view: 'recent', sort: 'name' }), ['old', 'mid', 'new']],
  ];
  for (const [why, s, want] of cases) assert.deepEqual(ids(selectCards(table, s)), want, why);
});

test('cover colours: Temple fixed, built-ins by their index, others by the id hash', () => {
  // h = (h × 31 + code unit) mod 9 over the id
  const hash = (id) => [...id].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 9, 0);
  const cases = [
    [plugin(templeId), templeLeather],
    [{ ...builtins[3] }, leather[3]],
    [plugin('a'), leather[97 % 9]],
    [plugin('org.example.psalms'), leather[hash('org.example.psalms')]],
  ];
  for (const [p, want] of cases) assert.equal(coverColour(p), want, p.id);
  assert.equal(leatherIndex('ab'), (((97 % 9) * 31) + 98) % 9);
});

test('marks: symbol, cover and tile content by precedence', () => {
  const svgOf = (markup) => /<path d="([^"]+)"/.exec(String(markup))?.[1];
  const icon = (name) => svgOf(little({ id: 'x', ic: name }));
  const cases = [
    ['temple', symbol(plugin(templeId, { ic: 'note' })), 'temple'],
    ['note becomes feather', symbol({ id: 'x', ic: 'note' }), 'feather'],
    ['aleph becomes book', symbol({ id: 'x', ic: 'aleph' }), 'book'],
    ['own icon', symbol({ id: 'x', ic: 'clock' }), 'clock'],
    ['no icon', symbol({ id: 'x' }), 'puzzle'],
  ];
  for (const [why, got, want] of cases) assert.equal(got, want, why);

  const image = 'data:image/png;base64,AAAA';
  assert.match(String(coverMark({ id: 'x', ic: 'aleph', image })), /אב/);
  assert.equal(svgOf(coverMark({ id: 'x', builtin: true, ic: 'note', image })), icon('note'), 'built-in: its symbol over its image');
  assert.match(String(coverMark(plugin('x', { image }))), /<img src="data:image\/png;base64,AAAA"/);
  assert.equal(svgOf(coverMark(plugin('x', { iconName: 'textbook' }))), icon('text'), 'cover: the glyph that starts earliest');
  assert.match(String(coverMark(plugin('x', { name: '<ש>' }))), /<b class="initial">&lt;<\/b>/, 'initial escaped');
  assert.equal(svgOf(tile(plugin('x', { iconName: 'textbook' }))), icon('book'), 'tile: the first glyph of the list found');
  assert.equal(svgOf(tile(plugin('x'))), icon('puzzle'));
  assert.match(String(tile(plugin('x', { image, ic: 'aleph' }))), /<img/, 'tile: image first');
  assert.match(String(tile({ id: 'abcdefg', color: 2 })), /--fg:#45638d;--tint:#e5ecf8/, 'its colour index');
  assert.match(String(tile({ id: 'abcdefg' })), /--fg:#326a60/, 'else id length mod 6');
  assert.doesNotMatch(String(little(plugin(templeId, { image }))), /<img/, 'Temple keeps its own mark');
  assert.match(String(little(plugin('x', { image }))), /width="23"/);
});

test('picker rows: no row for the side id; pinned, then last opened, then name', () => {
  const table = [
    plugin('a', { name: 'גימל', last: 0 }),
    plugin('b', { name: 'אלף', last: 0 }),
    plugin('c', { name: 'בית', last: 50, author: 'Moshe' }),
    plugin('d', { name: 'דלת', last: 10 }),
    plugin('side', { name: 'צד', last: 99 }),
  ];
  const rows = (extra) => pickRowsOf({ side: 'side', query: '', pinned: new Set(), ...extra });
  const pickRowsOf = (s) => pickRows(table, s).map((p) => p.id);
  const cases = [
    ['last opening, then Hebrew names', rows({}), ['c', 'd', 'b', 'a']],
    ['pinned first', rows({ pinned: new Set(['a', 'd']) }), ['d', 'a', 'c', 'b']],
    ['author joins the query text', rows({ query: ' moshe ' }), ['c']],
    ['name then author, joined by a blank', rows({ query: 'בית moshe' }), ['c']],
    ['no side id: every plugin', pickRowsOf({ side: '', query: '', pinned: new Set() }), ['side', 'c', 'd', 'b', 'a']],
  ];
  for (const [why, got, want] of cases) assert.deepEqual(got, want, why);
});

test('same-named plugins are told apart by author, or by id where the author is shared too', () => {
  const table = [
    plugin('lumora.builtin.notes', { name: 'פנקס לימוד', author: 'לומורה' }),
    plugin('org.example.notes', { name: 'פנקס לימוד', author: 'Example Studio' }),
    plugin('a.one', { name: 'לוח', author: 'X' }), plugin('a.two', { name: 'לוח', author: 'X' }), plugin('a.three', { name: 'לוח' }),
    plugin('solo', { name: 'יחיד', author: 'X' }),
  ];
  assert.deepEqual([...tellApart(table)], [
    ['lumora.builtin.notes', 'לומורה'], ['org.example.notes', 'Example Studio'],
    ['a.one', 'a.one'], ['a.two', 'a.two'], ['a.three', 'a.three'],
  ]);
});
