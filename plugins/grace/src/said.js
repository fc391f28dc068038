// What is said on a given day: the paragraphs whose condition holds, each with
// its words in the day's custom; paragraphs a custom does not say are left out.
import { conditions, dayKey } from './days.js';
import { dayNames, paragraphs } from './text.js';

/** The words of a paragraph in the day's custom, or empty text when it is not said there. */
function wordsOf(paragraph, day) {
  const words = paragraph.parts.map((part) => (typeof part === 'string' ? part : part[day.nusach] ?? '')).join('');
  return words.replace('{day}', dayNames[dayKey(day)][day.nusach]).trim();
}

/** @param {import('./days.js').Day} day */
export function said(day) {
  return paragraphs
    .filter((paragraph) => conditions[paragraph.when](day))
    .map((paragraph) => ({ paragraph, words: wordsOf(paragraph, day) }))
    .filter(({ words }) => words !== '');
}
