// Copies of the notepad fixture plugin installed under their own ids, all
// written at once as database rows, then the page reloaded so start-up reads them.
import { ready } from './browser.mjs';
import { bundleOf, bytesArg, mapArg, putRows } from './plugins.mjs';
import { knownGrants, readMeta } from '../../web/packages/manifest.js';

export const PAD = bundleOf('study-pad');

/** @param {string[]} names @returns {Promise<string[]>} the ids, org.example.pad0 … */
export async function installPads(page, names, edit = (m) => m) {
  const records = names.map((name, i) => {
    const m = readMeta(PAD);
    return edit({ ...m, id: `org.example.pad${i}`, name, grants: knownGrants(m, []), installed: 1000 + i });
  });
  await putRows(page, records.flatMap((m) => [['meta', m.id, m], ['bundles', m.id, mapArg(PAD, bytesArg)]]));
  await page.reload();
  await ready(page);
  return records.map((m) => m.id);
}
