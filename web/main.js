// @ts-check
// The page's entry: start-up in its fixed order.
import { $ } from './foundation/helpers.js';
import { page } from './foundation/page.js';
import { copyShown, openDB, read, readShown, useMemory } from './foundation/store.js';
import { bind } from './bind.js';
import { changeTheme } from './foundation/theme.js';
import { failureText, guard } from './foundation/ui.js';
import { useActions } from './foundation/dispatch.js';
import { ID_PATTERN, knownGrants } from './packages/manifest.js';
import { startSessions } from './runtime/sessions.js';
import { themeChanged } from './runtime/bridge.js';
import { actions, selectors } from './actions.js';
import { hooks } from './foundation/hooks.js';
import { goHome, renderCards } from './ui/home.js';
import { drawRail, pinButton, readPins } from './ui/rail.js';
import { readDesks } from './ui/desks.js';
import { DATE_MS, builtins, lendToBuiltin, putBuiltins, updateDate } from './ui/builtins.js';
import { connectStore, homeStatus, leftShop, renderShop } from './store/shop.js';
import { offlineOptions, prepareLocal } from './store/download.js';
import { developOffer, startAuthor, watchOpened } from './packages/devfolder.js';

// A database that never answers must not leave the page waiting for ever.
const STORAGE_WAIT_MS = 6000;
const NO_STORAGE = 'האחסון הקבוע אינו זמין בדפדפן זה. כל השינויים זמניים. יש לייצא גיבוי לפני היציאה.';

/** @param {string} text */
function notice(text) {
  const line = /** @type {HTMLElement} */ ($('#notice'));
  line.textContent = text;
  line.hidden = false;
}

async function openStore() {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let wait;
  const late = new Promise((_resolve, reject) => { wait = setTimeout(() => reject(new Error('timeout')), STORAGE_WAIT_MS); });
  try {
    await Promise.race([openDB(), late]);
  } catch {
    useMemory();
    notice(NO_STORAGE);
  } finally {
    clearTimeout(wait);
  }
}

/** The stored choice wins over its copy, which then follows it. */
async function readPrefs() {
  const ui = await read('prefs', 'ui');
  page.dark = Boolean(ui?.dark);
  page.list = Boolean(ui?.list);
  page.author = ui?.author === true;
  if (ui?.sort) page.sort = ui.sort;
  copyShown();
}

/**
 * The built-in tools, then the stored plugin records, into the plugin table: a
 * stored record under a tool's id lends it only the user's marks; an installed
 * record gets its grants checked again; anything else stays in the store unread.
 */
async function readPlugins() {
  putBuiltins();
  for (const m of await read('meta')) {
    if (builtins.has(m?.id)) lendToBuiltin(m.id, m);
    else if (typeof m?.id === 'string' && ID_PATTERN.test(m.id) && !m.builtin && Array.isArray(m.permissions)) {
      page.plugins.set(m.id, { ...m, grants: knownGrants(m, Array.isArray(m.grants) ? m.grants : []) });
    }
  }
}

/** The first run installs the carried Temple; a failure only leaves the notice, and the next start tries again. */
async function firstRun() {
  try {
    await prepareLocal();
  } catch (error) {
    notice(`ההתקנה הראשונית של בית המקדש לא הושלמה. ${failureText(error)} אפשר לנסות שוב דרך החנות.`);
  }
}

// Controls are bound, icons drawn and the theme applied before the database is
// asked, so a slow or silent database never leaves a dead page; clicks wait
// (`busy`) until the plugin table is read.
export async function init() {
  useActions(actions, selectors);
  hooks.renderCards = renderCards;
  hooks.drawShop = renderShop;
  hooks.pauseShop = leftShop;
  hooks.shopBadge = homeStatus;
  hooks.drawRail = drawRail;
  hooks.pinButton = pinButton;
  hooks.carriedOffers = offlineOptions;
  hooks.developOffer = developOffer;
  hooks.sessionOpened = watchOpened;
  hooks.themeChanged = themeChanged;
  startSessions();
  page.busy = true;
  readShown();
  bind();
  changeTheme();
  updateDate();
  setInterval(updateDate, DATE_MS);
  renderCards();
  try {
    await openStore();
    await readPrefs();
    await readPlugins();
    await startAuthor();
    await firstRun();
    await readDesks();
    await readPins();
  } finally {
    page.busy = false;
  }
  changeTheme();
  goHome();
  connectStore();
  performance.mark('lumora-ready');
}

guard(init)();
