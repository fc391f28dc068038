// @ts-check
// The loader that runs inside every plugin frame. It waits for the host's init
// message, rewrites the plugin's entry page so that every package reference
// points at an in-memory copy of the file, installs the Kerenta object and the
// emulations an opaque origin needs, and writes the page into its own document.
import { listen, postMessage } from './intrinsics.js';
import { packageFiles } from './files.js';
import { client } from './client.js';
import { prelude } from './prelude.js';
import { emulateStorage, frameSources, guestListeners, lazyResources, shimFetch } from './shims.js';
import { focusGuard } from './focus.js';

const LOAD_FAILED = 'הטעינה נכשלה • ';

/**
 * @typedef {{ type: 'lumora.init', boot: any, files: Map<string, Uint8Array>, entry: string,
 *   local: Map<string, string>, policy: string, view?: unknown }} Init
 */

/** Waits for the one init message: from the parent, carrying exactly one port. */
export function guestStart() {
  /** @param {MessageEvent} event */
  const accept = (event) => {
    if (event.source !== parent || event.data?.type !== 'lumora.init' || event.ports.length !== 1) return;
    removeEventListener('message', accept);
    start(event.data, event.ports[0]);
  };
  addEventListener('message', accept);
}

/** @param {Init} init @param {MessagePort} port */
function start(init, port) {
  const send = postMessage.bind(port);
  /** @param {unknown} value */
  const report = (value) => {
    try {
      send({ kind: 'warning', message: String(value).slice(0, 200) });
    } catch {
      // A value without a text form is not reported.
    }
  };
  try {
    load(init, port, send, report);
  } catch (error) {
    report(LOAD_FAILED + /** @type {any} */ (error)?.message);
  }
}

/**
 * The start sequence. document.open() drops the window's and the document's
 * listeners, so everything after it is installed between opening and writing.
 * @param {Init} init @param {MessagePort} port @param {(message: unknown) => void} send @param {(value: unknown) => void} report
 */
function load(init, port, send, report) {
  const guard = prelude(true);
  const files = packageFiles(init.files, init.entry, init.policy, report, guard);
  const text = files.pageHTML(init.entry, false);
  document.open();
  frameSources(files);
  lazyResources(files);
  const sdk = client(send, init.boot);
  /** @type {any} */ (window).Kerenta = sdk.api;
  sdk.answer(port, focusGuard(guard, send, init.view));
  emulateStorage(init.local, send);
  shimFetch(files, sdk.rpc);
  guard.off(window);
  guestListeners(send, report, sdk.rpc);
  listen(window, 'load', sdk.begin, { once: true });
  guard.write(text);
  document.close();
}
