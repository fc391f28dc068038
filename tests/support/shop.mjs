// What the shop's browser tests share: store entries and catalogs for the fake
// store, and the waits of a page whose store connection has settled.
import { reply } from './fake-store.mjs';

export const hexId = (n) => n.toString(16).padStart(24, '0');
export const CORS = { 'Access-Control-Allow-Origin': '*' };
export const HASH = 'ab'.repeat(32);

/** A store entry, installable unless `extra` says otherwise. */
export const entry = (n, extra = {}) => ({
  id: hexId(n), name: `תוסף ${n}`, version: '1.0.0', author: 'מחבר',
  supportsDirectInstall: true, hasService: false, sha256: HASH, ...extra,
});

/** A catalog handler for the fake store, readable from a page on disk too. */
export const catalog = (entries) => reply({ type: 'application/json', body: JSON.stringify(entries), headers: CORS });

/**
 * An init script: the test network namespace has no interface but loopback, so
 * Chromium reports being offline there.
 */
export function online() {
  Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true });
}

/**
 * Waits until the first catalog fetch has ended: the badge is connected, or
 * tells why not. Polls on timers of its own, which keep running under the
 * page's installed clock.
 */
export const settled = (page) => page.waitForFunction(() => {
  const badge = document.querySelector('#shopState');
  return !badge.disabled && (badge.classList.contains('online') || (badge.title && badge.title !== badge.textContent));
}, null, { polling: 50 });

export const toastText = (page) => page.$eval('#toast', (t) => (t.hidden ? '' : t.textContent));
