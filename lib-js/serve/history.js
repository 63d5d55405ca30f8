'use strict';
// What the dashboard remembers between snapshots: the last few minutes of
// every sensor in rings of a fixed size, and each sensor's minimum and
// maximum since the server started. Memory stays bounded whatever the
// library reports: a ring never grows, a sensor that has been absent for a
// whole ring is forgotten (its extremes with it), and past a cap new sensors
// are shown live but not remembered. A page asks for it one item at a time.
const { Extremes } = require('../extremes');
const { readingNumber } = require('../units');
const { isItemReadings } = require('../sensor_metadata');

const kMaxSeries = 4096;

class SensorHistory {
  #capacity;
  #maxSeries;
  #times;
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
  }

  /**
   * @param {number} takenAt ms since the epoch
   * @param {object|null} readings a parsed snapshot: hardware name -> sensor key -> value
   */
  record(takenAt, readings) {
    const slot = this.#head;
    this.#times[slot] = takenAt;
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

  // Ring positions from the oldest snapshot to the newest; with a step, of
  // every step-th snapshot recorded since the start, so that the same ones
  // are kept from one snapshot to the next.
  #slots(step = 1) {
    const first = (this.#head - this.#count + this.#capacity) % this.#capacity;
    const firstRecorded = this.#recorded - this.#count + 1;
    const slots = [];
    for (let i = 0; i < this.#count; i++) if ((firstRecorded + i) % step === 0) slots.push((first + i) % this.#capacity);
    return slots;
  }

  /** Hardware names in the order they were first seen. */
  get hardwareNames() {
    return [...this.#items.keys()];
  }

  /**
   * @param {number} [step] of every step-th snapshot only
   * @returns {number[]} the times of the snapshots held, oldest first
   */
  times(step = 1) {
    return this.#slots(step).map((slot) => this.#times[slot]);
  }

  /**
   * @param {string} name a hardware name
   * @param {number} [step] of every step-th snapshot only, as times(step)
   * @returns {{times: number[], sensors: Map<string, (number|null)[]>}|null}
   *   the item's sensors, each with its values aligned with the times, null
   *   where it had no reading; null for an item the history holds nothing of
   */
  itemHistory(name, step = 1) {
    const sensors = this.#items.get(name);
    if (!sensors) return null;
    const slots = this.#slots(step);
    const column = (series) => slots.map((slot) => (Number.isNaN(series.values[slot]) ? null : series.values[slot]));
    return {
      times: slots.map((slot) => this.#times[slot]),
      sensors: new Map([...sensors].map(([key, series]) => [key, column(series)])),
    };
  }

  /** @returns {Object<string, Object<string, [number, number]>>} min and max of every sensor that had a number */
  extremes() {
    return this.#extremes.toJSON();
  }
}

module.exports = { SensorHistory };
