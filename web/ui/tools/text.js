// @ts-check
// The text tool: strips vowel points and cantillation, tidies spaces and
// counts words and characters as the text is typed.
import { html } from '../../foundation/markup.js';
import { wordCount } from '../hebrew.js';

export const markup = () => html`<section>
  <label for="input">טקסט מקורי</label>
  <textarea id="input" rows="5" placeholder="הדבקת טקסט לעיבוד"></textarea>
  <div class="row">
    <label class="check"><input type="checkbox" id="vowels" checked>הסרת ניקוד</label>
    <label class="check"><input type="checkbox" id="trop" checked>הסרת טעמים</label>
    <label class="check"><input type="checkbox" id="spaces">צמצום רווחים</label>
  </div>
  <textarea id="output" rows="5" readonly aria-label="תוצאה"></textarea>
  <div class="row">
    <button type="button" class="main" id="copy">בחירת התוצאה להעתקה</button>
    <button type="button" id="clear">ניקוי</button>
    <span id="count"></span>
  </div>
</section>`;

// The points, meteg included; maqaf (U+05BE), paseq (U+05C0), sof pasuq
// (U+05C3) and nun hafukha (U+05C6) are punctuation and stay.
const VOWELS = /[\u05B0-\u05BD\u05BF\u05C1\u05C2\u05C4\u05C5\u05C7]/g;
const TROP = /[\u0591-\u05AF]/g;

/** @typedef {{ vowels: boolean, trop: boolean, spaces: boolean }} Cleaning */

/** @param {string} text @param {Cleaning} cleaning */
export function clean(text, { vowels, trop, spaces }) {
  let result = text;
  if (vowels) result = result.replace(VOWELS, '');
  if (trop) result = result.replace(TROP, '');
  // Line breaks are kept: only spaces and tabs are tidied.
  if (spaces) result = result.replace(/[ \t]+/g, ' ').replace(/^ | $/g, '');
  return result;
}

/** @param {string} text */
export const countText = (text) => `${wordCount(text)} מילים • ${text.length} תווים`;

/** @type {import('./start.js').Tool} */
export function run($) {
  function compute() {
    const result = clean($('#input').value, { vowels: $('#vowels').checked, trop: $('#trop').checked, spaces: $('#spaces').checked });
    $('#output').value = result;
    $('#count').textContent = countText(result);
  }

  document.addEventListener('input', compute);
  $('#copy').addEventListener('click', () => {
    $('#output').select();
    $('#count').textContent = 'להעתקה לחצו Ctrl+C';
  });
  $('#clear').addEventListener('click', () => {
    $('#input').value = '';
    compute();
  });
  compute();
}
