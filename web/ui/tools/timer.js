// @ts-check
// The study timer: counts down a set number of minutes, with pause and resume.
// It runs on the clock, not on tick counts, so a late tick never loses time.
import { html } from '../../foundation/markup.js';
import { step } from './start.js';

export const markup = () => html`<section class="center">
  <label for="minutes">משך הלימוד בדקות</label>
  <input type="number" id="minutes" min="1" max="720" step="1" value="30">
  <div class="result"><b id="time" class="large" dir="ltr"></b><p id="status"></p></div>
  <div class="row">
    <button type="button" class="main" id="start">התחלה</button>
    <button type="button" id="reset">איפוס</button>
  </div>
  <p class="note">השעון פעיל כל עוד לשונית התוסף פתוחה בלומורה.</p>
</section>`;

const TICK_MS = 240;
const MINUTE = 60_000;
const MAX_MINUTES = 720;

/** The field's minutes: whole, 1 when missing or zero, at most 720. @param {string} value */
export function minutesOf(value) {
  const minutes = Math.round(Number(value)) || 1;
  return Math.min(Math.max(minutes, 1), MAX_MINUTES);
}

/** Time left as minutes and seconds, whole seconds rounded up. @param {number} ms */
export function clockText(ms) {
  const seconds = Math.ceil(ms / 1000);
  return `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

/** @type {import('./start.js').Tool} */
export function run($, call) {
  const announce = step(() => call('ui.showMessage', { message: 'זמן הלימוד הסתיים' }));
  let end = 0;
  let left = 0;

  /** @param {string} button @param {string} status */
  function say(button, status) {
    $('#start').textContent = button;
    $('#status').textContent = status;
  }

  function stop() {
    end = 0;
    $('#minutes').disabled = false;
  }

  function reset() {
    stop();
    const minutes = minutesOf($('#minutes').value);
    $('#minutes').value = String(minutes);
    left = minutes * MINUTE;
    say('התחלה', '');
  }

  function toggle() {
    if (end) {
      left = Math.max(end - Date.now(), 0);
      stop();
      say('המשך', 'בהשהיה');
      return;
    }
    if (!left) reset();
    end = Date.now() + left;
    say('השהיה', 'זמן שנותר');
    $('#minutes').disabled = true;
  }

  function tick() {
    if (end) {
      left = Math.max(end - Date.now(), 0);
      if (!left) {
        stop();
        say('התחלה מחדש', 'הזמן הסתיים');
        announce();
      }
    }
    $('#time').textContent = clockText(left);
  }

  /** @param {() => void} action */
  const then = (action) => () => {
    action();
    tick();
  };
  $('#start').addEventListener('click', then(toggle));
  $('#reset').addEventListener('click', then(reset));
  $('#minutes').addEventListener('change', then(reset));
  setInterval(tick, TICK_MS);
  then(reset)();
}
