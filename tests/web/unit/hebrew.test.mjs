import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gematria, hebNum, dateText } from '../../../web/ui/hebrew.js';

test('gematria values by method, kolel and the characters that count nothing', () => {
  // [request, value, words, the fault it would catch]
  for (const [request, value, words, fault] of [
    [{ text: 'בראשית' }, 913, 1, 'the method does not default to regular'],
    [{ text: 'בראשית', method: 'small' }, 13, 1, 'small keeps tens and hundreds'],
    [{ text: 'בראשית', withKolel: true }, 914, 1, 'kolel adds nothing or more than one a word'],
    [{ text: 'שלום', method: 'regular' }, 376, 1, 'a final letter is not read as its ordinary form'],
    [{ text: 'שלום', method: 'finalLetters' }, 936, 1, 'final mem is not 600'],
    [{ text: 'אמן' }, 91, 1, 'final nun is not 50'],
    [{ text: 'אמן', method: 'finalLetters' }, 741, 1, 'final nun is not 700'],
    [{ text: 'ךםןףץ', method: 'finalLetters' }, 3500, 1, 'the final forms are not 500 to 900'],
    [{ text: 'ךםןףץ', method: 'small' }, 2 + 4 + 5 + 8 + 9, 1, 'small reads a final form by its own index'],
    [{ text: 'קרשת', method: 'small' }, 10, 1, 'small leaves hundreds above one digit'],
    [{ text: 'שלום עליכם' }, 546, 2, 'the blank counts'],
    [{ text: '  שלום\tעליכם\n', withKolel: true }, 548, 2, 'white space outside the words counts as words'],
    [{ text: 'בְּרֵאשִׁ֖ית' }, 913, 1, 'vowel points or cantillation add value'],
    [{ text: 'abc 123, ?!' }, 0, 3, 'Latin letters, digits or punctuation add value'],
    [{ text: '𝔸א' }, 1, 1, 'a character outside the basic plane breaks the walk'],
    [{ text: '', withKolel: true }, 0, 0, 'empty text gives a word for kolel'],
    [{ text: '   ' }, 0, 0, 'blank text gives a word'],
    [{ text: 'א'.repeat(2000) }, 2000, 1, 'the longest text is refused'],
    [{ text: 'א', withKolel: 'yes' }, 1, 1, 'a kolel flag that is not true counts'],
  ]) {
    assert.deepEqual(gematria(request), { value, method: request.method ?? 'regular', words }, fault);
  }
});

test('gematria refuses what is not a text of at most 2,000 characters by a known method', () => {
  for (const [request, fault] of [
    [{ text: 'א'.repeat(2001) }, 'a text over the limit'],
    [{ text: '😀'.repeat(1001) }, 'a limit counted in code points instead of code units'],
    [{}, 'a missing text'],
    [{ text: 42 }, 'a number as text'],
    [{ text: 'א', method: 'gadol' }, 'an unknown method'],
    [{ text: 'א', method: null }, 'a null method'],
    [{ text: 'א', method: 'toString' }, 'a method name that is an object member'],
  ]) {
    assert.throws(() => gematria(request), { message: 'פרמטרים לא תקינים', code: 'error.invalid_params' }, fault);
  }
});

test('hebNum writes numerals with geresh or gershayim', () => {
  for (const [n, want, fault] of [
    [1, 'א׳', 'a single letter without geresh'],
    [5, 'ה׳', 'a single letter without geresh'],
    [10, 'י׳', 'a round ten gets a units letter'],
    [15, 'ט״ו', '15 spelled as tens and units'],
    [16, 'ט״ז', '16 spelled as tens and units'],
    [20, 'כ׳', 'a round ten gets gershayim'],
    [29, 'כ״ט', 'gershayim not before the last letter'],
    [115, 'קט״ו', '15 above a hundred spelled as tens and units'],
    [400, 'ת׳', 'four hundred'],
    [500, 'ת״ק', 'hundreds above 400 do not start with tav'],
    [787, 'תשפ״ז', 'a year of the century'],
    [800, 'ת״ת', 'two tavs'],
    [999, 'תתקצ״ט', 'the largest three-digit number'],
  ]) {
    assert.equal(hebNum(n), want, fault);
  }
});

test('dateText: the Hebrew date of a local moment, from the formatter', () => {
  // Local times, so the cases hold in every time zone.
  for (const [date, want, fault] of [
    [new Date(2026, 11, 21, 12), 'יום שני, י״א בטבת תשפ״ז', 'the month without its prefix, or the year not cut to three digits'],
    [new Date(2027, 2, 23, 12), 'יום שלישי, י״ד באדר ב׳ תשפ״ז', 'the second Adar of a leap year'],
    [new Date(2027, 2, 24, 12), 'יום רביעי, ט״ו באדר ב׳ תשפ״ז', 'the 15th spelled as tens and units'],
    [new Date(2026, 8, 12, 12), 'יום שבת, א׳ בתשרי תשפ״ז', 'the new year'],
    [new Date(2026, 11, 21, 23, 59, 59), 'יום שני, י״א בטבת תשפ״ז', 'the day changes before local midnight'],
    [new Date(2026, 11, 22, 0, 0, 1), 'יום שלישי, י״ב בטבת תשפ״ז', 'the day does not change at local midnight'],
  ]) {
    assert.equal(dateText(date), want, fault);
  }
});
