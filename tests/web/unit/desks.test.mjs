import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanDesks, deskSummary } from '../../../web/ui/desks.js';
import { page } from '../../../web/foundation/page.js';

const desk = (extra = {}) => ({ name: 'לימוד', ids: ['a', 'b', 'c'], groups: [{ a: 'a', b: 'b', size: 60 }], active: 'a', ...extra });

test('cleaning stored desks: every rule, one bad group drops the desk', () => {
  const many = Array.from({ length: 501 }, (_, i) => `p${i}`);
  const dropped = [
    ['501 ids', desk({ ids: many, groups: [], active: 'p0' })],
    ['a repeated id', desk({ ids: ['a', 'b', 'a'] })],
    ['no ids', desk({ ids: [], groups: [], active: 'a' })],
    ['an id against the pattern', desk({ ids: ['a', 'B'], groups: [] })],
    ['an id of dots', desk({ ids: ['a', '..'], groups: [] })],
    ['active outside ids', desk({ active: 'z' })],
    ['groups not a list', desk({ groups: null })],
    ['a group naming one plugin twice', desk({ groups: [{ a: 'a', b: 'a', size: 50 }] })],
    ['a plugin in two groups', desk({ groups: [{ a: 'a', b: 'b', size: 50 }, { a: 'c', b: 'a', size: 50 }] })],
    ['a group outside ids', desk({ groups: [{ a: 'a', b: 'z', size: 50 }] })],
    ['a size that is not a finite number', desk({ groups: [{ a: 'a', b: 'b', size: '50' }] })],
    ['an infinite size', desk({ groups: [{ a: 'a', b: 'b', size: Infinity }] })],
    ['a name of spaces', desk({ name: '   ' })],
    ['a name that is not text', desk({ name: 7 })],
    ['not a record', ['a']],
  ];
  for (const [why, value] of dropped) assert.deepEqual(cleanDesks([value]), [], why);
  assert.deepEqual(cleanDesks({ desks: [] }), [], 'not a list');

  const kept = cleanDesks([
    { ...desk({ name: ` ${'ש'.repeat(60)}\u202e `, groups: [{ a: 'a', b: 'b', size: 90, extra: 1 }] }), extra: true },
    desk({ groups: [{ a: 'a', b: 'b', size: 10.5 }] }),
    desk(),
  ]);
  assert.deepEqual(kept, [
    { name: 'ש'.repeat(48), ids: ['a', 'b', 'c'], groups: [{ a: 'a', b: 'b', size: 75 }], active: 'a' },
    { name: 'לימוד', ids: ['a', 'b', 'c'], groups: [{ a: 'a', b: 'b', size: 25 }], active: 'a' },
    { name: 'לימוד', ids: ['a', 'b', 'c'], groups: [{ a: 'a', b: 'b', size: 60 }], active: 'a' },
  ], 'rebuilt with four fields, sizes held in 25 to 75, equal names kept');
});

test('the summary names pairs together, missing plugins as such, and tells same-named plugins apart', () => {
  page.plugins = new Map([['a', { id: 'a', name: 'תהילים' }], ['b', { id: 'b', name: 'מפרשים' }], ['c', { id: 'c', name: 'לוח' }],
    ['n1', { id: 'n1', name: 'פנקס', author: 'לומורה' }], ['n2', { id: 'n2', name: 'פנקס', author: 'Example Studio' }]]);
  const cases = [
    [['a', 'b', 'c'], [{ a: 'a', b: 'b', size: 50 }], 'תהילים לצד מפרשים  •  לוח'],
    [['b', 'a', 'c'], [{ a: 'a', b: 'b', size: 50 }], 'תהילים לצד מפרשים  •  לוח'],
    [['c', 'gone'], [], 'לוח  •  תוסף חסר'],
    [['gone', 'c'], [{ a: 'c', b: 'gone', size: 50 }], 'לוח לצד תוסף חסר'],
    [['n1', 'n2'], [{ a: 'n1', b: 'n2', size: 50 }], 'פנקס (<bdi>לומורה</bdi>) לצד פנקס (<bdi>Example Studio</bdi>)'],
  ];
  for (const [ids, groups, want] of cases) assert.equal(deskSummary(ids, groups).text, want, ids.join());
});
