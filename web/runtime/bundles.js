// @ts-check
// STUB (not committed)
/** @param {Map<string, Uint8Array>} files */
export const storeBundle = (files) => files;
