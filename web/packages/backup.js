// @ts-check
// Backup files. Reading them is not built yet: every backup is refused whole,
// so the importer's routing to it already works.

/**
 * Reads a backup file into `batch`; `entries` are the chosen folder's files.
 * @param {Blob} file @param {import('./importer.js').Batch} batch @param {Map<string, any>} [entries]
 * @returns {Promise<void>}
 */
export async function restore(file, batch, entries) {
  void file, batch, entries;
  throw new Error('אין תוספים בגיבוי הזה');
}
