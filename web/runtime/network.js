// @ts-check
// HTTPS addresses a plugin may hand the host: checked before any is opened.
import { fault, invalid } from './envelope.js';

const MAX_ADDRESS = 5000;
const BAD_ADDRESS = 'כתובת לא תקינה';
const HTTPS_ONLY = 'מותרות כתובות HTTPS תקינות בלבד';

/**
 * The parsed address when it is plain HTTPS: no credentials, no port other
 * than the default, at most 5,000 characters once normalised.
 * @param {unknown} text @returns {URL}
 */
export function safeHTTPS(text) {
  let url;
  try {
    url = new URL(/** @type {string} */ (text));
  } catch {
    invalid(BAD_ADDRESS);
  }
  if (typeof text !== 'string') invalid(BAD_ADDRESS);
  if (url.protocol !== 'https:' || url.username || url.password || url.port || url.href.length > MAX_ADDRESS) {
    fault('error.forbidden', HTTPS_ONLY);
  }
  return url;
}
