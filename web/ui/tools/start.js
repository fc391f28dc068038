// @ts-check
// The start routine every built-in tool runs inside its own plugin frame: it
// follows the host's theme, gives the tool a call that shows its failures, and
// starts the tool once the frame has booted.

/** @typedef {(selector: string) => any} Select */
/** @typedef {(method: string, payload?: Record<string, unknown>) => Promise<any>} Call */
/** @typedef {typeof import('../hebrew.js').gematria} Gematria */
/** @typedef {(select: Select, call: Call, gematria: Gematria) => void | Promise<void>} Tool */

const FAULT = 'אירעה תקלה בכלי. אפשר לנסות שוב.';

/** A host call that failed; its message is already on the tool's error line. */
export class CallFailure extends Error {}

/** The tool's error line under its page, made at start; empty text clears it. @type {HTMLElement | null} */
let errorLine = null;

/** @param {string} text */
const sayError = (text) => {
  if (errorLine) errorLine.textContent = text;
};

/**
 * Runs one step of a tool (an event handler). A failed call is on the error
 * line already and ends the step quietly; any other fault is put there too,
 * and reported to the frame (which lists it among the session's issues)
 * without becoming an unhandled rejection.
 * @template {any[]} A
 * @param {(...args: A) => Promise<unknown>} action
 * @returns {(...args: A) => void}
 */
export const step = (action) => (...args) => {
  action(...args).catch((error) => {
    if (error instanceof CallFailure) return;
    sayError(FAULT);
    reportError(error);
  });
};

/** @param {Tool} tool @param {Gematria} gematria */
export function builtinStart(tool, gematria) {
  const sdk = /** @type {any} */ (window).Kerenta;
  const root = document.documentElement;
  /** @param {{ mode: string, colorScheme: Record<string, string> }} theme */
  const apply = (theme) => {
    for (const [key, value] of Object.entries(theme.colorScheme)) root.style.setProperty(`--${key}`, value);
    root.style.colorScheme = theme.mode;
  };
  const line = document.createElement('p');
  line.id = 'error';
  line.setAttribute('role', 'alert');
  errorLine = line;
  /** @type {Call} */
  const call = async (method, payload = {}) => {
    const envelope = await sdk.call(method, payload);
    if (!envelope.success) {
      sayError(envelope.error.message);
      throw new CallFailure(envelope.error.message);
    }
    sayError('');
    return envelope.data;
  };
  /** @type {HTMLElement} */ (document.querySelector('main')).append(line);
  sdk.on('theme.changed', apply);
  sdk.on('plugin.boot', step(async (/** @type {any} */ boot) => {
    apply(boot.theme);
    await tool((selector) => document.querySelector(selector), call, gematria);
  }));
}
