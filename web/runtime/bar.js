// @ts-check
// The runtime bar above the frames: what is shown, the current session's
// limitations, and the controls of the split and of the current session.
import { $ } from '../foundation/helpers.js';
import { html, isolate, refill } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { btn, ib } from '../foundation/ui.js';
import { developing } from '../packages/manifest.js';

const MISSING = 'תוסף חסר';

/** Draws the bar for the current session; empty without one. */
export function runtimeBar() {
  const bar = /** @type {HTMLElement} */ ($('#runtimebar'));
  const session = page.sessions.get(page.current);
  if (!session) {
    refill(bar, html``);
    return;
  }
  const { m, issues } = session;
  const split = Boolean(page.sideId);
  const wide = document.body.classList.contains('wide');
  const what = split
    ? html`<span class="what"><b>${isolate(m.name)}</b><span class="side"> / ${isolate(page.plugins.get(page.sideId)?.name ?? MISSING)}</span></span>`
    : html`<span class="what"><b>${m.name}</b></span><small class="optional">${m.builtin ? 'כלי מובנה' : html`גרסה ${isolate(m.version)}`}</small>`;
  // Only the current session's issues count; the side's show when it becomes current.
  const warn = issues.size ? btn('issues', 'info', session.noGraphics ? 'WebGL 2' : html`מגבלות (${isolate(issues.size)})`, 'warn') : '';
  const log = developing(m) ? btn('log', 'text', 'יומן', 'optional') : '';
  refill(bar, html`${what}<span class="grow"></span>${warn}${log}
${split ? ib('swap', 'swap', 'החלפת צדדים') : ''}${btn('split', split ? 'single' : 'split', split ? 'סיום חלוקה' : 'פתיחה לצד', 'split-btn')}
${ib('detail', 'info', 'פרטים והרשאות')}${ib('reload', 'refresh', 'טעינה מחדש', 'optional')}${ib('wide', wide ? 'collapse' : 'expand', wide ? 'יציאה מתצוגה מורחבת' : 'תצוגה מורחבת')}${ib('stop', 'close', 'סגירת התוסף הפעיל')}`);
}
