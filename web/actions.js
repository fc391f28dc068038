// @ts-check
// The action table: every data-act name of the page and the operation it runs,
// and the selector attributes the click routing checks first. One literal table;
// each row calls into the module that does the work.
import { page } from './foundation/page.js';
import { pref } from './foundation/store.js';
import { changeTheme } from './foundation/theme.js';
import { closeModal } from './foundation/ui.js';
import { choose, chooseDir, importPage, installPage } from './packages/importer.js';
import { activate, closeTab, launch, pick, picker, reload, setWide, showIssues, splitView, swapPanes } from './runtime/sessions.js';
import { CALENDAR_ID } from './ui/builtins.js';
import { chooseFilter, chooseSort, goHome, setList, sortDialog, star } from './ui/home.js';
import { pin } from './ui/rail.js';
import { deskTools, dropDesk, openDesk, saveDesk, showDesks } from './ui/desks.js';
import { details, permissionList, remove } from './ui/details.js';
import { helpPage, settings } from './ui/settings.js';
import { skipToMain } from './ui/keys.js';
import { backupPage, exportAction } from './packages/backup.js';
import {
  chooseMarket, chooseShopOrder, goShop, moreShop, shopDetail, shopRefresh, shopRow, shopSort,
} from './store/shop.js';
import { downloadShop, localBundle } from './store/download.js';
import { askAccess, develop } from './packages/devfolder.js';
import { copyLog, showLog } from './runtime/log.js';

/** @type {import('./foundation/dispatch.js').ActionTable} */
export const actions = {
  full: () => (document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen()),
  dismiss: () => closeModal(),
  skip: () => skipToMain(),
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
  stop: (id) => closeTab(id),
  reload: (id) => reload(id),
  returnView: () => activate(''),
  wide: () => setWide(!document.body.classList.contains('wide')),
  issues: (id) => showIssues(id),
  tools: () => picker(false),
  split: () => splitView(),
  swap: () => swapPanes(),
  pick: (id) => pick(id),
  home: () => goHome(),
  all: () => goHome(),
  fav: () => goHome('fav'),
  recent: () => goHome('recent'),
  star: (id) => star(id),
  sort: () => (page.view === 'shop' ? shopSort() : sortDialog()),
  grid: () => setList(false),
  list: () => setList(true),
  pin: (id) => pin(id),
  desks: () => showDesks(),
  saveDesk: () => saveDesk(),
  openDesk: (id) => openDesk(id),
  dropDesk: (id) => dropDesk(id),
  deskTools: () => deskTools(),
  detail: (id) => details(id),
  remove: (id) => remove(id),
  perm: () => permissionList(),
  settings: () => settings(),
  help: () => helpPage(),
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
  getShop: (id) => downloadShop(shopRow(id)),
  localBundle: (id) => localBundle(id),
  develop: () => develop(),
  folderAccess: (id) => askAccess(id),
  log: (id) => showLog(id),
  copyLog: (id) => copyLog(id),
  backup: () => backupPage(),
  export: () => exportAction(),
};

/** @type {import('./foundation/dispatch.js').SelectorTable} */
export const selectors = [
  ['data-market', (key) => chooseMarket(key)],
  ['data-shop-sort', (key) => chooseShopOrder(key)],
  ['data-filter', (value) => chooseFilter(value)],
  ['data-sort', (value) => chooseSort(value)],
];
