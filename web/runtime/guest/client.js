// @ts-check
// The plugin's side of the port: numbered calls answered by result envelopes,
// the three streaming methods as asynchronous iterators, and host events as
// window events.
import {
  NativeCustomEvent, NativeMap, NativePromise, dataOf, defineProperty, dispatch, listen, mapDelete, mapGet,
  mapHas, mapSet, microtask, unlisten,
} from './intrinsics.js';

const STREAMING = ['network.fetchStream', 'search.query', 'semantic.nearest'];
const START_EVENTS = ['plugin.boot', 'plugin.ready'];

/**
 * @param {(message: unknown) => void} send @param {any} boot the boot record, one object for the frame's life
 */
export function client(send, boot) {
  let seq = 0;
  let started = false;
  /** @type {Record<number, (envelope: any) => void>} */
  const waiting = Object.create(null);
  /** @type {Map<string, Map<Function, EventListener>>} */
  const listeners = new NativeMap();

  /** @param {string} method @param {unknown} [payload] @returns {Promise<any>} */
  function rpc(method, payload) {
    const n = ++seq;
    return new NativePromise((resolve, reject) => {
      waiting[n] = resolve;
      try {
        send({ kind: 'call', n, method, payload: payload === undefined ? {} : payload });
      } catch (error) {
        delete waiting[n];
        reject(error);
      }
    });
  }

  /** Sent at the first next(); a failure envelope is thrown with its code. @param {string} method @param {unknown} [payload] */
  function stream(method, payload) {
    /** @type {Promise<any[]> | undefined} */
    let items;
    let index = 0;
    const fetchAll = async () => {
      const envelope = await rpc(method, payload);
      if (!envelope.success) {
        const error = new Error(envelope.error?.message);
        /** @type {any} */ (error).code = envelope.error?.code;
        throw error;
      }
      return Array.isArray(envelope.data) ? envelope.data : [];
    };
    return {
      async next() {
        items ??= fetchAll();
        const list = await items;
        return index < list.length ? { value: list[index++], done: false } : { value: undefined, done: true };
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    };
  }

  const api = {
    _booted: false,
    /** @param {string} method @param {unknown} [payload] */
    call(method, payload) {
      return STREAMING.includes(method) ? stream(method, payload) : rpc(method, payload);
    },
    /** @param {string} name @param {unknown} callback */
    on(name, callback) {
      if (typeof callback !== 'function') return;
      let byCallback = mapGet(listeners, name);
      if (!byCallback) mapSet(listeners, name, (byCallback = new NativeMap()));
      if (mapHas(byCallback, callback)) return;
      /** @type {EventListener} */
      const wrapper = (event) => callback(/** @type {CustomEvent} */ (event).detail);
      mapSet(byCallback, callback, wrapper);
      listen(window, name, wrapper);
      if (started && START_EVENTS.includes(name)) {
        microtask(() => {
          if (mapGet(byCallback, callback) === wrapper) callback(name === 'plugin.boot' ? boot : null);
        });
      }
    },
    /** @param {string} name @param {unknown} callback */
    off(name, callback) {
      const byCallback = mapGet(listeners, name);
      const wrapper = byCallback && mapGet(byCallback, callback);
      if (!wrapper) return;
      mapDelete(byCallback, callback);
      unlisten(window, name, wrapper);
    },
  };

  /** @param {string} name @param {unknown} detail */
  const fire = (name, detail) => dispatch(window, new NativeCustomEvent(name, { detail }));

  /**
   * The port's handler: results by call id, events as window events, and
   * where the host shows the plugin, for the focus rule.
   * @param {MessagePort} port @param {(view: unknown, held: unknown) => void} shown
   */
  function answer(port, shown) {
    port.onmessage = (event) => {
      const data = dataOf(event);
      if (!data || typeof data !== 'object') return;
      if (data.kind === 'result') settle(data.n, data.result);
      else if (data.kind === 'event') hostEvent(data.name, data.detail);
      else if (data.kind === 'view') shown(data.view, data.held);
    };
  }

  /** @param {unknown} n @param {any} envelope */
  function settle(n, envelope) {
    if (typeof n !== 'number' || !(n in waiting)) return;
    const resolve = waiting[n];
    delete waiting[n];
    // An own `then` keeps a plugin's Object.prototype.then from taking over the
    // resolution.
    if (envelope && typeof envelope === 'object') defineProperty(envelope, 'then', { value: undefined });
    resolve(envelope);
  }

  /** @param {unknown} name @param {any} detail */
  function hostEvent(name, detail) {
    if (typeof name !== 'string') return;
    if (name === 'theme.changed') {
      boot.theme = detail;
      document.documentElement.style.colorScheme = detail?.mode ?? '';
    }
    fire(name, detail);
  }

  /** The load step: the start events once, then "ready" to the host. */
  function begin() {
    if (started) return;
    started = true;
    api._booted = true;
    document.documentElement.style.colorScheme = boot.theme?.mode ?? '';
    fire('plugin.boot', boot);
    fire('plugin.ready', null);
    send({ kind: 'ready' });
  }

  return { api, rpc, answer, begin };
}
