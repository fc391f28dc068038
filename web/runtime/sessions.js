// @ts-check
// STUB (not committed)
/** @param {string} id @returns {Promise<boolean>} */
export const stop = async (id) => { void id; return true; };
