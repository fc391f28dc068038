// @ts-check
// The page's entry: start-up in its fixed order.
import { $ } from './foundation/helpers.js';
import { page } from './foundation/page.js';
import { openDB, read, useMemory } from './foundation/store.js';
import { bind } from './foundation/bind.js';
import { changeTheme } from './foundation/theme.js';
import { guard } from './foundation/ui.js';
import { useActions } from './foundation/actions.js';
import { knownGrants } from './packages/manifest.js';
import { startSessions } from './runtime/sessions.js';
import { actions, selectors } from './actions.js';
import { DATE_MS, updateDate } from './ui/builtins.js';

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

const STORED_ID = /^(?!\.+$)[a-z0-9_.-]{1,160}$/;

/**
 * The stored plugin records into the plugin table: a built-in keeps its own
 * record with only the user's marks from the store; an installed record gets
 * its grants checked again; anything else stays in the store unread.
 */
async function readPlugins() {
  for (const m of await read('meta')) {
    const builtin = page.plugins.get(m?.id);
    if (builtin?.builtin) page.plugins.set(m.id, { ...builtin, last: m.last, fav: m.fav });
    else if (typeof m?.id === 'string' && STORED_ID.test(m.id) && !m.builtin && Array.isArray(m.permissions)) {
      page.plugins.set(m.id, { ...m, grants: knownGrants(m, Array.isArray(m.grants) ? m.grants : []) });
    }
  }
}

export async function init() {
  await openStore();
  await readPrefs();
  await readPlugins();
  useActions(actions, selectors);
  startSessions();
  bind();
  changeTheme();
  updateDate();
  setInterval(updateDate, DATE_MS);
  performance.mark('lumora-ready');
}

guard(init)();
