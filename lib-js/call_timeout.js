'use strict';
// A sensor library call that takes too long. The call itself cannot be
// cancelled: it goes on inside the library, and whoever gave up on it must
// neither shut the library down underneath it nor wait for it to end.

class CallTimeoutError extends Error {
  /**
   * @param {string} call the call that has not returned, e.g. 'init()'
   * @param {number} since when it started (ms since the epoch)
   */
  constructor(call, since) {
    super(`${call} has not returned since ${new Date(since).toISOString()}`);
    this.name = 'CallTimeoutError';
    this.call = call;
    this.since = since;
  }
}

/**
 * The call's promise, or a CallTimeoutError once it has not settled for
 * `timeoutMs`; the call is left running.
 * @template T
 * @param {Promise<T>} promise
 * @param {{call: string, timeoutMs: number, since?: number, now?: () => number,
 *          error?: (call: string, since: number) => CallTimeoutError}} options
 *   since: when the call started, if before now (a call joined in flight);
 *   error: makes the error to reject with
 * @returns {Promise<T>}
 */
function withTimeout(promise, { call, timeoutMs, now = Date.now, since = now(), error = (...why) => new CallTimeoutError(...why) }) {
  if (!Number.isFinite(timeoutMs)) return promise;
  let timer;
  const expiry = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(error(call, since)), Math.max(0, timeoutMs));
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

module.exports = { CallTimeoutError, withTimeout };
