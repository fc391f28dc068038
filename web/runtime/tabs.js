// @ts-check
// The tab strip: the view tab, then one tab per open session in display order,
// pair members side by side; tabs move by dragging, group by group, and close
// with the middle button.
import { $ } from '../foundation/helpers.js';
import { handleAction } from '../foundation/dispatch.js';
import { html, iconHTML, refill } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { guard, ib } from '../foundation/ui.js';
import { little, names, symbols } from '../ui/marks.js';
import { dropGroup, tabWalk } from './layout.js';

const MISSING = 'תוסף חסר';

/** Ids of the open sessions in display order; brings `tabOrder` up to date. */
export function orderedTabs() {
  const { order, display } = tabWalk(page.tabOrder, [...page.sessions.keys()], page.pairs);
  page.tabOrder = order;
  return display;
}

const viewName = () => names[page.view] ?? names.all;

/** @param {string} id */
function sessionTab(id) {
  const { m, dirty, title } = page.sessions.get(id);
  return html`<div class="tab" draggable="true" data-id="${id}" role="presentation"><button type="button" data-act="launch" class="name" role="tab" title="${m.name}">${little(m)}<span>${dirty ? '• ' : ''}${title || m.name}</span></button>${ib('stop', 'close', `סגירת ${m.name}`, 'shut')}</div>`;
}

/** The view tab, which stands for the home view. */
const viewTab = () => html`<div class="tab view" role="presentation"><button type="button" data-act="returnView" role="tab" title="${viewName()}">${iconHTML(symbols[page.view] ?? symbols.all, 20)}<span>${viewName()}</span></button></div>`;

/** What is shown and paired, the one part of a tab a switch changes. @param {string} id empty: the view tab */
function tabMarks(id) {
  if (!id) return { classes: page.current ? 'tab view' : 'tab view active', selected: !page.current };
  const pair = page.pairs.find((p) => p.a === id || p.b === id);
  const classes = ['tab', id === page.current && 'active', id === page.sideId && 'paired', pair?.a === id && 'joinedStart', pair?.b === id && 'joinedEnd']
    .filter(Boolean).join(' ');
  return { classes, selected: id === page.current || id === page.sideId };
}

/** Puts the marks on the drawn tabs, touching only what changed. @param {HTMLElement} strip */
function markTabs(strip) {
  for (const tab of /** @type {HTMLCollectionOf<HTMLElement>} */ (strip.children)) {
    const { classes, selected } = tabMarks(tab.dataset.id ?? '');
    if (tab.className !== classes) tab.className = classes;
    const button = tab.firstElementChild;
    if (button?.getAttribute('aria-selected') !== String(selected)) button?.setAttribute('aria-selected', String(selected));
  }
}

/**
 * Draws the strip and the document title from the sessions. A switch between
 * open tabs leaves the strip's markup as it is and only moves the marks.
 */
export function drawTabs() {
  const strip = /** @type {HTMLElement} */ ($('#tabs'));
  const before = strip.querySelector('.tab.active');
  const rebuilt = refill(strip, html`${viewTab()}${orderedTabs().map(sessionTab)}`);
  markTabs(strip);
  const active = strip.querySelector('.tab.active');
  // At the next frame, whose layout is due anyway: scrolling now would force one of its own.
  if (rebuilt || active !== before) requestAnimationFrame(() => active?.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
  const main = page.sessions.get(page.current)?.m.name ?? viewName();
  const side = page.sideId ? ` / ${page.plugins.get(page.sideId)?.name ?? MISSING}` : '';
  document.title = `לומורה • ${main}${side}`;
}

/** @param {EventTarget | null} target */
const tabOf = (target) => /** @type {HTMLElement | null} */ (target instanceof Element ? target.closest('#tabs .tab[data-id]') : null);

/** Installs the strip's dragging and middle-click closing, once. */
export function tabActions() {
  const strip = /** @type {HTMLElement} */ ($('#tabs'));
  let moving = '';
  const clearMarks = () => strip.querySelectorAll('.shiftTarget').forEach((el) => el.classList.remove('shiftTarget'));
  strip.addEventListener('dragstart', (event) => {
    const tab = tabOf(event.target);
    if (!tab || page.busy || !event.dataTransfer) {
      event.preventDefault();
      return;
    }
    moving = tab.dataset.id ?? '';
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', page.sessions.get(moving)?.m.name ?? '');
  });
  strip.addEventListener('dragover', (event) => {
    const tab = tabOf(event.target);
    if (!tab || !moving) return;
    event.preventDefault();
    clearMarks();
    const pair = page.pairs.find((p) => p.a === moving || p.b === moving);
    const own = tab.dataset.id === moving || (pair && [pair.a, pair.b].includes(tab.dataset.id ?? ''));
    if (!own) tab.classList.add('shiftTarget');
  });
  strip.addEventListener('drop', (event) => {
    const tab = tabOf(event.target);
    if (!tab || !moving) return;
    event.preventDefault();
    const order = dropGroup(orderedTabs(), page.pairs, moving, tab.dataset.id ?? '');
    if (order) {
      page.tabOrder = order;
      drawTabs();
    }
  });
  strip.addEventListener('dragend', () => {
    moving = '';
    clearMarks();
  });
  // The middle button would start autoscrolling first.
  strip.addEventListener('mousedown', (event) => {
    if (event.button === 1 && tabOf(event.target)) event.preventDefault();
  });
  strip.addEventListener('auxclick', guard(async (event) => {
    const tab = tabOf(event.target);
    if (event.button !== 1 || !tab || page.busy) return;
    event.preventDefault();
    await handleAction('stop', tab.dataset.id ?? '');
  }));
}
