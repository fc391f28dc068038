// @ts-check
// The bridge log of a plugin run from its folder: its last calls with what
// they carried and how they ended, newest first, for its author to read or
// copy. Kept in memory only, per plugin, across restarts of its session.
import { enc, json, plain } from '../foundation/helpers.js';
import { html } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { btn, modal, toast } from '../foundation/ui.js';

const LIMIT = 200;
const PREVIEW = 200;
// Codes of calls the host refused, as opposed to calls that failed.
const REFUSALS = new Set(['error.permission_denied', 'error.forbidden']);

/**
 * @typedef {object} Entry
 * @property {string} time when the call arrived, ISO 8601
 * @property {string} method
 * @property {number} size the payload's JSON text in UTF-8 bytes
 * @property {boolean} ok
 * @property {string} [result] the start of the result's JSON text
 * @property {string} [code]
 * @property {string} [message]
 * @property {boolean} [refused]
 */

/** @type {Map<string, Entry[]>} plugin id → its calls, oldest first */
const logs = new Map();

/**
 * Keeps one answered call of a plugin; the oldest goes past 200.
 * @param {string} id @param {number} at arrival time in milliseconds
 * @param {string} method @param {unknown} payload the payload as handled, undefined when it was refused unread
 * @param {{ success: boolean, data: unknown, error: { code: string, message: string } | null }} envelope
 */
export function logCall(id, at, method, payload, envelope) {
  const entries = logs.get(id) ?? [];
  logs.set(id, entries);
  /** @type {Entry} */
  const entry = { time: new Date(at).toISOString(), method, size: payload === undefined ? 0 : enc.encode(json(payload)).length, ok: envelope.success };
  if (envelope.error) {
    entry.code = envelope.error.code;
    entry.message = envelope.error.message;
    if (REFUSALS.has(entry.code)) entry.refused = true;
  } else entry.result = preview(envelope.data);
  entries.push(entry);
  if (entries.length > LIMIT) entries.shift();
}

/** The start of a result as text: bytes by their count, anything else as JSON. @param {unknown} data */
function preview(data) {
  if (data instanceof Uint8Array) return `${data.length} bytes`;
  const text = json(data) ?? 'null';
  return text.length > PREVIEW ? `${text.slice(0, PREVIEW)}…` : text;
}

/** A plugin's logged calls, newest first. @param {string} id */
export const logOf = (id) => [...(logs.get(id) ?? [])].reverse();

/** @param {string} time */
const clock = (time) => time.slice(11, 23);

/** One call: when, what and how much on the first line, how it ended on the second. @param {Entry} entry */
function row(entry) {
  const outcome = entry.ok
    ? html`<code dir="ltr">${plain(entry.result, PREVIEW + 1)}</code>`
    : html`${entry.refused ? html`<b class="refusedMark">נדחה</b> ` : ''}<code dir="ltr">${entry.code}</code> ${entry.message}`;
  return html`<li class="${entry.ok ? 'ok' : entry.refused ? 'refused' : 'failed'}"><p class="call"><bdi class="time">${clock(entry.time)}</bdi> <code dir="ltr">${entry.method}</code> <span class="size"><bdi>${entry.size}</bdi> בתים</span></p><p class="outcome">${outcome}</p></li>`;
}

/** The log dialog of a plugin's session. @param {string} id */
export function showLog(id) {
  const session = page.sessions.get(id);
  if (!session) return;
  const entries = logOf(id);
  const table = entries.length
    ? html`<ol class="bridgeLog">${entries.map(row)}</ol>`
    : html`<p class="muted">התוסף עוד לא פנה למארח.</p>`;
  modal(`יומן • ${session.m.name}`, html`<p>${LIMIT} הקריאות האחרונות של התוסף לממשק, החדשה ראשונה. היומן נשמר בזיכרון בלבד.</p>${table}`,
    btn('copyLog', 'text', 'העתקה כ־JSON', 'primary', { 'data-id': id }), 'log');
}

/** Copies a plugin's log, newest first, as JSON text. @param {string} id */
export async function copyLog(id) {
  await navigator.clipboard.writeText(JSON.stringify(logOf(id), null, 2));
  toast('היומן הועתק');
}
