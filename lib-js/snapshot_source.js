'use strict';
// One status() call at a time for everything a process shows: the terminal
// view, scrapes and dashboard pages read through one source. A sensor
// library may take seconds over a call or never return, so a reader waits
// for at most its own timeout, and the call it gave up on stays the one in
// flight: the next reader joins it instead of piling a second call into the
// library behind it.
const { EventEmitter } = require('node:events');
const { CallTimeoutError, withTimeout } = require('./call_timeout');

// What the views ask of status(): a label that is not UTF-8 comes out
// readable (decoded from the host's code page on Windows, else with U+FFFD
// for its bad bytes) instead of failing every reading. The snapshot text as
// status() gives it (--json) asks for nothing.
const readableLabels = Object.freeze({ nonUtf8: 'replace' });

class SnapshotTimeoutError extends CallTimeoutError {
  /** @param {number} since when the call that has not returned started (ms since the epoch) */
  constructor(since) {
    super('status()', since);
    this.name = 'SnapshotTimeoutError';
  }
}

/**
 * @typedef {object} Snapshot
 * @property {string} text the snapshot text as status() gave it
 * @property {object|null} readings the text parsed, as the source's
 *   selection leaves it (the sensors --include and --exclude show)
 * @property {number} takenAt when the call returned (ms since the epoch)
 * @property {number} durationMs how long the call took
 */

/**
 * Emits 'snapshot' with each fresh Snapshot, and 'failure' with the error of
 * a call that rejected or gave a text that is not JSON.
 */
class SnapshotSource extends EventEmitter {
  #monitor;
  #statusOptions;
  #select;
  #now;
  #inFlight = null;
  #inFlightSince = null;
  #last = null;

  /**
   * @param {{status(options?: object): Promise<string>}} monitor an initialised rigwatch object
   * @param {object} [options]
   * @param {object} [options.statusOptions] passed to each status() call
   *   (readableLabels, say); without it, status() is called with none
   * @param {(readings: object|null) => object|null} [options.select] what
   *   the views see of the parsed text (a SensorFilter's selection); the
   *   text itself stays as status() gave it
   * @param {() => number} [options.now] the clock, ms since the epoch
   */
  constructor(monitor, { statusOptions, select = (readings) => readings, now = Date.now } = {}) {
    super();
    this.#monitor = monitor;
    this.#statusOptions = statusOptions;
    this.#select = select;
    this.#now = now;
  }

  /** The latest fresh Snapshot, or null before the first. */
  get last() {
    return this.#last;
  }

  /** When the call in flight started (ms since the epoch), or null when none is. */
  get inFlightSince() {
    return this.#inFlightSince;
  }

  /**
   * A snapshot no older than `maxAgeMs`: the last one when it is recent
   * enough, else the result of the call in flight, else of a new call.
   * @param {object} [options]
   * @param {number} [options.maxAgeMs] 0: always the result of a call that
   *   is in flight or starts now
   * @param {number} [options.timeoutMs] give up after this long with a
   *   SnapshotTimeoutError; the call goes on
   * @returns {Promise<Snapshot>}
   */
  read({ maxAgeMs = 0, timeoutMs = Infinity } = {}) {
    if (this.#last && maxAgeMs > 0 && this.#now() - this.#last.takenAt <= maxAgeMs) {
      return Promise.resolve(this.#last);
    }
    const call = this.#inFlight ?? this.#start();
    return withTimeout(call, {
      call: 'status()',
      timeoutMs,
      since: this.#inFlightSince,
      error: (_, since) => new SnapshotTimeoutError(since),
    });
  }

  #start() {
    // The wall clock dates a snapshot; the monotonic one times the call, to
    // well below the wall clock's millisecond.
    const startedAt = this.#now();
    const startedTick = performance.now();
    this.#inFlightSince = startedAt;
    const status = this.#statusOptions === undefined ? this.#monitor.status() : this.#monitor.status(this.#statusOptions);
    const call = status
      .then((text) => {
        const takenAt = this.#now();
        let readings;
        try {
          readings = JSON.parse(text);
        } catch {
          throw new Error(`status() gave a text that is not JSON: ${JSON.stringify(String(text).slice(0, 80))}`);
        }
        this.#last = { text, readings: this.#select(readings), takenAt, durationMs: performance.now() - startedTick };
        this.emit('snapshot', this.#last);
        return this.#last;
      })
      .catch((error) => {
        this.emit('failure', error);
        throw error;
      })
      .finally(() => {
        this.#inFlight = null;
        this.#inFlightSince = null;
      });
    // A reader that timed out no longer listens; the rejection is its own
    // reader's to see, or nobody's.
    call.catch(() => {});
    this.#inFlight = call;
    return call;
  }
}

module.exports = { SnapshotSource, SnapshotTimeoutError, readableLabels };
