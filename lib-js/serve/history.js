'use strict';
// What the dashboard remembers between snapshots: the last few minutes of
// every sensor in rings of a fixed size, and each sensor's minimum and
// maximum since the server started. Memory stays bounded whatever the
// library reports: a ring never grows, a sensor that has been absent for a
// whole ring is forgotten (its extremes with it), and past a cap new sensors
// are shown live but not remembered. What the history weighs as JSON is
// kept per snapshot as it is recorded, so that a bounded share of it can be
// cut without serialising the rest.
const { Extremes } = require('../extremes');
const { readingNumber } = require('../units');
const { isItemReadings } = require('../sensor_metadata');

const kMaxSeries = 4096;
// A reading with no number is written as null; a number, as String() gives it.
const kNullLength = 'null'.length;

class SensorHistory {
  #capacity;
  #maxSeries;
  #times;
  // Per snapshot: how many more bytes its numbers take than nulls would.
  #numberBytes;
  #count = 0;
  #head = 0;
  #recorded = 0;
  #seriesCount = 0;
  // hardware name -> sensor key -> { values, lastSeen }
  #items = new Map();
  #extremes = new Extremes();

  /**
   * @param {object} options
   * @param {number} options.capacity how many snapshots each ring holds
   * @param {number} [options.maxSeries] how many sensors are remembered at most
   */
  constructor({ capacity, maxSeries = kMaxSeries }) {
    if (!Number.isInteger(capacity) || capacity < 1) throw new RangeError(`history capacity must be a positive integer, not ${capacity}`);
    this.#capacity = capacity;
    this.#maxSeries = maxSeries;
    this.#times = new Float64Array(capacity);
    this.#numberBytes = new Float64Array(capacity);
  }

  /**
   * @param {number} takenAt ms since the epoch
   * @param {object|null} readings a parsed snapshot: hardware name -> sensor key -> value
   */
  record(takenAt, readings) {
    const slot = this.#head;
    this.#times[slot] = takenAt;
    this.#numberBytes[slot] = 0;
    this.#head = (slot + 1) % this.#capacity;
    this.#count = Math.min(this.#count + 1, this.#capacity);
    this.#recorded += 1;
    for (const sensors of this.#items.values()) for (const series of sensors.values()) series.values[slot] = NaN;

    if (isItemReadings(readings)) {
      for (const [name, item] of Object.entries(readings)) {
        if (!isItemReadings(item)) continue;
        for (const [key, value] of Object.entries(item)) this.#store(name, key, slot, value);
      }
    }
    this.#forgetAbsent();
  }

  #store(name, key, slot, value) {
    let sensors = this.#items.get(name);
    let series = sensors?.get(key);
    if (!series) {
      if (this.#seriesCount >= this.#maxSeries) return;
      if (!sensors) this.#items.set(name, (sensors = new Map()));
      series = { values: new Float64Array(this.#capacity).fill(NaN), lastSeen: 0 };
      sensors.set(key, series);
      this.#seriesCount += 1;
    }
    // Charts draw on/off readings as 1 and 0; NaN marks "no reading at this time".
    const number = readingNumber(value);
    series.values[slot] = number ?? NaN;
    if (number !== null) this.#numberBytes[slot] += String(number).length - kNullLength;
    series.lastSeen = this.#recorded;
    this.#extremes.addReading(name, key, value);
  }

  #forgetAbsent() {
    for (const [name, sensors] of this.#items) {
      for (const [key, series] of sensors) {
        if (this.#recorded - series.lastSeen < this.#capacity) continue;
        sensors.delete(key);
        this.#extremes.forget(name, key);
        this.#seriesCount -= 1;
      }
      if (sensors.size === 0) this.#items.delete(name);
    }
  }

  // Ring positions from the oldest snapshot to the newest.
  #slots() {
    const first = (this.#head - this.#count + this.#capacity) % this.#capacity;
    return Array.from({ length: this.#count }, (_, i) => (first + i) % this.#capacity);
  }

  /** Hardware names in the order they were first seen. */
  get hardwareNames() {
    return [...this.#items.keys()];
  }

  // How many of the newest snapshots fit in maxBytes of JSON, with every
  // sensor's key; a forgotten sensor had no number left in any snapshot, so
  // the bytes counted per snapshot stay exact as sensors come and go.
  #newestWithin(slots, maxBytes) {
    let bytes = Buffer.byteLength(JSON.stringify({ times: [], values: {}, partial: true }));
    let series = 0;
    for (const [name, sensors] of this.#items) {
      // "name":{} and a comma
      bytes += Buffer.byteLength(JSON.stringify(name)) + 4;
      for (const key of sensors.keys()) bytes += Buffer.byteLength(JSON.stringify(key)) + 4;
      series += sensors.size;
    }
    // The last item and the last sensor of each item have no comma after
    // them, nor do the last time and the last value of each sensor.
    if (this.#items.size > 0) bytes -= 1 + this.#items.size;
    bytes -= 1 + series;
    let kept = 0;
    for (let i = slots.length - 1; i >= 0; i--) {
      const slot = slots[i];
      bytes += String(this.#times[slot]).length + 1 + series * (kNullLength + 1) + this.#numberBytes[slot];
      // With the oldest snapshot in, the history is no longer partial.
      if (bytes + (i === 0 ? 'false'.length - 'true'.length : 0) > maxBytes) break;
      kept += 1;
    }
    return kept;
  }

  /**
   * @param {object} [options]
   * @param {number} [options.maxBytes] the most the JSON text may take: older
   *   snapshots are left out (all of them when not even the newest fits)
   * @returns {{times: number[], values: Object<string, Object<string, (number|null)[]>>, partial: boolean}}
   *   times oldest first; each sensor's values aligned with them, null where
   *   it had no reading; partial when older snapshots were left out
   */
  toJSON({ maxBytes = Infinity } = {}) {
    const all = this.#slots();
    const kept = maxBytes === Infinity ? all.length : this.#newestWithin(all, maxBytes);
    if (kept === 0 && all.length > 0) return { times: [], values: {}, partial: true };
    const slots = all.slice(all.length - kept);
    const column = (series) => slots.map((slot) => (Number.isNaN(series.values[slot]) ? null : series.values[slot]));
    // Object.fromEntries makes an own property of every name the library
    // gives, "__proto__" included, where assignment would not.
    const values = Object.fromEntries(
      [...this.#items].map(([name, sensors]) => [name, Object.fromEntries([...sensors].map(([key, series]) => [key, column(series)]))]),
    );
    return { times: slots.map((slot) => this.#times[slot]), values, partial: kept < all.length };
  }

  /** @returns {Object<string, Object<string, [number, number]>>} min and max of every sensor that had a number */
  extremes() {
    return this.#extremes.toJSON();
  }
}

module.exports = { SensorHistory };
