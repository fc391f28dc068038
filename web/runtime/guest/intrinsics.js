// @ts-check
// Built-ins the loader still uses once plugin code runs, taken when the loader
// script starts: a plugin that patches a prototype later cannot capture the
// port through them or forge what the loader hands back.

/** @param {Function} fn */
const uncurry = (fn) => Function.prototype.call.bind(fn);

/** @param {object} proto @param {string} name */
const accessor = (proto, name) => /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(proto, name));

export const dataOf = uncurry(/** @type {Function} */ (accessor(MessageEvent.prototype, 'data').get));
export const postMessage = MessagePort.prototype.postMessage;
export const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
export const listen = uncurry(EventTarget.prototype.addEventListener);
export const unlisten = uncurry(EventTarget.prototype.removeEventListener);
export const mapGet = uncurry(Map.prototype.get);
export const mapSet = uncurry(Map.prototype.set);
export const mapHas = uncurry(Map.prototype.has);
export const mapDelete = uncurry(Map.prototype.delete);
export const lower = uncurry(String.prototype.toLowerCase);
export const defineProperty = Object.defineProperty;
export const NativeCustomEvent = CustomEvent;
export const NativePromise = Promise;
export const NativeResponse = Response;
export const NativeMap = Map;
export const NativeString = String;
export const nativeFetch = fetch;
export const stringify = JSON.stringify;
export const microtask = queueMicrotask;
export { accessor, uncurry };
