// @ts-check
// The study notebook: notes kept in the tool's plugin storage, saved shortly
// after typing stops. A revision counter keeps a save that overlaps further
// typing from clearing the unsaved mark.
import { html } from '../../foundation/markup.js';
import { step } from './start.js';

export const markup = () => html`<section>
  <div class="row">
    <select id="notes" aria-label="בחירת רשומה"></select>
    <button type="button" id="new">רשומה חדשה</button>
  </div>
  <input id="title" maxlength="160" placeholder="כותרת" aria-label="כותרת">
  <textarea id="body" class="lined" rows="10" placeholder="כאן אפשר לכתוב הערות וחידושי תורה" aria-label="תוכן הרשומה"></textarea>
  <div class="row">
    <button type="button" class="main" id="save">שמירה</button>
    <button type="button" id="delete">מחיקה</button>
    <span id="state"></span>
  </div>
</section>`;

const KEY = 'notes';
const SAVE_MS = 450;
const ENTRY_LENGTH = 35;

/** @typedef {{ title: string, body: string }} Note */

/** @returns {Note} */
const emptyNote = () => ({ title: '', body: '' });

/** @param {unknown} value */
const textOf = (value) => (typeof value === 'string' ? value : '');

/** The stored list as notes: anything but a non-empty list is one empty note. @param {unknown} stored @returns {Note[]} */
export function readNotes(stored) {
  if (!Array.isArray(stored) || stored.length === 0) return [emptyNote()];
  return stored.map((note) => ({ title: textOf(note?.title), body: textOf(note?.body) }));
}

/** The list entry of a note. @param {Note} note */
export const entryText = (note) => (note.title.trim() || note.body.trim()).slice(0, ENTRY_LENGTH) || 'רשומה חדשה';

/** @type {import('./start.js').Tool} */
export async function run($, call) {
  let notes = readNotes(await call('storage.get', { key: KEY }));
  let shown = 0;
  let revision = 0;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;

  function drawList() {
    $('#notes').replaceChildren(...notes.map((note, i) => new Option(entryText(note), String(i), false, i === shown)));
  }

  /** @param {number} index */
  function show(index) {
    shown = index;
    $('#title').value = notes[index].title;
    $('#body').value = notes[index].body;
    $('#notes').value = String(index);
  }

  async function save() {
    clearTimeout(timer);
    const saving = revision;
    $('#state').textContent = 'שומר…';
    await call('storage.set', { key: KEY, value: notes });
    if (saving !== revision) return;
    await call('ui.setUnsavedChanges', { hasChanges: false });
    $('#state').textContent = 'נשמר בדפדפן';
    drawList();
  }

  async function edit() {
    notes[shown] = { title: $('#title').value, body: $('#body').value };
    revision += 1;
    $('#state').textContent = 'טרם נשמר';
    clearTimeout(timer);
    timer = setTimeout(step(save), SAVE_MS);
    await call('ui.setUnsavedChanges', { hasChanges: true });
  }

  async function remove() {
    const { confirmed } = await call('ui.showWarning', { title: 'מחיקת הרשומה', content: 'הרשומה תימחק מהפנקס המקומי. להמשיך?' });
    if (!confirmed) return;
    notes.splice(shown, 1);
    if (notes.length === 0) notes = [emptyNote()];
    drawList();
    show(0);
    revision += 1;
    await save();
  }

  $('#title').addEventListener('input', step(edit));
  $('#body').addEventListener('input', step(edit));
  $('#notes').addEventListener('change', () => show(Number($('#notes').value)));
  $('#new').addEventListener('click', () => {
    notes.push(emptyNote());
    drawList();
    show(notes.length - 1);
    $('#title').focus();
  });
  $('#save').addEventListener('click', step(save));
  $('#delete').addEventListener('click', step(remove));
  drawList();
  show(0);
}
