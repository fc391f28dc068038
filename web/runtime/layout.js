// @ts-check
// The arithmetic of tabs and the split view: pairs, the display order of the
// tabs, moving a tab group, and the share of the first pane. Pure: the session
// layer hands in its state and applies the result.

/** @typedef {{ a: string, b: string, size: number }} Pair the first pane a, the side pane b, a's share in percent */

export const SHARE_MIN = 25;
export const SHARE_MAX = 75;

/** A share of the stage, rounded and held in 25 to 75. @param {number} value */
export const clampShare = (value) => Math.min(SHARE_MAX, Math.max(SHARE_MIN, Math.round(value)));

/** @param {Pair[]} pairs @param {string} id */
export const groupOf = (pairs, id) => pairs.find((p) => p.a === id || p.b === id);

/** The ids moved and shown together with id: its pair in pane order, else id alone. @param {Pair[]} pairs @param {string} id */
export const members = (pairs, id) => {
  const pair = groupOf(pairs, id);
  return pair ? [pair.a, pair.b] : [id];
};

/**
 * The pairs after asking to show id with other beside it. Exchanging the panes
 * of the live split keeps the divider where it is; any other new pair starts
 * even.
 * @param {Pair[]} pairs
 * @param {string} id @param {string} other
 * @param {{ current: string, sideId: string, ratio: number, otherOpen: boolean }} live
 * @returns {Pair[]}
 */
export function pairUp(pairs, id, other, live) {
  if (!id || !other || id === other || !live.otherOpen) return pairs;
  const size = id === live.sideId && other === live.current ? 100 - live.ratio : 50;
  const kept = pairs.filter((p) => ![id, other].includes(p.a) && ![id, other].includes(p.b));
  return [...kept, { a: id, b: other, size }];
}

/**
 * What the stage shows for id: a paired id always shows its pair, first member
 * first, at the pair's own share; an unpaired one shows alone.
 * @param {Pair[]} pairs @param {string} id @param {number} ratio
 */
export function shown(pairs, id, ratio) {
  const pair = id ? groupOf(pairs, id) : undefined;
  return pair ? { id: pair.a, other: pair.b, ratio: pair.size } : { id, other: '', ratio };
}

/**
 * The user's tab order brought up to date with the open sessions, and the
 * display order made from it: pair members adjacent, first pane first, at the
 * place of whichever member comes first.
 * @param {string[]} tabOrder @param {string[]} open ids of open sessions in opening order @param {Pair[]} pairs
 */
export function tabWalk(tabOrder, open, pairs) {
  const isOpen = new Set(open);
  const order = tabOrder.filter((id) => isOpen.has(id));
  const known = new Set(order);
  for (const id of open) if (!known.has(id)) order.push(id);
  /** @type {Set<string>} */
  const display = new Set();
  for (const id of order) {
    if (display.has(id)) continue;
    for (const member of members(pairs, id)) if (isOpen.has(member)) display.add(member);
  }
  return { order, display: [...display] };
}

/**
 * The display order after dropping moving's group on target's: in front of the
 * target group when it came from behind it, else behind the whole target group.
 * Null when nothing moves (dropped on its own group, or an id not shown).
 * @param {string[]} display @param {Pair[]} pairs @param {string} moving @param {string} target
 */
export function dropGroup(display, pairs, moving, target) {
  const from = members(pairs, moving).filter((id) => display.includes(id));
  const to = members(pairs, target).filter((id) => display.includes(id));
  if (!from.length || !to.length || from.includes(to[0])) return null;
  const rest = display.filter((id) => !from.includes(id));
  const before = display.indexOf(from[0]) < display.indexOf(to[0]);
  const at = before ? rest.indexOf(to[to.length - 1]) + 1 : rest.indexOf(to[0]);
  rest.splice(at, 0, ...from);
  return rest;
}

/**
 * The first pane's share for a pointer at x, y over the frames area's box: side
 * by side the first pane is anchored at the right edge, stacked at the top.
 * @param {boolean} stacked @param {{ top: number, right: number, width: number, height: number }} box @param {number} x @param {number} y
 */
export const gripShare = (stacked, box, x, y) =>
  stacked ? (100 * (y - box.top)) / box.height : (100 * (box.right - x)) / box.width;

/** Keys on the focused grip and the step each adds to the share; Home and End run to the limits. */
export const GRIP_KEYS = /** @type {Record<string, number>} */ ({
  ArrowRight: -5, ArrowLeft: 5, ArrowDown: 5, ArrowUp: -5, Home: -100, End: 100,
});
