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
import { developing } from '../packages/manifest.js';

const MISSING = 'תוסף חסר';

/** Ids of the open sessions in display order; brings `tabOrder` up to date. */
export function orderedTabs() {
  const { order, display } = tabWalk(page.tabOrder, [...page.sessions.keys()], page.pairs);
  page.tabOrder = order;
  return display;
}

const viewName = () => names[page.view] ?? names.all;

// The tab list owns the tab buttons through aria-owns, so that the close
// buttons beside them stay outside it: a tab list holds tabs alone.
const VIEW_TAB = 'hometab';
/** @param {string} id */
const tabId = (id) => `tab-${id}`;

/** @param {string} id */
function sessionTab(id) {
  const { m, dirty, title } = page.sessions.get(id);
  return html`<div class="tab" draggable="true" data-id="${id}"><button type="button" data-act="launch" class="name" role="tab" id="${tabId(id)}" aria-controls="stage" aria-keyshortcuts="Delete" title="${m.name}">${little(m)}<span>${dirty ? '• ' : ''}${title || m.name}</span>${developing(m) ? html` <small class="devMark">בפיתוח</small>` : ''}</button>${ib('stop', 'close', `סגירת ${m.name}`, 'shut')}</div>`;
}

/** The view tab, which stands for the home view. */
const viewTab = () => html`<div class="tab view"><button type="button" data-act="returnView" role="tab" id="${VIEW_TAB}" aria-controls="home" title="${viewName()}">${iconHTML(symbols[page.view] ?? symbols.all, 20)}<span>${viewName()}</span></button></div>`;

/** What is shown and paired, the one part of a tab a switch changes. @param {string} id empty: the view tab */
function tabMarks(id) {
  if (!id) return { classes: page.current ? 'tab view' : 'tab view active', selected: !page.current, side: false };
  const pair = page.pairs.find((p) => p.a === id || p.b === id);
  const classes = ['tab', id === page.current && 'active', id === page.sideId && 'paired', pair?.a === id && 'joinedStart', pair?.b === id && 'joinedEnd']
    .filter(Boolean).join(' ');
  return { classes, selected: id === page.current, side: id === page.sideId };
}

/** @param {Element | null} element @param {string} name @param {string | null} value null: none */
function setAttr(element, name, value) {
  if (!element || element.getAttribute(name) === value) return;
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
}

/** The id of the tab that holds the focus ('' for the view tab), null when none does. @param {HTMLElement} strip */
function focusedTab(strip) {
  const active = document.activeElement;
  const tab = active && strip.contains(active) ? active.closest('.tab') : null;
  return tab ? /** @type {HTMLElement} */ (tab).dataset.id ?? '' : null;
}

/**
 * Puts the marks on the drawn tabs, touching only what changed. One tab is
 * selected; the side tab of the split is described as such instead of being a
 * second selected tab. One tab is a tab stop, with its close button after it:
 * the focused one while the focus is in the strip, so that arrows and Tab
 * reach any tab's close button, else the selected one.
 * @param {HTMLElement} strip @param {string} [stop] the id of the tab stop
 */
function markTabs(strip, stop = focusedTab(strip) ?? page.current) {
  for (const tab of /** @type {HTMLCollectionOf<HTMLElement>} */ (strip.children)) {
    const id = tab.dataset.id ?? '';
    const { classes, selected, side } = tabMarks(id);
    if (tab.className !== classes) tab.className = classes;
    const [button, shut] = tab.children;
    setAttr(button, 'aria-selected', String(selected));
    setAttr(button, 'tabindex', id === stop ? null : '-1');
    setAttr(button, 'aria-describedby', side ? 'sideNote' : null);
    setAttr(shut, 'tabindex', id === stop ? null : '-1');
  }
}

/**
 * Draws the strip and the document title from the sessions. A switch between
 * open tabs leaves the strip's markup as it is and only moves the marks.
 */
export function drawTabs() {
  const strip = /** @type {HTMLElement} */ ($('#tabs'));
  const before = strip.querySelector('.tab.active');
  const order = orderedTabs();
  const rebuilt = refill(strip, html`${viewTab()}${order.map(sessionTab)}`);
  if (rebuilt) /** @type {HTMLElement} */ ($('#tablist')).setAttribute('aria-owns', [VIEW_TAB, ...order.map(tabId)].join(' '));
  markTabs(strip);
  const active = strip.querySelector('.tab.active');
  // At the next frame, whose layout is due anyway: scrolling now would force one of its own.
  if (rebuilt || active !== before) requestAnimationFrame(() => active?.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
  const main = page.sessions.get(page.current)?.m.name ?? viewName();
  const side = page.sideId ? ` / ${page.plugins.get(page.sideId)?.name ?? MISSING}` : '';
  document.title = `לומורה • ${main}${side}`;
}

/** The tab button of a session, or the view tab's for empty. @param {string} id */
export const tabButton = (id) => /** @type {HTMLElement | null} */ (document.getElementById(id ? tabId(id) : VIEW_TAB));

/** Keys that move the focus along the strip, by the reading direction: -1 back, 1 on, ±Infinity to an end. */
const MOVES = { Home: -Infinity, End: Infinity };
/** @param {string} key @param {boolean} rtl */
const stepOf = (key, rtl) => MOVES[key] ?? (key === 'ArrowLeft' ? (rtl ? 1 : -1) : key === 'ArrowRight' ? (rtl ? -1 : 1) : 0);

/**
 * The tabs' keys: arrows move the focus to the neighbouring tab (left is
 * onward in a right-to-left page), Home and End to the ends, Delete closes the
 * focused tab. Enter and Space choose a tab, as on any button.
 * @param {KeyboardEvent} event
 */
function tabKeys(event) {
  const target = /** @type {Element} */ (event.target);
  if (target.getAttribute?.('role') !== 'tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const strip = /** @type {HTMLElement} */ ($('#tabs'));
  if (event.key === 'Delete') {
    const id = target.closest('[data-id]')?.getAttribute('data-id');
    if (!id || page.busy) return;
    event.preventDefault();
    return handleAction('stop', id);
  }
  const step = stepOf(event.key, getComputedStyle(strip).direction === 'rtl');
  if (!step) return;
  event.preventDefault();
  const tabs = [...strip.querySelectorAll('[role=tab]')];
  const at = tabs.indexOf(target);
  const next = step === -Infinity ? 0 : step === Infinity ? tabs.length - 1 : (at + step + tabs.length) % tabs.length;
  /** @type {HTMLElement} */ (tabs[next]).focus();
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
  strip.addEventListener('keydown', guard(tabKeys));
  // The tab stop follows the focus along the strip and goes back to the
  // selected tab when the focus leaves it.
  strip.addEventListener('focusin', () => markTabs(strip));
  strip.addEventListener('focusout', (event) => {
    if (!strip.contains(/** @type {Node | null} */ (event.relatedTarget))) markTabs(strip, page.current);
  });
  strip.addEventListener('auxclick', guard(async (event) => {
    const tab = tabOf(event.target);
    if (event.button !== 1 || !tab || page.busy) return;
    event.preventDefault();
    await handleAction('stop', tab.dataset.id ?? '');
  }));
}
