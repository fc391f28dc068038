// @ts-check
// The Hebrew calendar: a civil month with each day's Hebrew date, from the
// browser's own Hebrew calendar. Every day is taken at noon, local time, so a
// day is never read as its neighbour.
import { html } from '../../foundation/markup.js';
import { hebNum, smallLetters, yearText } from '../hebrew.js';

export const markup = () => html`<section>
  <div class="row month">
    <button type="button" id="prev">חודש קודם</button>
    <h2 id="month"></h2>
    <button type="button" id="next">חודש הבא</button>
  </div>
  <div id="days" class="days"></div>
  <div class="row">
    <button type="button" id="today">היום</button>
    <input type="date" id="picker" aria-label="בחירת תאריך">
  </div>
  <div class="result"><p id="full"></p></div>
  <p class="note">התאריך העברי מוצג לפי היום האזרחי, ללא התאמה לשעת השקיעה.</p>
</section>`;

const HEADS = [...'אבגדהוש'].map((letter) => `${letter}׳`);

const hebrewDate = new Intl.DateTimeFormat('he-IL-u-ca-hebrew', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
const hebrewDay = new Intl.DateTimeFormat('he-IL-u-ca-hebrew', { day: 'numeric' });
const civilMonth = new Intl.DateTimeFormat('he-IL', { year: 'numeric', month: 'long' });
const civilDate = new Intl.DateTimeFormat('he-IL', { dateStyle: 'short' });

/** Noon of a local day; months and days outside their range carry over. Years below 100 stay as given. @param {number} year @param {number} month @param {number} day */
export function noon(year, month, day) {
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(year, month, day);
  return date;
}

const todayNoon = () => {
  const now = new Date();
  return noon(now.getFullYear(), now.getMonth(), now.getDate());
};

/** The full Hebrew date, day and year in letters. @param {Date} date */
export const label = (date) => hebrewDate.formatToParts(date).map(({ type, value }) =>
  (type === 'day' ? hebNum(Number(value)) : type === 'year' ? yearText(value) : value)).join('');

/** The grid's Hebrew day of month, letters without marks. @param {Date} date */
export const dayLetters = (date) => smallLetters(Number(hebrewDay.format(date)));

/** The date field's value for a local date. @param {Date} date */
export const fieldValue = (date) =>
  `${String(date.getFullYear()).padStart(4, '0')}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

/** A date field's value as that local day at noon; `new Date(value)` would be UTC midnight. @param {string} value */
export function fromField(value) {
  const [year, month, day] = value.split('-').map(Number);
  return noon(year, month - 1, day);
}

/** @param {Date} a @param {Date} b */
const sameDay = (a, b) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** @type {import('./start.js').Tool} */
export function run($) {
  let selected = todayNoon();
  let shown = { year: selected.getFullYear(), month: selected.getMonth() };

  /** @param {string} tag @param {string} [className] @param {string} [text] */
  function element(tag, className = '', text = '') {
    const node = document.createElement(tag);
    if (className) node.className = className;
    node.textContent = text;
    return node;
  }

  /** @param {Date} date @param {Date} today */
  function dayButton(date, today) {
    const button = /** @type {HTMLButtonElement} */ (element('button', 'day'));
    const letters = dayLetters(date);
    button.type = 'button';
    button.title = label(date);
    // The name starts with what the button shows, for those who say it aloud.
    button.setAttribute('aria-label', `${letters} ${date.getDate()}, ${button.title}`);
    button.classList.toggle('sat', date.getDay() === 6);
    if (sameDay(date, selected)) {
      button.classList.add('selected');
      button.setAttribute('aria-pressed', 'true');
    }
    if (sameDay(date, today)) {
      button.classList.add('today');
      button.setAttribute('aria-current', 'date');
    }
    button.append(element('b', '', letters), ' ', element('small', '', String(date.getDate())));
    button.addEventListener('click', () => {
      selected = date;
      draw();
      /** @type {HTMLElement} */ ($('#days .selected')).focus();
    });
    return button;
  }

  function draw() {
    const today = todayNoon();
    const first = noon(shown.year, shown.month, 1);
    const length = noon(shown.year, shown.month + 1, 0).getDate();
    $('#month').textContent = civilMonth.format(first);
    $('#days').replaceChildren(
      ...HEADS.map((head) => element('span', 'head', head)),
      ...Array.from({ length: first.getDay() }, () => element('span', 'blank')),
      ...Array.from({ length }, (_, i) => dayButton(noon(shown.year, shown.month, i + 1), today)),
    );
    $('#full').textContent = `${label(selected)} • ${civilDate.format(selected)}`;
    $('#picker').value = fieldValue(selected);
  }

  /** @param {Date} date */
  function show(date) {
    selected = date;
    shown = { year: date.getFullYear(), month: date.getMonth() };
    draw();
  }

  $('#prev').addEventListener('click', () => show(noon(shown.year, shown.month - 1, 1)));
  $('#next').addEventListener('click', () => show(noon(shown.year, shown.month + 1, 1)));
  $('#today').addEventListener('click', () => show(todayNoon()));
  $('#picker').addEventListener('change', () => {
    if ($('#picker').value) show(fromField($('#picker').value));
  });
  draw();
}
