// @ts-check
// Hebrew letters as numbers: gematria of a text, Hebrew numerals, and the
// header's Hebrew date. Pure: the date comes from the browser's own Hebrew
// calendar, never from arithmetic of ours.

const LETTERS = 'אבגדהוזחטיכלמנסעפצקרשת';
const FINALS = 'ךםןףץ';
const FINAL_BASES = 'כמנפצ';
const METHODS = ['regular', 'small', 'finalLetters'];
const MAX_TEXT = 2000;
export const INVALID_TEXT = 'פרמטרים לא תקינים';

/** @typedef {'regular' | 'small' | 'finalLetters'} Method */
/** @typedef {{ text?: unknown, method?: unknown, withKolel?: unknown }} GematriaRequest */
/** @typedef {{ value: number, method: Method, words: number }} GematriaResult */

/** The refusal of a malformed request; the bridge answers it as invalid parameters. */
export class GematriaError extends Error {
  constructor() {
    super(INVALID_TEXT);
    this.code = 'error.invalid_params';
  }
}

/** @param {string} text */
export const wordCount = (text) => text.trim().split(/\s+/).filter(Boolean).length;

/** @param {string} char @param {Method} method */
function letterValue(char, method) {
  const final = FINALS.indexOf(char);
  if (final >= 0 && method === 'finalLetters') return 500 + 100 * final;
  const i = LETTERS.indexOf(final >= 0 ? FINAL_BASES[final] : char);
  if (i < 0) return 0;
  const digit = 1 + (i % 9);
  return method === 'small' ? digit : digit * 10 ** Math.floor(i / 9);
}

/**
 * The value of a text by one of three methods; with kolel, one more per word.
 * @param {GematriaRequest} request
 * @returns {GematriaResult}
 */
export function gematria({ text, method = 'regular', withKolel = false }) {
  if (typeof text !== 'string' || text.length > MAX_TEXT || typeof method !== 'string' || !METHODS.includes(method)) {
    throw new GematriaError();
  }
  const chosen = /** @type {Method} */ (method);
  const words = wordCount(text);
  let value = 0;
  for (const char of text) value += letterValue(char, chosen);
  if (withKolel === true) value += words;
  return { value, method: chosen, words };
}

const HUNDREDS = 'קרש';
const TENS = 'יכלמנסעפצ';
const UNITS = 'אבגדהוזחט';

/**
 * Letters for a number below 100, without marks; 15 and 16 avoid spelling a divine name.
 * @param {number} rest
 */
export function smallLetters(rest) {
  if (rest === 15) return 'טו';
  if (rest === 16) return 'טז';
  return (rest >= 10 ? TENS[Math.floor(rest / 10) - 1] : '') + (rest % 10 ? UNITS[(rest % 10) - 1] : '');
}

/**
 * A positive integer in Hebrew letters: geresh after a single letter,
 * gershayim before the last letter otherwise.
 * @param {number} n
 */
export function hebNum(n) {
  let rest = n;
  let letters = '';
  for (; rest >= 400; rest -= 400) letters += 'ת';
  if (rest >= 100) {
    letters += HUNDREDS[Math.floor(rest / 100) - 1];
    rest %= 100;
  }
  letters += smallLetters(rest);
  return letters.length === 1 ? `${letters}׳` : `${letters.slice(0, -1)}״${letters.slice(-1)}`;
}

/** A Hebrew-calendar year as letters of its last three digits; a round thousand stays in digits. @param {string} year */
export function yearText(year) {
  const short = Number(year) % 1000;
  return short > 0 ? hebNum(short) : year;
}

/** @type {Intl.DateTimeFormat | undefined} */
let headerFormat;

/**
 * The header's Hebrew date of a moment in local time, e.g. "יום שני, י״א בטבת תשפ״ז".
 * @param {Date} date
 */
export function dateText(date) {
  headerFormat ??= new Intl.DateTimeFormat('he-IL-u-ca-hebrew', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
  /** @type {Record<string, string>} */
  const part = {};
  for (const { type, value } of headerFormat.formatToParts(date)) part[type] = value;
  const month = part.month.startsWith('ב') ? part.month : `ב${part.month}`;
  return `${part.weekday}, ${hebNum(Number(part.day))} ${month} ${yearText(part.year)}`;
}
