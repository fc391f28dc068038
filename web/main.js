// @ts-check
// The page's entry: start-up in its fixed order.
import { $ } from './foundation/helpers.js';
import { page } from './foundation/page.js';
import { openDB, read, useMemory } from './foundation/store.js';
import { bind } from './foundation/bind.js';
import { changeTheme } from './foundation/theme.js';
import { guard } from './foundation/ui.js';
import { useActions } from './foundation/actions.js';
import { actions, selectors } from './actions.js';
import { DATE_MS, updateDate } from './ui/builtins.js';
import { hooks } from './foundation/hooks.js';
import { connectStore, homeStatus, renderShop, stopImages } from './store/shop.js';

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
  useActions(actions, selectors);
  bind();
  changeTheme();
  updateDate();
  setInterval(updateDate, DATE_MS);
  hooks.drawShop = renderShop;
  hooks.pauseShop = stopImages;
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
