// @ts-check
// The page's entry: start-up in its fixed order.
import { $ } from './foundation/helpers.js';
import { page } from './foundation/page.js';
import { openDB, read, useMemory } from './foundation/store.js';
import { bind } from './foundation/bind.js';
import { changeTheme } from './foundation/theme.js';
import { failureText, guard } from './foundation/ui.js';
import { useActions } from './foundation/actions.js';
import { actions, selectors } from './actions.js';
import { DATE_MS, updateDate } from './ui/builtins.js';
import { hooks } from './foundation/hooks.js';
import { connectStore, homeStatus, renderShop, stopImages } from './store/shop.js';
import { offlineOptions, prepareLocal } from './store/download.js';
import { installOffers } from './packages/importer.js';

const NO_STORAGE = 'האחסון הקבוע אינו זמין בדפדפן זה. כל השינויים זמניים. יש לייצא גיבוי לפני היציאה.';

/** @param {string} text */
function notice(text) {
  const line = /** @type {HTMLElement} */ ($('#notice'));
  line.textContent = text;
  line.hidden = false;
}

async function openStore() {
  try {
    await openDB();
  } catch {
    useMemory();
    notice(NO_STORAGE);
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

async function readPrefs() {
  const ui = await read('prefs', 'ui');
  if (!ui) return;
  page.dark = Boolean(ui.dark);
  page.list = Boolean(ui.list);
  if (ui.sort) page.sort = ui.sort;
}

export async function init() {
  await openStore();
  await readPrefs();
  await firstRun();
  useActions(actions, selectors);
  bind();
  changeTheme();
  updateDate();
  setInterval(updateDate, DATE_MS);
  hooks.drawShop = renderShop;
  hooks.pauseShop = stopImages;
  installOffers.shopReady = () => page.shopReady;
  installOffers.carried = offlineOptions;
  // The rail redraws the badge whenever it redraws; until there is a rail, the badge alone.
  hooks.drawRail = homeStatus;
  // TEMPORARY until the home view lands: only the shop is drawn.
  hooks.renderCards = () => {
    /** @type {HTMLElement} */ ($('#shopStatus')).hidden = page.view !== 'shop';
    if (page.view === 'shop') renderShop();
  };
  connectStore();
  performance.mark('lumora-ready');
}

guard(init)();
