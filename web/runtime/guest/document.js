// @ts-check
// The loader document every plugin frame starts with. The build bundles the
// loader on its own and hands its text in; nothing in here is plugin-specific.
import { policy, sinkPolicy } from './policy.js';

const loader = /** @type {any} */ (globalThis).LUMORA_GUEST_LOADER ?? '';

export const guestHTML = '<!doctype html><meta charset="utf-8">'
  + `<meta http-equiv="Content-Security-Policy" content="${policy}">`
  + `<meta http-equiv="Content-Security-Policy" content="${sinkPolicy}">`
  + '<meta name="referrer" content="no-referrer"><meta http-equiv="x-dns-prefetch-control" content="off">'
  + `<script>${loader}</script>`;
