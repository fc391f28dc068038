// @ts-check
// The two store packages the page carries, so that they install without any
// network: the 3D Temple model and grace after meals. The page build fills
// this module from plugins/ (carried() in web/build.mjs); outside the build it
// holds nothing.

/**
 * A carried package's catalog entry, in the store's entry format.
 * @typedef {{ id: string, pluginUid: string, name: string, version: string, author: string,
 *   pluginFileSize: number, sha256: string, requiresNetwork: boolean, hasService: boolean,
 *   supportsDirectInstall: boolean, tags: string[], downloadCount: number, ratingCount: number,
 *   ratingAvg: number }} SnapshotEntry
 */

/** Package SHA-256 (64 lower-case hexadecimal digits) → the package's bytes in Base64. @type {Record<string, string>} */
export const packed = {};

/** The carried packages' catalog entries, the Temple's first. @type {SnapshotEntry[]} */
export const snapshot = [];

/** Store ID → the fixed short caption of a carried row (the grace-after-meals row's). @type {Record<string, string>} */
export const captions = {};
