'use strict';
// The limits of a server's exposition, read again from details() now and
// then: drivers and fan tools change them, but a details() call reads every
// limit file of the machine, which costs more than a scrape should pay each
// time. Scrapes drive it: without scrapes there are no calls, and a scrape
// never waits for one (it gets the limits known until the call returns).
const { withTimeout } = require('../call_timeout');
const { parseSensorLimits } = require('../sensor_metadata');

const kRefreshEveryMs = 60 * 1000;

class LimitRefresh {
  #details;
  #now;
  #everyMs;
  #timeoutMs;
  #onFailure;
  #onRecovery;
  #limits;
  #triedAt;
  #inFlight = false;
  #failing = false;

  /**
   * @param {object} options
   * @param {() => Promise<string>} options.details the library's details()
   * @param {string} options.detailsText the details read at start
   * @param {number} options.timeoutMs how long a call may take before it counts as failed
   * @param {(error: Error) => void} [options.onFailure] at the first failure
   *   after the limits were last read (the previous ones stay)
   * @param {() => void} [options.onRecovery] when they are read again after one
   * @param {() => number} [options.now] the clock, ms since the epoch
   * @param {number} [options.everyMs] how old the limits may be before a scrape starts a call
   */
  constructor({ details, detailsText, timeoutMs, onFailure = () => {}, onRecovery = () => {}, now = Date.now, everyMs = kRefreshEveryMs }) {
    this.#details = details;
    this.#now = now;
    this.#everyMs = everyMs;
    this.#timeoutMs = timeoutMs;
    this.#onFailure = onFailure;
    this.#onRecovery = onRecovery;
    this.#limits = parseSensorLimits(detailsText);
    this.#triedAt = now();
  }

  /**
   * The latest limits (parseSensorLimits), the same object until new ones
   * are read. When the last call started at least everyMs ago and none is in
   * flight, a new one starts, for the scrapes after this one.
   */
  current() {
    if (!this.#inFlight && this.#now() - this.#triedAt >= this.#everyMs) this.#refresh();
    return this.#limits;
  }

  #refresh() {
    // A failed call counts as a try, so a library that keeps failing is
    // asked once a minute too; one that hangs is never asked beside itself.
    this.#triedAt = this.#now();
    this.#inFlight = true;
    const call = Promise.resolve().then(() => this.#details());
    // A call that returns after its timeout still brings its limits.
    call
      .then((text) => {
        this.#limits = parseSensorLimits(text);
        if (!this.#failing) return;
        this.#failing = false;
        this.#onRecovery();
      }, () => {})
      .finally(() => {
        this.#inFlight = false;
      });
    withTimeout(call, { call: 'details()', timeoutMs: this.#timeoutMs, now: this.#now }).catch((error) => {
      if (this.#failing) return;
      this.#failing = true;
      this.#onFailure(error);
    });
  }
}

module.exports = { LimitRefresh };
