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
import { DATE_MS, builtins, lendToBuiltin, putBuiltins, updateDate } from './ui/builtins.js';
import { goodId, knownGrants } from './packages/manifest.js';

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

/** @param {any} stored */
const usable = (stored) => goodId(stored?.id) && !stored.builtin && Array.isArray(stored.permissions) && Array.isArray(stored.urls);

/** The built-in tools first, then each stored record, in key order, that still passes. */
async function readPlugins() {
  putBuiltins();
  for (const stored of await read('meta')) {
    if (builtins.has(stored?.id)) lendToBuiltin(stored.id, stored);
    else if (usable(stored)) {
      page.plugins.set(stored.id, { ...stored, grants: knownGrants(stored, Array.isArray(stored.grants) ? stored.grants : []) });
    }
  }
}

export async function init() {
  await openStore();
  await readPrefs();
  await readPlugins();
  useActions(actions, selectors);
  bind();
  changeTheme();
  updateDate();
  setInterval(updateDate, DATE_MS);
  performance.mark('lumora-ready');
}

guard(init)();
