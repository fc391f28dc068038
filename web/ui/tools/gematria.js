// @ts-check
// The gematria tool: the value of a word or a verse, word by word, as it is typed.
import { html } from '../../foundation/markup.js';

export const markup = () => html`<section>
  <label for="phrase">מילה או משפט לחישוב</label>
  <textarea id="phrase" rows="3" maxlength="2000" placeholder="לדוגמה, בראשית"></textarea>
  <div class="row">
    <select id="method" aria-label="שיטה">
      <option value="regular">גימטריה רגילה</option>
      <option value="small">מספר קטן</option>
      <option value="finalLetters">אותיות סופיות גדולות</option>
    </select>
    <label class="check"><input type="checkbox" id="all">עם הכולל לכל מילה</label>
    <button type="button" id="reset">ניקוי</button>
  </div>
  <div class="result"><span>ערך הגימטריה</span><b id="value" class="large">0</b></div>
  <div id="parts" class="chips"></div>
</section>`;

/** @type {import('./start.js').Tool} */
export function run($, _call, gematria) {
  const grouped = new Intl.NumberFormat('he-IL');
  /** @param {string} text */
  const valueOf = (text) => gematria({ text, method: $('#method').value, withKolel: $('#all').checked }).value;

  function compute() {
    const text = $('#phrase').value;
    $('#value').textContent = grouped.format(valueOf(text));
    $('#parts').replaceChildren(...text.trim().split(/\s+/).filter(Boolean).map((word) => {
      const chip = document.createElement('span');
      chip.textContent = `${word} = ${valueOf(word)}`;
      return chip;
    }));
  }

  document.addEventListener('input', compute);
  $('#reset').addEventListener('click', () => {
    $('#phrase').value = '';
    compute();
  });
  compute();
}
