'use strict';
// Bringing the sensor library up behind a server that listens already:
// init() until it succeeds, less and less often while it says no, then
// details() once. An init() that does not return is waited for, never
// joined by a second one: the library is the process's, and another init
// would only queue behind it.
const { EventEmitter } = require('node:events');
const timers = require('node:timers/promises');
const { withTimeout } = require('../call_timeout');

// After a refusal: 1 s, then twice as long each time, up to a minute.
const kFirstRetryMs = 1000;
const kMaxRetryMs = 60000;

/**
 * Emits 'refused' ({error, retryInMs}) for each init() that resolved false
 * (error null) or threw, 'ready' (detailsText) once details() has answered,
 * and 'failed' (error) when details() failed or did not return in time;
 * nothing after stop().
 */
class LibraryStartup extends EventEmitter {
  #monitor;
  #mode;
  #detailsTimeoutMs;
  #now;
  #stopping = new AbortController();
  #pending = null;

  /**
   * @param {{init(mode: number): Promise<boolean>, details(): Promise<string>}} monitor
   * @param {object} options
   * @param {number} options.mode passed to init()
   * @param {number} options.detailsTimeoutMs how long details() may take
   * @param {() => number} [options.now] the clock, ms since the epoch
   */
  constructor(monitor, { mode, detailsTimeoutMs, now = Date.now }) {
    super();
    this.#monitor = monitor;
    this.#mode = mode;
    this.#detailsTimeoutMs = detailsTimeoutMs;
    this.#now = now;
  }

  /** The call in flight and when it started ({call: 'init()', since}), or null between attempts. */
  get pending() {
    return this.#pending;
  }

  start() {
    this.#run().catch((error) => {
      if (!this.#stopping.signal.aborted) this.emit('failed', error);
    });
  }

  /** No further calls or events; a call in flight is left to finish inside the library. */
  stop() {
    this.#stopping.abort();
  }

  async #call(call, makeCall) {
    this.#pending = { call, since: this.#now() };
    try {
      return await makeCall();
    } finally {
      this.#pending = null;
    }
  }

  async #run() {
    const { signal } = this.#stopping;
    for (let delayMs = kFirstRetryMs; ; delayMs = Math.min(2 * delayMs, kMaxRetryMs)) {
      let error = null;
      // init() throws rather than resolves when no thread can be had for it,
      // which a later attempt may well get.
      const inited = await this.#call('init()', () => this.#monitor.init(this.#mode)).catch((thrown) => {
        error = thrown;
        return false;
      });
      if (signal.aborted) return;
      if (inited) break;
      this.emit('refused', { error, retryInMs: delayMs });
      await timers.setTimeout(delayMs, undefined, { signal }).catch(() => {});
      if (signal.aborted) return;
    }
    const detailsText = await this.#call('details()', () =>
      withTimeout(this.#monitor.details(), { call: 'details()', timeoutMs: this.#detailsTimeoutMs, now: this.#now }),
    );
    if (!signal.aborted) this.emit('ready', detailsText);
  }
}

module.exports = { LibraryStartup, kMaxRetryMs };
