// @ts-check
// A plugin's private data in the state store: loading it for a session,
// saving it after every change, and the guest's local-storage mirror.
import { MB, json } from '../foundation/helpers.js';
import { emptyState, read, write } from '../foundation/store.js';
import { fault } from './envelope.js';

const LOCAL_LIMIT = 5 * MB;
const CLOSED = 'התוסף נסגר';
const SAVE_FAILED = 'השמירה בדפדפן נכשלה';

/** @typedef {import('./bridge.js').Session} Session */

/** The stored state of a plugin, or an empty one. @param {string} id */
export async function loadState(id) {
  return (await read('state', id)) ?? emptyState();
}

/**
 * Saves the session's whole state and answers only once it is written. A
 * closed session saves nothing; a failed write takes the stored copy back, so
 * memory and database agree.
 * @param {Session} session
 */
export async function persist(session) {
  if (session.closed) fault('error.forbidden', CLOSED);
  try {
    await write(['state', session.m.id, session.state]);
  } catch {
    session.state = await loadState(session.m.id);
    fault('error.storage', SAVE_FAILED);
  }
}

/** Whether a "local" message's pairs may be kept: pairs of texts, 5 MB of JSON at most. @param {unknown} pairs */
export const localOK = (pairs) => Array.isArray(pairs)
  && pairs.every((pair) => Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string')
  && json(pairs).length <= LOCAL_LIMIT;

/** @param {Session} session @param {[string, string][]} pairs */
export async function saveLocal(session, pairs) {
  session.state.local = new Map(pairs);
  await persist(session);
}
