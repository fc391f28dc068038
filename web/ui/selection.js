// @ts-check
// Which cards the home view shows, in which order, and the filter counts.
// Pure, so the rules can be checked without a page.

const collator = new Intl.Collator('he');

/** @typedef {{ id: string, name: string, description?: string, author?: string, builtin?: boolean, fav?: boolean, last?: number, installed?: number }} Shelved */
/** @typedef {{ view: string, filter: string, sort: string, query: string }} ShelfState */

/** @param {ShelfState['view']} view @returns {(p: Shelved) => boolean} */
const inView = (view) => (view === 'fav' ? (p) => Boolean(p.fav) : view === 'recent' ? (p) => Boolean(p.last) : () => true);

/** @type {Record<string, (p: Shelved) => boolean>} */
const FILTERS = {
  all: () => true,
  added: (p) => !p.builtin,
  builtin: (p) => Boolean(p.builtin),
};

/** The text a query is matched against. @param {Shelved} p */
const haystack = (p) => [p.name, p.description, p.id, p.author].map((s) => s ?? '').join(' ').toLowerCase();

/** @param {ShelfState} state @returns {(x: Shelved, y: Shelved) => number} */
function order(state) {
  if (state.view === 'recent' || state.sort === 'recent') return (x, y) => (y.last || 0) - (x.last || 0);
  if (state.sort === 'name') return (x, y) => collator.compare(x.name, y.name);
  return (x, y) => (y.installed || 0) - (x.installed || 0);
}

/**
 * The home view's content: counts over the view's base set (before search and
 * filter, so they stay put while typing) and the cards left, in order.
 * @param {Iterable<Shelved>} plugins in the table's order
 * @param {ShelfState} state
 */
export function selectCards(plugins, state) {
  const base = [...plugins].filter(inView(state.view));
  const added = base.filter(FILTERS.added).length;
  const query = state.query.trim().toLowerCase();
  const keep = FILTERS[state.filter] ?? FILTERS.all;
  // Array sort is stable: equal keys keep the table's order.
  const shown = base.filter((p) => keep(p) && haystack(p).includes(query)).sort(order(state));
  return { total: base.length, added, shown };
}

/**
 * The rows of the plugin picker: every plugin but the side one whose name,
 * author, description and id contain the query; pinned first, then the most
 * recently opened, then by name.
 * @param {Iterable<Shelved>} plugins @param {{ side: string, query: string, pinned: Set<string> }} state
 */
export function pickRows(plugins, { side, query, pinned }) {
  const q = query.trim().toLowerCase();
  const text = (/** @type {Shelved} */ p) => [p.name, p.author, p.description, p.id].map((s) => s ?? '').join(' ').toLowerCase();
  return [...plugins]
    .filter((p) => p.id !== side && text(p).includes(q))
    .sort((x, y) => Number(pinned.has(y.id)) - Number(pinned.has(x.id)) || (y.last || 0) - (x.last || 0) || collator.compare(x.name, y.name));
}

/**
 * What tells apart plugins that share a name, by id: the author, or the id
 * where the author is shared too. Plugins with a name of their own are absent.
 * @param {Iterable<Shelved>} plugins
 */
export function tellApart(plugins) {
  /** @type {Map<string, Shelved[]>} */
  const byName = new Map();
  for (const p of plugins) byName.set(p.name, [...(byName.get(p.name) ?? []), p]);
  /** @type {Map<string, string>} */
  const lines = new Map();
  for (const group of byName.values()) {
    if (group.length < 2) continue;
    for (const p of group) {
      const author = p.author ?? '';
      const shared = !author || group.some((q) => q !== p && q.author === author);
      lines.set(p.id, shared ? p.id : author);
    }
  }
  return lines;
}
