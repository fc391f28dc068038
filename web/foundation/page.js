// @ts-check
// The page-wide variables. One shared record, since an imported binding cannot
// be reassigned by the modules that read it.

export const page = {
  /** @type {Map<string, any>} plugin identifier → plugin record, in insertion order */
  plugins: new Map(),
  /** @type {Map<string, any>} plugin identifier → session record of each running plugin */
  sessions: new Map(),
  /** identifier of the plugin on the stage; empty while the home view shows */
  current: '',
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
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  toastTime: undefined,
  busy: false,
  /** @type {(() => void) | null} what to run when the dialog closes other than by its confirm button */
  cancelModal: null,
};
