// Which day the reader says grace on: the choices, which of them cannot fall
// on one day, and the conditions the paragraphs of text.js name.

/** @typedef {typeof defaults} Day */

/** The day's choices and their defaults: a weekday meal, Ashkenazi wording. */
export const defaults = {
  nusach: 'ashkenaz',
  shabbat: false,
  roshChodesh: false,
  chanukah: false,
  purim: false,
  zimmun: false,
  festival: 'none',
};

/** The check boxes, in their order, with their names. */
export const marks = [
  ['shabbat', 'שבת'],
  ['roshChodesh', 'ראש חודש'],
  ['chanukah', 'חנוכה'],
  ['purim', 'פורים'],
  ['zimmun', 'זימון'],
];

/** The festival radio buttons, in their order. */
export const festivals = [
  ['none', 'ללא חג'],
  ['roshHashana', 'ראש השנה'],
  ['pesach', 'פסח'],
  ['shavuot', 'שבועות'],
  ['sukkot', 'סוכות'],
  ['sheminiAtzeret', 'שמיני עצרת'],
];

/**
 * Pairs that never fall on one day. Hanukkah and Purim are months apart and
 * far from every festival; Rosh Chodesh never falls on Purim or on a festival
 * (Rosh Hashana is its own day of remembrance in the text). Shabbat can meet
 * any of them, and the meal can always be said with zimmun.
 */
const apart = [
  ['chanukah', 'purim'],
  ['roshChodesh', 'purim'],
  ['chanukah', 'festival'],
  ['purim', 'festival'],
  ['roshChodesh', 'festival'],
];

/** @param {typeof defaults} day @param {string} choice */
const isOn = (day, choice) => (choice === 'festival' ? day.festival !== 'none' : day[choice] === true);

/**
 * The choices that cannot be added to the day as it is: a check box whose
 * partner is on, or every festival but "none" while a partner of `festival` is on.
 * @param {typeof defaults} day @returns {Set<string>}
 */
export function blockedChoices(day) {
  const blocked = new Set();
  for (const [a, b] of apart) {
    if (isOn(day, a)) blocked.add(b);
    if (isOn(day, b)) blocked.add(a);
  }
  return blocked;
}

/**
 * A stored day made whole and possible: unknown or mistyped values take their
 * defaults, and a choice that clashes with an earlier one is dropped.
 * @param {any} stored @param {string[]} nusachKeys
 */
export function normalDay(stored, nusachKeys) {
  const day = { ...defaults };
  if (!stored || typeof stored !== 'object') return day;
  if (nusachKeys.includes(stored.nusach)) day.nusach = stored.nusach;
  if (festivals.some(([key]) => key === stored.festival)) day.festival = stored.festival;
  for (const [key] of marks) {
    if (stored[key] !== true) continue;
    if (blockedChoices(day).has(key)) continue;
    day[key] = true;
  }
  if (day.festival !== 'none' && blockedChoices({ ...day, festival: 'none' }).has('festival')) day.festival = 'none';
  return day;
}

/** Days with an additional prayer: מגדול instead of מגדיל. @param {typeof defaults} d */
const withMusaf = (d) => d.shabbat || d.roshChodesh || d.festival !== 'none';
/** Days without tachanun: the song of ascents before grace. @param {typeof defaults} d */
const festive = (d) => withMusaf(d) || d.chanukah || d.purim;

/** The conditions named by the paragraphs' `when`. */
export const conditions = {
  always: () => true,
  weekday: (d) => !festive(d),
  festive,
  zimmun: (d) => d.zimmun,
  shabbat: (d) => d.shabbat,
  roshChodesh: (d) => d.roshChodesh,
  chanukah: (d) => d.chanukah,
  purim: (d) => d.purim,
  miracles: (d) => d.chanukah || d.purim,
  yaaleh: (d) => d.roshChodesh || d.festival !== 'none',
  yomTov: (d) => d.festival !== 'none',
  roshHashana: (d) => d.festival === 'roshHashana',
  sukkot: (d) => d.festival === 'sukkot',
  magdil: (d) => !withMusaf(d),
  migdol: withMusaf,
};

/** The day's name in יעלה ויבוא: the festival's, else Rosh Chodesh's. @param {typeof defaults} d */
export const dayKey = (d) => (d.festival !== 'none' ? d.festival : 'roshChodesh');
