// @ts-check
// TEMPORARY stand-in until the runtime lands; replaced by its module on merge.
export const builtinBundles = /** @type {Map<string, Map<string, Uint8Array>>} */ (new Map());
