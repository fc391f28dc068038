// @ts-check
// The whole plugin interface the host knows: every method of Kerenta's plugin
// interface and the permission that guards it. Who holds each permission:
// every plugin, a plugin it was granted to, or never a plugin here.

/** @typedef {'every' | 'granted' | 'never'} Holder */

/** @type {[permission: string, heldBy: Holder, methods: string[]][]} */
export const apiTable = [
  ['app.info.read', 'every', ['app.getInfo', 'app.getTheme', 'app.getLocale', 'app.getGrantedPermissions', 'app.getConnectivity', 'app.getDivineNamesDisplay', 'icons.resolve', 'fonts.resolveFamilies', 'fonts.listInstalled', 'plugin.listInstalled', 'plugin.requestInstall']],
  ['app.user_email.read', 'never', ['app.getUserEmail']],
  ['app.open_url', 'granted', ['app.openUrl']],
  ['app.shortcuts', 'never', ['app.registerShortcut', 'app.unregisterShortcut', 'app.updateShortcut']],
  ['library.books.read', 'never', ['library.findBooks', 'library.resolveRef', 'library.getBookMetadata', 'library.getBookDetails', 'library.getBookProtections', 'library.resolveBooks', 'library.resolveCategoryPaths', 'library.listRecentBooks', 'library.listAttachedDatabases', 'library.getTree', 'library.getBooksPage']],
  ['library.content.read', 'never', ['library.getBookContent', 'library.openBookFile', 'library.getBookToc', 'library.listBookAltStructures', 'library.getBookAltToc', 'library.getLinkContent', 'library.getLineNotes']],
  ['library.links.read', 'never', ['library.getCommentators', 'library.getLinks', 'library.getRawLinks', 'library.getLinkTargetsSummary']],
  ['library.refresh', 'never', ['library.refreshUserBooks']],
  ['library.books.provide', 'never', ['library.setProviderBooks']],
  ['search.fulltext.read', 'never', ['search.fullText', 'search.query', 'search.getOptions']],
  ['search.field_actions', 'never', ['search.setFieldText', 'search.setFieldActionState', 'search.endFieldSession']],
  ['search.semantic.read', 'never', ['semantic.getStatus', 'semantic.countTokens', 'semantic.embed', 'semantic.nearest', 'semantic.getCoveredBooks']],
  ['reader.open', 'never', ['reader.openBook', 'reader.openBookAtRef', 'reader.printRange', 'reader.openSearchTab', 'reader.getCurrentState', 'reader.getDefaultTextReader', 'reader.setDefaultTextReader', 'reader.reportTextReaderLocation', 'reader.setTextReaderFontSize', 'reader.getCurrentRef', 'reader.closeTab', 'reader.activateTab', 'reader.getSelection', 'reader.copySelection', 'reader.getActiveCommentators', 'reader.setActiveCommentators', 'reader.getPageShapeLayout', 'reader.setPageShapeCommentatorVisibility', 'reader.scrollToSection', 'reader.getHighlightCapabilities', 'reader.findTextOccurrences', 'reader.getSectionTextMap', 'reader.registerInBookSearchProvider', 'reader.respondInBookSearch', 'reader.registerExternalSearchProvider', 'reader.respondExternalSearch', 'reader.respondFindRef']],
  ['reader.fixed_page', 'never', ['reader.getFixedPageInfo', 'reader.getFixedPagePages', 'reader.goToFixedPage', 'reader.setFixedPageView', 'reader.getFixedPageLayout']],
  ['reader.local_edit', 'never', ['reader.beginCorrectionSession', 'reader.getCorrectionSession', 'reader.restoreCorrectionDraft', 'reader.resetCorrection', 'reader.endCorrectionSession', 'reader.acknowledgeCorrectionDraft', 'reader.listCorrectionDrafts', 'reader.getCorrectionDraft']],
  ['reader.context_menu', 'never', ['reader.addContextMenuItem', 'reader.removeContextMenuItem', 'reader.updateContextMenuItem']],
  ['reader.toolbar', 'never', ['reader.addToolbarItem', 'reader.removeToolbarItem', 'reader.updateToolbarItem']],
  ['reader.highlight', 'never', ['reader.setHighlight', 'reader.updateHighlight', 'reader.getHighlights', 'reader.revealHighlight', 'reader.clearHighlight', 'reader.clearAllHighlights']],
  ['workspace.read', 'never', ['workspace.list', 'workspace.getActive']],
  ['workspace.manage', 'never', ['workspace.create', 'workspace.switch']],
  ['navigation.write', 'never', ['navigation.goTo', 'plugin.openSelf', 'plugin.setNewTabPage']],
  ['notes.read', 'never', ['notes.list', 'notes.getBookNotesSummary']],
  ['notes.write', 'never', ['notes.add', 'notes.update', 'notes.delete', 'notes.setLocation']],
  ['ui.feedback', 'every', ['ui.showMessage', 'ui.showSuccess', 'ui.showError', 'ui.showConfirm', 'ui.showWarning']],
  ['fs.folder_access', 'never', ['ui.pickFolder', 'fs.extractZstd']],
  ['plugin.storage.read', 'every', ['storage.get', 'storage.list']],
  ['plugin.storage.write', 'every', ['storage.set', 'storage.remove']],
  ['settings.read', 'never', ['settings.get', 'settings.getMany']],
  ['calendar.read', 'never', ['calendar.getSelectedDate', 'calendar.getDailyTimes', 'calendar.getHalachicTimes', 'calendar.getJewishDate', 'calendar.getEvents', 'calendar.getCities']],
  ['published_data.write', 'never', ['publishedData.upsert', 'publishedData.remove', 'publishedData.listOwn']],
  ['feedback.send_email', 'never', ['feedback.sendEmail', 'feedback.submitBookCorrection', 'feedback.getBookCorrectionStatus']],
  ['history.read', 'never', ['history.list', 'history.listSearches']],
  ['history.write', 'never', ['history.clear', 'history.remove']],
  ['bookmarks.read', 'never', ['bookmarks.list']],
  ['bookmarks.write', 'never', ['bookmarks.add', 'bookmarks.remove']],
  ['tools.read', 'granted', ['tools.gematria', 'tools.dictionary', 'tools.biographies']],
  ['notifications.send', 'every', ['notifications.showInApp']],
  ['notifications.system', 'never', ['notifications.sendSystem', 'notifications.scheduleSystem', 'notifications.cancel', 'notifications.cancelAll', 'notifications.checkPermissions', 'notifications.requestPermissions']],
  ['database.read', 'never', ['database.listSources', 'database.describeSource', 'database.query', 'database.batchQuery']],
  ['fs.user_files.read', 'granted', ['fs.pickUserFile', 'fs.resolveFileUrl', 'fs.readTextFile', 'fs.revokeFile', 'fs.pickUserFolder', 'fs.listUserFolder', 'fs.openFolderFile', 'fs.revokeFolder']],
  ['fs.user_files.write', 'never', ['fs.beginBinaryWrite', 'fs.commitUserFileWrite', 'fs.abortBinaryWrite']],
  ['ui.create_shortcut', 'never', ['shortcut.create']],
  ['plugin.open_other', 'never', ['plugin.openOther']],
];

/** Method name → the permission that guards it. */
export const apiPerms = new Map(apiTable.flatMap(([permission, , methods]) => methods.map((method) => [method, permission])));
