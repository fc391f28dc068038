// @ts-check
// Every document and window handler of the page, installed once at start-up
// in one fixed order; each module owns the handlers it installs.
import { bindBackdrop, bindEscape, drawIcons, routeClicks } from './foundation/handlers.js';
import { bindGrip, bindLeaving, bindResize, bindVisibility } from './runtime/sessions.js';
import { tabActions } from './runtime/tabs.js';
import { bindDrop, bindFiles } from './packages/importer.js';
import { bindSearch, bindSearchEnter } from './ui/home.js';
import { bindFull, bindShortcuts } from './ui/keys.js';

export function bind() {
  drawIcons();
  routeClicks();
  bindEscape();
  bindBackdrop();
  bindSearch();
  bindControls();
  bindFiles();
  bindLeaving();
  bindResize();
  bindVisibility();
  bindDrop();
}

/** The tab strip, the split grip, the search field's Enter, the keyboard and the full-screen button. */
export function bindControls() {
  tabActions();
  bindGrip();
  bindSearchEnter();
  bindShortcuts();
  bindFull();
}
