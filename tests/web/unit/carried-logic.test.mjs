// The carried plugins' own logic: which paragraphs of grace after meals a day
// brings, which choices cannot share a day, and the Temple's release order.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { blockedChoices, conditions, defaults, normalDay } from '../../../plugins/grace/src/days.js';
import { said } from '../../../plugins/grace/src/said.js';
import { dayNames, nusachim, paragraphs } from '../../../plugins/grace/src/text.js';
import { compareRelease } from '../../../plugins/temple/src/version.js';

const keys = nusachim.map(([key]) => key);
const idsOf = (day) => said({ ...defaults, ...day }).map(({ paragraph }) => paragraph.id);
const wordsOf = (day, id) => said({ ...defaults, ...day }).find(({ paragraph }) => paragraph.id === id)?.words ?? '';

/** What a choice adds to and takes from the Ashkenazi weekday text. */
function change(day) {
  const [base, next] = [new Set(idsOf({})), new Set(idsOf(day))];
  return { added: [...next].filter((id) => !base.has(id)).sort(), removed: [...base].filter((id) => !next.has(id)).sort() };
}

const festive = ['shir', 'tehilat'];
const withMusaf = [...festive, 'migdol'];
const noTachanun = ['naharot'];

describe('grace after meals: each choice brings its additions and no other', () => {
  const cases = [
    [{ shabbat: true }, ['harachaman-shabbat', 'retzeh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ roshChodesh: true }, ['harachaman-chodesh', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ chanukah: true }, ['chanukah', 'nissim', ...festive], noTachanun],
    [{ purim: true }, ['nissim', 'purim', ...festive], noTachanun],
    [{ zimmun: true }, ['zimmun-answer', 'zimmun-blessed', 'zimmun-call', 'zimmun-end', 'zimmun-leave'], []],
    [{ festival: 'roshHashana' }, ['harachaman-rosh-hashana', 'harachaman-yomtov', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ festival: 'pesach' }, ['harachaman-yomtov', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ festival: 'shavuot' }, ['harachaman-yomtov', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ festival: 'sukkot' }, ['harachaman-sukkah', 'harachaman-yomtov', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
    [{ festival: 'sheminiAtzeret' }, ['harachaman-yomtov', 'yaaleh', ...withMusaf], [...noTachanun, 'magdil']],
  ];
  for (const [day, added, removed] of cases) {
    test(JSON.stringify(day), () => assert.deepEqual(change(day), { added: added.sort(), removed: removed.sort() }));
  }

  test('יעלה ויבוא names the day chosen, in each custom', () => {
    for (const nusach of keys) {
      assert.ok(wordsOf({ nusach, roshChodesh: true }, 'yaaleh').includes(dayNames.roshChodesh[nusach]));
      for (const festival of ['roshHashana', 'pesach', 'shavuot', 'sukkot', 'sheminiAtzeret']) {
        const words = wordsOf({ nusach, festival }, 'yaaleh');
        assert.ok(words.includes(`בְּיוֹם ${dayNames[festival][nusach]}`) && !words.includes('{day}'), `${nusach} ${festival}`);
      }
    }
  });
});

describe('grace after meals: the customs', () => {
  test('the rivers of Babylon are an Ashkenazi weekday custom', () => {
    assert.ok(idsOf({ nusach: 'ashkenaz' }).includes('naharot'));
    assert.ok(!idsOf({ nusach: 'sefard' }).includes('naharot'));
    assert.ok(!idsOf({ nusach: 'edot' }).includes('naharot'));
  });

  test('the wording changes with the custom', () => {
    assert.ok(!wordsOf({ nusach: 'ashkenaz' }, 'hazan').includes('בְּרֶוַח'));
    assert.ok(wordsOf({ nusach: 'sefard' }, 'hazan').includes('בְּרֶוַח'));
    assert.ok(wordsOf({ nusach: 'edot' }, 'hazan').includes('וְשֻׁלְחָנוֹ עָרוּךְ לַכֹּל'));
    assert.ok(idsOf({ nusach: 'edot' }).includes('harachaman-torah') && !idsOf({ nusach: 'ashkenaz' }).includes('harachaman-torah'));
  });

  test('every paragraph names a known condition, only known customs, and has vowel points', () => {
    for (const paragraph of paragraphs) {
      assert.ok(conditions[paragraph.when], `${paragraph.id}: unknown condition ${paragraph.when}`);
      for (const part of paragraph.parts) {
        if (typeof part === 'string') continue;
        for (const key of Object.keys(part)) assert.ok(keys.includes(key), `${paragraph.id}: unknown custom ${key}`);
      }
      assert.match(paragraph.parts.map((part) => (typeof part === 'string' ? part : Object.values(part).join(''))).join(''), /[\u05B0-\u05BC]/);
    }
    assert.equal(new Set(paragraphs.map((p) => p.id)).size, paragraphs.length, 'two paragraphs share an ID');
  });
});

describe('grace after meals: days that cannot meet', () => {
  const cases = [
    [{}, []],
    [{ chanukah: true }, ['festival', 'purim']],
    [{ purim: true }, ['chanukah', 'festival', 'roshChodesh']],
    [{ roshChodesh: true }, ['festival', 'purim']],
    [{ roshChodesh: true, chanukah: true }, ['festival', 'purim']],
    [{ festival: 'sukkot' }, ['chanukah', 'purim', 'roshChodesh']],
    [{ shabbat: true, zimmun: true, festival: 'pesach' }, ['chanukah', 'purim', 'roshChodesh']],
  ];
  for (const [day, blocked] of cases) {
    test(`blocked with ${JSON.stringify(day)}`, () => assert.deepEqual([...blockedChoices({ ...defaults, ...day })].sort(), blocked));
  }

  const stored = [
    ['nothing stored', null, defaults],
    ['values of the wrong kind', { nusach: 'x', shabbat: 'yes', festival: 7 }, defaults],
    ['Hanukkah and Purim together keep the first', { chanukah: true, purim: true }, { ...defaults, chanukah: true }],
    ['a festival with Rosh Chodesh keeps the festival', { festival: 'pesach', roshChodesh: true, shabbat: true }, { ...defaults, festival: 'pesach', shabbat: true }],
    ['a possible day is kept whole', { nusach: 'edot', shabbat: true, roshChodesh: true, chanukah: true, zimmun: true }, { ...defaults, nusach: 'edot', shabbat: true, roshChodesh: true, chanukah: true, zimmun: true }],
  ];
  for (const [name, value, expected] of stored) {
    test(`a stored day: ${name}`, () => assert.deepEqual(normalDay(value, keys), expected));
  }
});

describe('the Temple: release order', () => {
  const cases = [
    ['1.0.1', '1.0.0', 1],
    ['1.0.0', '1.0.0', 0],
    ['0.9.9', '1.0.0', -1],
    ['1.10.0', '1.9.0', 1],
    ['1.0.0', '1.0.0-beta.1', 1],
    ['1.0.0-beta.2', '1.0.0-beta.1', 1],
    ['1.0.0+build.5', '1.0.0', 0],
    ['1.0.0+build-5', '1.0.0', 0],
  ];
  for (const [a, b, sign] of cases) test(`${a} against ${b}`, () => assert.equal(Math.sign(compareRelease(a, b)), sign));
});
