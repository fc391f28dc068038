// @ts-check
// The action table: every data-act name of the page and the operation it runs,
// and the selector attributes the click routing checks first. One literal table;
// each row calls into the module that does the work.
import { page } from './foundation/page.js';
import { pref } from './foundation/store.js';
import { changeTheme } from './foundation/theme.js';
import { closeModal } from './foundation/ui.js';
import { choose, chooseDir, importPage, installPage } from './packages/importer.js';
import { activate, launch, reload, setWide, showIssues, stop } from './runtime/sessions.js';
import { CALENDAR_ID } from './ui/builtins.js';
import { chooseFilter, chooseSort, goHome, setList, sortDialog, star } from './ui/home.js';
import { backupPage, exportAction } from './packages/backup.js';
import {
  chooseMarket, chooseShopOrder, goShop, moreShop, shopDetail, shopRefresh, shopRow, shopSort,
} from './store/shop.js';

/** @type {import('./foundation/actions.js').ActionTable} */
export const actions = {
  full: () => (document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen()),
  dismiss: () => closeModal(),
  theme: () => {
    page.dark = !page.dark;
    changeTheme();
    return pref();
  },
  install: () => installPage(),
  import: () => importPage(),
  choose: () => choose(),
  chooseDir: () => chooseDir(),
  launch: (id) => launch(id),
  today: () => launch(CALENDAR_ID),
  stop: (id) => stop(id),
  reload: (id) => reload(id),
  returnView: () => activate(''),
  wide: () => setWide(!document.body.classList.contains('wide')),
  issues: (id) => showIssues(id),
  home: () => goHome(),
  all: () => goHome(),
  fav: () => goHome('fav'),
  recent: () => goHome('recent'),
  star: (id) => star(id),
  sort: () => (page.view === 'shop' ? shopSort() : sortDialog()),
  grid: () => setList(false),
  list: () => setList(true),
  shop: () => {
    closeModal();
    return goShop();
  },
  connect: () => {
    closeModal();
    return shopRefresh(true, true);
  },
  refreshShop: () => {
    closeModal();
    return shopRefresh(true);
  },
  shopDetail: (id) => shopDetail(shopRow(id)),
  moreShop: () => moreShop(),
  backup: () => backupPage(),
  export: () => exportAction(),
};

/** @type {import('./foundation/actions.js').SelectorTable} */
export const selectors = [
  ['data-market', (key) => chooseMarket(key)],
  ['data-shop-sort', (key) => chooseShopOrder(key)],
  ['data-filter', (value) => chooseFilter(value)],
  ['data-sort', (value) => chooseSort(value)],
];
