import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { exportBackup, fromRef, restore } from '../../../web/packages/backup.js';
import { page } from '../../../web/foundation/page.js';
import { useMemory, write } from '../../../web/foundation/store.js';
import { stateChanges } from '../../../web/runtime/storage.js';
import { storeBundle } from '../../../web/runtime/bundles.js';
import { readMeta } from '../../../web/packages/manifest.js';

const enc = new TextEncoder();
const base64 = (bytes) => Buffer.from(bytes).toString('base64');
const manifest = (id) => JSON.stringify({ id, name: `תוסף ${id}`, version: '1.0.0', entrypoint: 'index.html' });
const packageOf = (id) => ({ 'manifest.json': base64(enc.encode(manifest(id))), 'index.html': base64(enc.encode('<h1>שלום</h1>')) });
const newBatch = () => ({ items: [], errors: [] });
const NOTES = { id: 'lumora.builtin.notes', name: 'מחברת', builtin: true, grants: [], permissions: [], urls: [] };

/** A backup file from its object, with a name as the file picker gives one. */
const file = (backup, name = 'kerenta_backup_1.json') => Object.assign(new Blob([JSON.stringify(backup)]), { name });

const ownRow = (id, extra = {}) => ({
  id, fav: true, disabled: true, files: packageOf(id),
  kvStore: [{ namespace: 'default', key: 'מפתח', value_json: '{"a":[1,2]}' }, { namespace: 'other', key: 'x', value_json: '1' }],
  data: { 'files/notes/a.txt': base64(enc.encode('abc')), 'cache/x': 'AAAA' },
  local: [['k', 'v'], ['bad', 1]],
  ...extra,
});

test('own and Kerenta rows become items with their private data', async () => {
  page.plugins = new Map([[NOTES.id, NOTES]]);
  const own = newBatch();
  await restore(file({ lumora: 1, layouts: { desks: [], pins: ['org.a'] }, plugins: [ownRow('org.a'), { id: NOTES.id, fav: true, kvStore: [{ namespace: 'default', key: 'notes', value_json: '[]' }] }] }), own);
  assert.deepEqual(own.errors, []);
  assert.deepEqual(own.layouts, { desks: [], pins: ['org.a'] });
  const [item, tool] = own.items;
  assert.equal(item.m.id, 'org.a');
  assert.deepEqual([item.m.fav, item.m.disabled], [true, true]);
  assert.deepEqual([...item.state.kv], [['מפתח', { a: [1, 2] }]]);
  assert.deepEqual([...item.state.fs.keys()], ['notes', 'notes/a.txt'], 'parent folders made, other data members ignored');
  assert.deepEqual([...item.state.local], [['k', 'v']]);
  assert.deepEqual([tool.builtin, tool.m.fav, tool.files], [true, true, undefined]);

  const kerenta = newBatch();
  const row = { installation: { plugin_id: 'org.a' }, ...ownRow('org.a') };
  delete row.id;
  await restore(file({ lumora: '1', layouts: { pins: ['org.a'] }, plugins: [row] }), kerenta);
  const [k] = kerenta.items;
  assert.equal(kerenta.layouts, undefined, 'a Kerenta backup has no desks or pins');
  assert.deepEqual([k.m.fav, k.m.disabled, k.state.local.size], [false, false, 0], 'marks and local pairs are the own format\'s');
});

test('desks and pins come only with a backup that yields plugins', async () => {
  page.plugins = new Map([[NOTES.id, NOTES]]);
  const layouts = { desks: [], pins: ['org.a'] };
  // [backup, whether it is refused whole, the fault]
  for (const [backup, refused, fault] of [
    [{ lumora: 1, layouts, plugins: [] }, true, 'a backup without plugins brought layouts'],
    [{ lumora: 1, layouts, plugins: [{ files: packageOf('org.x') }] }, false, 'a backup whose every row failed brought layouts'],
  ]) {
    // The batch already holds a plugin from another chosen file, so a review follows.
    const batch = newBatch();
    await restore(file({ lumora: 1, plugins: [ownRow('org.z')] }), batch);
    const outcome = await restore(file(backup), batch).then(() => 'read', (error) => error.message);
    assert.equal(outcome, refused ? 'אין תוספים בגיבוי הזה' : 'read');
    assert.equal(batch.layouts, undefined, fault);
  }
});

test('each row fails alone, by the first failing check', async () => {
  page.plugins = new Map([[NOTES.id, NOTES]]);
  const batch = newBatch();
  // Each row and the line it must leave.
  const rows = [
    [{ files: packageOf('org.x') }, 'backup.json — חסר מזהה בגיבוי'],
    [ownRow('org.b', { data: { 'files/../x': 'AAAA' } }), 'org.b — נתיב קובץ לא תקין'],
    [ownRow('org.c', { kvStore: [{ namespace: 'default', key: 'k', value_json: '{nope' }] }), /^org\.c — /],
    [ownRow('org.d', { files: packageOf('org.other') }), 'org.d — מזהה התוסף שונה מהמזהה בגיבוי'],
    [ownRow('org.e', { files: { ...packageOf('org.e'), 'x.bin': 'not base64!' } }), 'org.e — תוכן מקודד לא תקין'],
    [ownRow('org.f', { files: { ...packageOf('org.f'), 'x.bin': 'sha256:' + 'a'.repeat(64) } }), 'org.f — הגיבוי מפנה לקבצים נפרדים. בחר את תיקיית הגיבויים הכוללת את store'],
    [{ id: NOTES.id }, null],
    [{ id: NOTES.id }, `${NOTES.id} — תוסף כפול`],
    [ownRow('org.g'), null],
  ];
  await restore(file({ lumora: 1, plugins: rows.map(([row]) => row) }, 'backup.json'), batch);
  assert.deepEqual(batch.items.map((item) => item.m.id), [NOTES.id, 'org.g']);
  const lines = rows.map(([, line]) => line).filter(Boolean);
  assert.equal(batch.errors.length, lines.length);
  lines.forEach((line, i) => (line instanceof RegExp ? assert.match(batch.errors[i], line) : assert.equal(batch.errors[i], line)));
});

test('whole files are refused: too large, not JSON, no plugins', async () => {
  const refuse = (blob) => restore(blob, newBatch()).then(() => 'read', (error) => error.message);
  assert.equal(await refuse({ size: 576716801 }), 'קובץ הגיבוי גדול מדי');
  assert.match(await refuse(new Blob(['{"plugins":[1,]}'])), /^קובץ JSON לא תקין/);
  for (const text of ['{"plugins":[]}', '{"plugins":{}}', '[]', '{"lumora":1}']) assert.equal(await refuse(new Blob([text])), 'אין תוספים בגיבוי הזה', text);
});

test('a list too long to gather while the file is checked is read in a second pass', async () => {
  page.plugins = new Map();
  const batch = newBatch();
  const rows = Array.from({ length: 60000 }, (_, i) => ({ id: '', n: i }));
  await restore(file({ lumora: 1, plugins: [...rows, ownRow('org.last')] }, 'many.json'), batch);
  assert.deepEqual(batch.items.map((item) => item.m.id), ['org.last']);
  assert.equal(batch.errors.length, rows.length);
  assert.ok(batch.errors.every((line) => line === 'many.json — חסר מזהה בגיבוי'));
});

test('references resolve in the chosen folder and are checked', async () => {
  const bytes = enc.encode('the object');
  const digits = createHash('sha256').update(bytes).digest('hex');
  const entries = new Map([
    ['backups/kerenta_backup_1.json', new Blob([])],
    [`backups/store/objects/${digits.slice(0, 2)}/${digits}`, new Blob([gzipSync(bytes)])],
    [`backups/store/objects/00/${'0'.repeat(64)}`, new Blob([gzipSync(enc.encode('something else'))])],
  ]);
  assert.deepEqual(await fromRef(`sha256:${digits}`, entries), bytes);
  await assert.rejects(fromRef(`sha256:${'0'.repeat(64)}`, entries), { message: 'חתימת קובץ הגיבוי אינה תואמת' });
  await assert.rejects(fromRef(`sha256:${digits}`, undefined), { message: /^הגיבוי מפנה לקבצים נפרדים/ });
  assert.deepEqual(await fromRef('YWJj'), enc.encode('abc'));
  await assert.rejects(fromRef(7), { message: 'תוכן מקודד לא תקין' });
});

test('an export reads back to the same plugins and data, byte for byte as JSON.stringify', async () => {
  useMemory();
  const files = new Map(Object.entries(packageOf('org.a')).map(([path, text]) => [path, Buffer.from(text, 'base64')]).map(([p, b]) => [p, new Uint8Array(b)]));
  const m = { ...readMeta(files), fav: true };
  const state = { kv: new Map([['ק', 'ערך'], ['n', 0]]), fs: new Map(), local: new Map([['a', 'b']]) };
  const { putVirtual } = await import('../../../web/runtime/storage.js');
  putVirtual(state, 'dir/file.bin', new Uint8Array([1, 2, 3]));
  await write(['meta', m.id, m], ['bundles', m.id, storeBundle(files)], ...stateChanges(m.id, state));
  page.plugins = new Map([[NOTES.id, NOTES], [m.id, m]]);
  page.desks = [{ name: 'שולחן', ids: [m.id], groups: [], active: m.id }];
  page.pinned = new Set([m.id]);

  const blob = await exportBackup();
  const text = await blob.text();
  const backup = JSON.parse(text);
  assert.equal(text, JSON.stringify(backup), 'compact JSON');
  assert.deepEqual(Object.keys(backup), ['lumora', 'created', 'layouts', 'plugins']);
  assert.match(backup.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(backup.layouts, { desks: page.desks, pins: [m.id] });
  assert.deepEqual(backup.plugins.map((row) => Object.keys(row).join()), ['id,fav,files,kvStore,data,local', 'id,fav,disabled,files,kvStore,data,local']);
  assert.deepEqual(backup.plugins[1].data, { 'files/dir/file.bin': 'AQID' }, 'files only, not folders');
  assert.deepEqual(backup.plugins[1].kvStore, [{ namespace: 'default', key: 'ק', value_json: '"ערך"' }, { namespace: 'default', key: 'n', value_json: '0' }]);

  const batch = newBatch();
  await restore(Object.assign(blob, { name: 'Lumora.json' }), batch);
  const item = batch.items.find((i) => i.m.id === m.id);
  assert.deepEqual([...item.files.keys()], [...files.keys()]);
  assert.deepEqual([...item.state.kv], [...state.kv]);
  assert.deepEqual(item.state.fs.get('dir/file.bin').bytes, new Uint8Array([1, 2, 3]));
  assert.equal(item.m.fav, true);
});
