// @ts-check
// The store's icons on the shop cards. Each is fetched once per page life, by
// store ID and version, when its card first comes into view; a redraw shows
// what already came at once, and a fetch whose card is no longer drawn is
// stopped, so it never queues ahead of the icons the user sees.
import { $$ } from '../foundation/helpers.js';

/** @typedef {(id: string, signal: AbortSignal) => Promise<string>} IconFetch gives the icon as a data: URL, or '' for none */

/** @type {Map<string, string>} key → data: URL of a picture that decoded, '' for one the store could not give */
const got = new Map();
/** @type {Map<string, AbortController>} key → its fetch in flight */
const pending = new Map();
/** @type {IntersectionObserver | undefined} */
let observer;

const HOLDERS = '#cards [data-image]';

/** @param {HTMLElement} holder */
const keyOf = (holder) => `${holder.dataset.image}@${holder.dataset.version}`;

/** @param {HTMLElement} holder @param {string} url */
function paint(holder, url) {
  if (!url) return;
  const picture = new Image();
  picture.alt = '';
  picture.src = url;
  holder.querySelector('.tile')?.replaceChildren(picture);
}

/** @param {string} key @param {string} url */
function paintAll(key, url) {
  for (const holder of /** @type {HTMLElement[]} */ ($$(HOLDERS))) if (keyOf(holder) === key) paint(holder, url);
}

/** @param {string} url */
async function decodes(url) {
  const picture = new Image();
  picture.src = url;
  await picture.decode();
  return url;
}

/** @param {HTMLElement} holder @param {IconFetch} fetchIcon */
function start(holder, fetchIcon) {
  const key = keyOf(holder);
  if (got.has(key) || pending.has(key)) return;
  const controller = new AbortController();
  pending.set(key, controller);
  fetchIcon(/** @type {string} */ (holder.dataset.image), controller.signal)
    .then((url) => (url ? decodes(url) : ''))
    .then((url) => {
      got.set(key, url);
      paintAll(key, url);
    }, () => {
      // Stopped because its card left: it may be fetched when the card returns.
      if (!controller.signal.aborted) got.set(key, '');
    })
    .finally(() => {
      if (pending.get(key) === controller) pending.delete(key);
    });
}

/** @param {Set<string> | null} keep the keys whose fetches go on; null stops all */
function stopPending(keep) {
  for (const [key, controller] of pending) {
    if (keep?.has(key)) continue;
    pending.delete(key);
    controller.abort();
  }
}

/** The shop is left: no icon is watched or fetched any more. */
export function stopIcons() {
  observer?.disconnect();
  observer = undefined;
  stopPending(null);
}

/**
 * After each redraw of the cards: known icons at once, the others as their
 * cards come into view of `root`.
 * @param {Element | null} root @param {IconFetch} fetchIcon
 */
export function showIcons(root, fetchIcon) {
  observer?.disconnect();
  observer = undefined;
  const holders = /** @type {HTMLElement[]} */ ($$(HOLDERS));
  stopPending(new Set(holders.map(keyOf)));
  if (typeof IntersectionObserver !== 'function') return;
  const seen = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      seen.unobserve(entry.target);
      start(/** @type {HTMLElement} */ (entry.target), fetchIcon);
    }
  }, { root, rootMargin: '50px' });
  for (const holder of holders) {
    const key = keyOf(holder);
    if (got.has(key)) paint(holder, /** @type {string} */ (got.get(key)));
    else if (!pending.has(key)) seen.observe(holder);
  }
  observer = seen;
}
