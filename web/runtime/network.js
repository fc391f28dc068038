// @ts-check
// HTTPS for plugins: the address checks, and the relay that sends a request
// for a plugin only within its approved targets and the limits below.
import { MB, dec } from '../foundation/helpers.js';
import { bounded } from '../packages/zip.js';
import { templeEndpoint, templeId } from '../packages/manifest.js';
import { fault, invalid } from './envelope.js';

const MAX_ADDRESS = 5000;
const MAX_BODY = MB;
const MAX_RESPONSE = 10 * MB;
const TIMEOUT_MS = 30000;
const MAX_TIMEOUT_MS = 120000;
const METHODS = ['GET', 'POST', 'HEAD'];
const PASSED_HEADERS = ['content-type', 'accept', 'authorization'];
const VERSION_QUERY = /^\?t=\d{10,16}$/;

const BAD_ADDRESS = 'כתובת לא תקינה';
const HTTPS_ONLY = 'מותרות כתובות HTTPS תקינות בלבד';
const NOT_APPROVED = 'הכתובת אינה ברשימת היעדים המאושרים';
const VERSION_ONLY = 'מותרת קריאת גרסה בלבד';
const FAILED = 'הבקשה נכשלה. ייתכן שהאתר מגביל בקשות מדפדפן, מפנה לכתובת אחרת או מחזיר קובץ גדול מדי';

/** @typedef {import('./bridge.js').Session} Session */

/**
 * The parsed address when it is plain HTTPS: no credentials, no port other
 * than the default, at most 5,000 characters once normalised.
 * @param {unknown} text @returns {URL}
 */
export function safeHTTPS(text) {
  if (typeof text !== 'string' || !URL.canParse(text)) invalid(BAD_ADDRESS);
  const url = new URL(text);
  if (url.protocol !== 'https:' || url.username || url.password || url.port || url.href.length > MAX_ADDRESS) {
    fault('error.forbidden', HTTPS_ONLY);
  }
  return url;
}

/**
 * Whether one target accepts an address. The Temple's version file is read
 * only as itself: no fragment, and no query but a numeric t.
 * @param {{ id: string }} m @param {string} target @param {URL} url
 */
function accepts(m, target, url) {
  const base = url.origin + url.pathname;
  if (target === templeEndpoint) {
    return m.id === templeId && base === target && !url.hash && (!url.search || VERSION_QUERY.test(url.search));
  }
  return base === target || base.startsWith(`${target}/`);
}

/**
 * The normalised address when a target of the plugin accepts it; a path that
 * needed percent-encoding is never sent.
 * @param {{ id: string, urls: string[] }} m @param {unknown} text
 */
export function checkNet(m, text) {
  const url = safeHTTPS(text);
  if (/[%\\]/.test(url.pathname) || !m.urls.some((target) => accepts(m, target, url))) fault('error.forbidden', NOT_APPROVED);
  return url.href;
}

/** @param {unknown} value @returns {value is Record<string, unknown>} */
const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Only three request headers pass, their values as text. @param {unknown} headers */
function keptHeaders(headers) {
  /** @type {Record<string, string>} */
  const kept = {};
  if (!isRecord(headers)) return kept;
  for (const [name, value] of Object.entries(headers)) {
    if (PASSED_HEADERS.includes(name.toLowerCase())) kept[name.toLowerCase()] = String(value);
  }
  return kept;
}

/**
 * What a request may be: method, time limit and body.
 * @param {Record<string, any>} payload
 */
function requestOf(payload) {
  const method = payload.method == null || payload.method === '' ? 'GET' : String(payload.method).toUpperCase();
  const timeout = payload.timeoutMs ?? TIMEOUT_MS;
  const { body } = payload;
  const bodyOK = body == null || (typeof body === 'string' && body.length <= MAX_BODY);
  if (!METHODS.includes(method) || !Number.isInteger(timeout) || timeout < 1 || timeout > MAX_TIMEOUT_MS || !bodyOK) invalid();
  return { method, timeout, body: body ?? undefined };
}

/**
 * Sends a plugin's request (the grant is checked by the caller) and gives the
 * whole answer: `lumora.fetch` as status, headers and bytes, the streaming
 * method as its two chunks. The time limit covers the body too; stopping the
 * session aborts through the same controller.
 * @param {Session} session @param {string} method @param {Record<string, any>} payload
 */
export async function network(session, method, payload) {
  const { m } = session;
  const url = checkNet(m, payload.url);
  const request = requestOf(payload);
  const versionCheck = m.id === templeId && url.startsWith(templeEndpoint);
  if (versionCheck) {
    const bare = request.method === 'GET' && request.body === undefined && (payload.headers == null || (isRecord(payload.headers) && !Object.keys(payload.headers).length));
    if (!bare) fault('error.forbidden', VERSION_ONLY);
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), request.timeout);
  session.controllers.add(controller);
  try {
    const response = await fetch(url, {
      method: request.method,
      headers: keptHeaders(payload.headers),
      body: request.method === 'POST' ? request.body : undefined,
      redirect: 'error', mode: 'cors', credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'no-store',
      signal: controller.signal,
    });
    const bytes = response.body ? await bounded(response.body, MAX_RESPONSE) : new Uint8Array(0);
    const headers = Object.fromEntries(response.headers);
    if (method === 'lumora.fetch') return { status: response.status, headers, bytes };
    return [
      { type: 'response', sequence: 0, status: response.status, ok: response.ok, headers },
      { type: 'data', sequence: 1, body: dec.decode(bytes) },
    ];
  } catch {
    // The Temple's version check is a courtesy: without a network it fails
    // every time, which limits nothing the user does.
    return fault(controller.signal.aborted ? 'error.timeout' : 'error.network', FAILED, versionCheck);
  } finally {
    clearTimeout(timer);
    session.controllers.delete(controller);
  }
}
