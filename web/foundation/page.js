// @ts-check
// The page-wide variables. One shared record, since an imported binding cannot
// be reassigned by the modules that read it.

/** The session token the launcher wrote into the page's lumora-session slot, or empty. */
const launcherKey = globalThis.document?.querySelector('meta[name="lumora-session"]')?.getAttribute('content') ?? '';

export const page = {
  /** @type {Map<string, any>} plugin identifier → plugin record, in insertion order */
  plugins: new Map(),
  /** @type {Map<string, any>} plugin identifier → session record of each running plugin */
  sessions: new Map(),
  /** identifier of the plugin on the stage; empty while the home view shows */
  current: '',
  /** share of the stage, in percent (25 to 75), given to the current session in the split view */
  ratio: 50,
  /** @type {import('../runtime/layout.js').Pair[]} split pairs; an id is in at most one */
  pairs: [],
  /** @type {string[]} the session tabs in the order the user arranged them */
  tabOrder: [],
  /** @type {Set<string>} the plugins pinned to the rail, in pin order */
  pinned: new Set(),
  /** @type {import('../ui/desks.js').Desk[]} saved desks, newest first */
  desks: [],
  /** identifier of the plugin shown beside the current one; empty outside the split view */
  sideId: '',
  /** @type {Set<string>} plugin identifiers whose launch is in progress */
  opening: new Set(),
  /** @type {'all' | 'fav' | 'recent' | 'shop'} */
  view: 'all',
  filter: 'all',
  sort: 'default',
  list: false,
  dark: false,
  /** author mode: the install dialog offers a plugin run from a folder */
  author: false,
  /** @type {Map<string, PermissionState>} plugin identifier → the browser's read permission for its folder, for plugins run from a folder */
  folderAccess: new Map(),
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  toastTime: undefined,
  busy: false,
  /** @type {(() => void) | null} what to run when the dialog closes other than by its confirm button */
  cancelModal: null,
  launcherKey,
  /** served by the launcher: a token, the loopback address itself and plain http (any port); decides every store address */
  withLauncher: launcherKey !== '' && globalThis.location?.hostname === '127.0.0.1' && globalThis.location?.protocol === 'http:',
  /** @type {any[]} the store rows of the last good catalog, in store order */
  shopRows: [],
  /** the last catalog fetch succeeded and the store is usable */
  shopReady: false,
  /** a catalog fetch is running */
  shopBusy: false,
  /** message of the last store failure; empty after success or while fetching */
  shopError: '',
  /** time of the last good catalog in milliseconds, 0 when none */
  shopLoaded: 0,
  /** @type {'all' | 'installed' | 'supported' | 'update'} */
  shopFilter: 'all',
  /** @type {'default' | 'name' | 'popular'} */
  shopOrder: 'default',
  /** how many store cards show; grows by 36 */
  shopLimit: 36,
};
