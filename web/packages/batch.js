// @ts-check
// The import batch: what every way of installing (files, folders, backups, the
// store) fills and the install review shows. One item per plugin, one error line
// per refused one, so that a bad item never stops the others; and the limits
// every item's bundle keeps to, whichever way it came.
import { MB, check, plain } from '../foundation/helpers.js';
import { readMeta } from './manifest.js';

/** @typedef {Map<string, Uint8Array>} Bundle */
/**
 * @typedef {{ m: any, files?: Bundle, state: any, builtin: boolean }} Item without `files`, the stored bundle stays
 * @typedef {{ items: Item[], errors: string[], layouts?: any, source?: string, receipt?: string, again?: 'choose' | 'chooseDir' | 'develop', after?: (records: any[]) => Promise<void> }} Batch
 *   `again`: the picker that chose it, offered again when nothing in it can be installed;
 *   `after` takes the place of the return to the home view once the review's choice is stored.
 */

/** The most one plugin's files may weigh, and how many they may be; the most one file may weigh. */
export const PLUGIN_LIMIT = 200 * MB;
export const MAX_FILES = 12000;
export const FILE_LIMIT = 100 * MB;

export const UNREADABLE = 'לא ניתן לקרוא את הקובץ';
const OTHER_ID = 'מזהה התוסף שונה מהמזהה בגיבוי';
const SAME_ID = 'מזהה כפול בבחירה. נלקח העותק הראשון של ';

/** @returns {Batch} */
export const newBatch = () => ({ items: [], errors: [] });

/**
 * Reads the bundle's manifest and adds the plugin to the batch. `matchId` is
 * the identifier a backup row expects; `rest` is that row, whose favourite
 * and disabled marks come over when exactly true.
 * @param {Batch} batch @param {Bundle} files @param {any} [state] @param {string} [matchId] @param {any} [rest]
 */
export function record(batch, files, state = null, matchId = undefined, rest = {}) {
  const m = readMeta(files);
  check(matchId == null || matchId === m.id, OTHER_ID);
  check(!batch.items.some((item) => item.m.id === m.id), SAME_ID + m.name);
  m.fav = rest?.fav === true;
  m.disabled = rest?.disabled === true;
  batch.items.push({ m, files, state, builtin: false });
}

/** Where an error line's name ends and its reason begins. */
export const NAME_END = ' — ';

/**
 * Adds one error line: the item's name, an em dash and what went wrong.
 * @param {Batch} batch @param {string} name @param {any} error
 */
export function issue(batch, name, error) {
  const message = plain(error?.message, 200) || UNREADABLE;
  batch.errors.push(`${plain(name, 120)}${NAME_END}${message}`);
}
