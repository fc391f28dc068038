import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clean, countText } from '../../../web/ui/tools/text.js';
import { clockText, minutesOf } from '../../../web/ui/tools/timer.js';
import { entryText, readNotes } from '../../../web/ui/tools/notes.js';
import { dayLetters, fieldValue, fromField, label, noon } from '../../../web/ui/tools/calendar.js';

const ALL = { vowels: true, trop: true, spaces: true };
const NONE = { vowels: false, trop: false, spaces: false };

test('text tool: removes exactly the points and the cantillation marks asked for', () => {
  // [input, cleaning, output, the fault it would catch]
  for (const [input, cleaning, want, fault] of [
    ['בְּרֵאשִׁ֖ית', { ...NONE, vowels: true }, 'בראש֖ית', 'a point left, or a cantillation mark taken with them'],
    ['בְּרֵאשִׁ֖ית', { ...NONE, trop: true }, 'בְּרֵאשִׁית', 'a point taken with the cantillation'],
    ['\u05B0\u05B9\u05BA\u05BD\u05BF\u05C1\u05C2\u05C4\u05C5\u05C7', { ...NONE, vowels: true }, '', 'a listed point (holam haser, meteg, rafe, dots, qamats qatan) kept'],
    ['כָּל־הָעָם׀ אָמֵן׃ \u05C6', ALL, 'כל־העם׀ אמן׃ \u05C6', 'maqaf, paseq, sof pasuq or nun hafukha removed'],
    ['\u0591\u05AF\u05AE', { ...NONE, trop: true }, '', 'a cantillation mark at either end of the range kept'],
    ['  שלום \t\t עולם  \n  שני ', { ...NONE, spaces: true }, 'שלום עולם \n שני', 'a run of spaces or tabs kept, or a line break taken'],
    ['שלום   עולם', NONE, 'שלום   עולם', 'spaces tidied while off'],
  ]) {
    assert.equal(clean(input, cleaning), want, fault);
  }
});

test('text tool: the count line', () => {
  for (const [text, want, fault] of [
    ['', '0 מילים • 0 תווים', 'empty text counted as one word'],
    [' שלום  עולם\nשני ', '3 מילים • 16 תווים', 'white space around words counted as words'],
    ['😀', '1 מילים • 2 תווים', 'characters not counted in code units'],
  ]) {
    assert.equal(countText(text), want, fault);
  }
});

test('timer: the minutes field and the time shown', () => {
  for (const [value, want, fault] of [
    ['30', 30, 'a valid value changed'],
    ['', 1, 'a missing value not reset to 1'],
    ['0', 1, 'zero not reset to 1'],
    ['2.5', 3, 'not rounded'],
    ['0.4', 1, 'rounding to zero not reset to 1'],
    ['-5', 1, 'a negative value kept'],
    ['1000', 720, 'not clamped to 720'],
    ['abc', 1, 'a value that is no number kept'],
  ]) {
    assert.equal(minutesOf(value), want, fault);
  }
  for (const [ms, want, fault] of [
    [30 * 60_000, '30:00', 'the start of a half hour'],
    [720 * 60_000, '720:00', 'minutes cut to two digits'],
    [31_000, '00:31', 'minutes without two digits'],
    [30_001, '00:31', 'part of a second rounded down'],
    [0, '00:00', 'the end'],
  ]) {
    assert.equal(clockText(ms), want, fault);
  }
});

test('notebook: the stored list read back, and the list entries', () => {
  const empty = [{ title: '', body: '' }];
  for (const [stored, want, fault] of [
    [null, empty, 'nothing stored gives no note'],
    [[], empty, 'an empty list gives no note'],
    [{ title: 'a' }, empty, 'a record taken for a list'],
    ['notes', empty, 'a text taken for a list'],
    [[{ title: 'א', body: 'ב', extra: 1 }], [{ title: 'א', body: 'ב' }], 'a note changed or extra fields kept'],
    [[{ title: 5, body: null }, 7], [{ title: '', body: '' }, { title: '', body: '' }], 'a field that is not text, or an entry that is not a record, kept'],
  ]) {
    assert.deepEqual(readNotes(stored), want, fault);
  }
  for (const [note, want, fault] of [
    [{ title: 'כותרת', body: 'גוף' }, 'כותרת', 'the title not first'],
    [{ title: '', body: 'גוף הרשומה' }, 'גוף הרשומה', 'the body not used without a title'],
    [{ title: 'א'.repeat(40), body: '' }, 'א'.repeat(35), 'not cut to 35 characters'],
    [{ title: '  ', body: '' }, 'רשומה חדשה', 'a blank note without the fixed entry'],
  ]) {
    assert.equal(entryText(note), want, fault);
  }
});

test('calendar: labels, grid letters and the date field in local time', () => {
  for (const [date, want, fault] of [
    [noon(2026, 11, 21), 'יום שני, י״א בטבת תשפ״ז', 'day or year not in letters'],
    [noon(2027, 2, 24), 'יום רביעי, ט״ו באדר ב׳ תשפ״ז', 'the 15th, or the second Adar'],
  ]) {
    assert.equal(label(date), want, fault);
  }
  for (const [date, want, fault] of [
    [noon(2026, 8, 12), 'א', 'a geresh on the first'],
    [noon(2026, 8, 26), 'טו', '15 spelled as tens and units'],
    [noon(2026, 8, 27), 'טז', '16 spelled as tens and units'],
    [noon(2026, 9, 10), 'כט', 'marks on the 29th'],
    [noon(2026, 9, 11), 'ל', 'a units letter on the 30th'],
  ]) {
    assert.equal(dayLetters(date), want, fault);
  }
  const picked = fromField('2026-03-01');
  assert.deepEqual([picked.getFullYear(), picked.getMonth(), picked.getDate(), picked.getHours()], [2026, 2, 1, 12], 'read as UTC midnight');
  assert.equal(fieldValue(noon(2026, 0, 5)), '2026-01-05');
  assert.equal(fieldValue(fromField('0050-02-28')), '0050-02-28', 'a year below 100 read as 19xx');
});

test('the built-in records: the five tools in order, with exactly their fields', async () => {
  const { builtins } = await import('../../../web/ui/builtins.js');
  const { baseline } = await import('../../../web/runtime/permissions.js');
  const tool = (slug, name, description, ic, color) => ({
    id: `lumora.builtin.${slug}`, name, description, version: '1.0.0', author: 'לומורה', entrypoint: 'index.html',
    permissions: [], grants: baseline, urls: [], builtin: true, ic, color, fav: false, last: 0, installed: 0,
  });
  assert.deepEqual([...builtins.values()].map(({ m }) => m), [
    tool('gematria', 'גימטריה', 'חישוב ערכי מילים ופסוקים בכמה שיטות גימטריה.', 'aleph', 0),
    tool('calendar', 'לוח עברי', 'עיון בתאריכים עבריים ולועזיים ומעבר בין חודשים.', 'calendar', 1),
    tool('notes', 'פנקס לימוד', 'כתיבת חידושים והערות ושמירתם בדפדפן.', 'note', 2),
    tool('text', 'כלי טקסט', 'הסרת ניקוד וטעמים, סידור רווחים וספירת מילים.', 'text', 3),
    tool('timer', 'שעון לימוד', 'הקצבת זמן לסדר לימוד ומעקב אחר הזמן שנותר.', 'clock', 4),
  ]);
  for (const [id, { m, files }] of builtins) {
    assert.deepEqual([...files.keys()], ['index.html'], id);
    assert.notEqual(m.grants, baseline, `${id} shares the baseline list`);
  }
});
