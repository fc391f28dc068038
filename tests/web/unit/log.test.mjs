import { test } from 'node:test';
import assert from 'node:assert/strict';
import { logCall, logOf } from '../../../web/runtime/log.js';

const ok = (data) => ({ success: true, data, error: null });
const failed = (code, message) => ({ success: false, data: null, error: { code, message } });

test('the bridge log: each call with its size and outcome, refusals marked, newest first', () => {
  const at = Date.UTC(2027, 0, 4, 8, 30, 15, 250);
  logCall('a.log', at, 'storage.set', { key: 'עמוד', value: 1 }, ok(true));
  logCall('a.log', at + 1, 'lumora.fetch', { url: 'https://x.example' }, ok(new Uint8Array(5000)));
  logCall('a.log', at + 2, 'tools.gematria', { text: 'אב' }, failed('error.permission_denied', 'אין הרשאה'));
  logCall('a.log', at + 3, 'ui.showConfirm', {}, failed('error.forbidden', 'נדרשת לשונית פעילה'));
  logCall('a.log', at + 4, 'fs.readFile', { path: 'x' }, failed('error.not_found', 'הקובץ אינו קיים'));
  logCall('a.log', at + 5, 'app.getTheme', undefined, ok({ text: 'x'.repeat(300) }));
  const entries = logOf('a.log');
  assert.deepEqual(entries.map((e) => [e.method, e.ok, e.refused ?? false]), [
    ['app.getTheme', true, false],
    ['fs.readFile', false, false],
    ['ui.showConfirm', false, true],
    ['tools.gematria', false, true],
    ['lumora.fetch', true, false],
    ['storage.set', true, false],
  ], 'newest first; only the host\'s refusals are marked, not a file that is missing');
  assert.equal(entries.at(-1).time, '2027-01-04T08:30:15.250Z');
  assert.equal(entries.at(-1).size, new TextEncoder().encode(JSON.stringify({ key: 'עמוד', value: 1 })).length, 'UTF-8 bytes, not characters');
  assert.equal(entries[0].size, 0, 'a payload refused unread has no size');
  assert.equal(entries[4].result, '5000 bytes', 'bytes by their count, never as a JSON of indexes');
  assert.equal(entries[0].result.length, 201, 'a long result is cut');
  assert.deepEqual([entries[3].code, entries[3].message], ['error.permission_denied', 'אין הרשאה']);
  assert.deepEqual(logOf('other.plugin'), [], 'each plugin its own log');
});

test('the bridge log keeps the last 200 calls', () => {
  for (let n = 0; n < 205; n++) logCall('b.log', n, `m${n}`, {}, ok(n));
  const entries = logOf('b.log');
  assert.equal(entries.length, 200);
  assert.deepEqual([entries[0].method, entries.at(-1).method], ['m204', 'm5']);
});
