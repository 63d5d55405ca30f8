'use strict';
// What the dashboard remembers between snapshots: the last few minutes of
// every sensor in rings of a fixed size, and each sensor's minimum and
// maximum since the server started. Memory stays bounded whatever the
// library reports: a ring never grows, a sensor that has been absent for a
// whole ring is forgotten (its extremes with it), and past a cap new sensors
// are shown live but not remembered. A page asks for it one item at a time.
// Recording runs once a second for as long as the server does, with no page
// open too, so it makes one pass over the snapshot and one over the series,
// and each sensor's extremes live on its series rather than in a map of
// their own.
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
  // hardware name -> sensor key -> { values, lastSeen, min, max }
  #items = new Map();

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

    if (isItemReadings(readings)) {
      for (const name in readings) {
        if (!Object.hasOwn(readings, name)) continue;
        const item = readings[name];
        if (!isItemReadings(item)) continue;
        for (const key in item) if (Object.hasOwn(item, key)) this.#store(name, key, slot, item[key]);
      }
    }
    this.#passAbsent(slot);
  }

  #store(name, key, slot, value) {
    let sensors = this.#items.get(name);
    let series = sensors?.get(key);
    if (!series) {
      if (this.#seriesCount >= this.#maxSeries) return;
      if (!sensors) this.#items.set(name, (sensors = new Map()));
      series = { values: new Float64Array(this.#capacity).fill(NaN), lastSeen: 0, min: NaN, max: NaN };
      sensors.set(key, series);
      this.#seriesCount += 1;
    }
    // Charts draw on/off readings as 1 and 0; NaN marks "no reading at this time".
    const number = readingNumber(value);
    series.values[slot] = number ?? NaN;
    // A reading the library gave as NaN or infinite (null in the snapshot)
    // leaves the range as it was.
    if (Number.isFinite(number)) {
      if (!(number >= series.min)) series.min = number;
      if (!(number <= series.max)) series.max = number;
    }
    series.lastSeen = this.#recorded;
  }

  // Marks the slot empty for the series the snapshot did not have, and
  // forgets those absent for a whole ring.
  #passAbsent(slot) {
    for (const [name, sensors] of this.#items) {
      for (const [key, series] of sensors) {
        if (series.lastSeen === this.#recorded) continue;
        series.values[slot] = NaN;
        if (this.#recorded - series.lastSeen < this.#capacity) continue;
        sensors.delete(key);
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
    // Object.fromEntries makes an own property of every name the library
    // gives, "__proto__" included, where assignment would not.
    return Object.fromEntries(
      [...this.#items].map(([name, sensors]) => [
        name,
        Object.fromEntries([...sensors].filter(([, series]) => !Number.isNaN(series.min)).map(([key, series]) => [key, [series.min, series.max]])),
      ]),
    );
  }
}

module.exports = { SensorHistory };
