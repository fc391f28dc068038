// @ts-check
// Result envelopes and the faults that fill their error part. Every call a
// plugin makes is answered with one of these two shapes.

const INVALID = 'פרמטרים לא תקינים';

/**
 * A failure a plugin may see: its code and its message go into the envelope.
 * A quiet one is not listed among the session's limitations.
 */
export class Fault extends Error {
  /** @param {string} code @param {string} message @param {boolean} [quiet] */
  constructor(code, message, quiet = false) {
    super(message);
    this.code = code;
    this.quiet = quiet;
  }
}

/** @param {string} code @param {string} message @param {boolean} [quiet] @returns {never} */
export function fault(code, message, quiet = false) {
  throw new Fault(code, message, quiet);
}

/** @param {string} [message] @returns {never} */
export const invalid = (message = INVALID) => fault('error.invalid_params', message);

/** @param {string} code @param {string} message */
export const fail = (code, message) => ({ success: false, data: null, error: { code, message } });

/** @param {unknown} data */
export const done = (data) => ({ success: true, data: data === undefined ? null : data, error: null });
