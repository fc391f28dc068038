// Grace after meals: the controls for the custom and the day, and the text
// they select, drawn whole after every change. The choices and the type size
// are kept in the plugin's storage and read before the text is first drawn.
import { start } from '../../common/theme.js';
import { blockedChoices, festivals, marks, normalDay } from './days.js';
import { said } from './said.js';
import { nusachim } from './text.js';

const KEY = 'settings';
const SIZE_STEP = 3;
const SIZE_FLOOR = 25;
const SIZE_CEILING = 64;
const sdk = /** @type {any} */ (window).Kerenta;
const nusachKeys = nusachim.map(([key]) => key);

const state = { day: normalDay(null, nusachKeys), size: 0, floor: SIZE_FLOOR };

/** An element with text and attributes. */
function make(tag, attributes = {}, text = '') {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  if (text) element.textContent = text;
  return element;
}

/** One radio button or check box inside its label. */
function choice(type, name, value, label) {
  const wrap = make('label', { class: 'choice' });
  const input = make('input', { type, name, value });
  wrap.append(input, make('span', {}, label));
  return wrap;
}

function group(legend, items) {
  const set = make('fieldset');
  set.append(make('legend', {}, legend), ...items);
  return set;
}

function drawControls() {
  const form = document.getElementById('choices');
  form.replaceChildren(
    group('נוסח', nusachim.map(([key, label]) => choice('radio', 'nusach', key, label))),
    group('תוספות', marks.map(([key, label]) => choice('checkbox', key, 'on', label))),
    group('חג', festivals.map(([key, label]) => choice('radio', 'festival', key, label))),
  );
  form.addEventListener('change', onChange);
}

/** Sets the controls from the state: checked, and disabled where a choice cannot join the day. */
function showChoices() {
  const { day } = state;
  const blocked = blockedChoices(day);
  for (const input of document.querySelectorAll('#choices input')) {
    const { name, value } = input;
    if (name === 'nusach') input.checked = value === day.nusach;
    else if (name === 'festival') {
      input.checked = value === day.festival;
      input.disabled = value !== 'none' && blocked.has('festival');
    } else {
      input.checked = day[name] === true;
      input.disabled = blocked.has(name);
    }
  }
}

function drawText() {
  const { day } = state;
  const article = document.getElementById('text');
  const out = [];
  for (const { paragraph, words } of said(day)) {
    if (paragraph.section) out.push(make('h2', {}, paragraph.section));
    if (paragraph.title) out.push(make('h3', {}, paragraph.title));
    const p = make('p', { 'data-id': paragraph.id });
    if (paragraph.who) p.append(make('span', { class: 'who' }, `${paragraph.who}:`), ' ');
    p.append(words);
    out.push(p);
    if (paragraph.note) out.push(make('p', { class: 'note' }, paragraph.note));
  }
  article.replaceChildren(...out);
  article.style.setProperty('--text-size', `${state.size}px`);
  document.getElementById('smaller').disabled = state.size <= state.floor;
  document.getElementById('larger').disabled = state.size >= SIZE_CEILING;
}

function draw() {
  showChoices();
  drawText();
}

function save() {
  sdk.call('storage.set', { key: KEY, value: { ...state.day, size: state.size } });
}

function onChange(event) {
  const { name, value, checked } = event.target;
  if (name === 'nusach' || name === 'festival') state.day[name] = value;
  else state.day[name] = checked;
  state.day = normalDay(state.day, nusachKeys);
  draw();
  save();
}

function resize(step) {
  state.size = Math.min(SIZE_CEILING, Math.max(state.floor, state.size + step));
  drawText();
  save();
}

/** The type size starts at the theme's, never below 25 px. */
const floorOf = (theme) => Math.max(SIZE_FLOOR, Math.min(SIZE_CEILING, Number(theme?.typography?.fontSize) || SIZE_FLOOR));

async function boot(record) {
  state.floor = floorOf(record.theme);
  state.size = state.floor;
  drawControls();
  document.getElementById('smaller').addEventListener('click', () => resize(-SIZE_STEP));
  document.getElementById('larger').addEventListener('click', () => resize(SIZE_STEP));
  const stored = await sdk.call('storage.get', { key: KEY }).catch(() => null);
  if (stored?.success && stored.data && typeof stored.data === 'object') {
    state.day = normalDay(stored.data, nusachKeys);
    if (Number.isFinite(stored.data.size)) state.size = Math.min(SIZE_CEILING, Math.max(state.floor, stored.data.size));
  }
  draw();
  document.body.classList.add('ready');
}

start({ font: 'Grace Serif', generic: 'serif', onBoot: boot });
sdk.on('theme.changed', (theme) => {
  state.floor = floorOf(theme);
  if (state.size < state.floor) state.size = state.floor;
  if (document.body.classList.contains('ready')) drawText();
});
