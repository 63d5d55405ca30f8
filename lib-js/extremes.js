'use strict';
// The lowest and highest value of each reading, for every view that shows
// them (the terminal view, the dashboard). One rule for all: a number
// counts, an on/off reading counts as 1 for Yes and 0 for No (so its
// maximum says whether it was ever on), and a reading the library gave as
// NaN or infinite (null in the snapshot) leaves the range as it was.
const { readingNumber } = require('./units');

class Extremes {
  // hardware name -> sensor key -> { min, max }
  #byHardware = new Map();

  /** @param {object|null} readings a parsed snapshot: hardware name -> sensor key -> value */
  add(readings) {
    if (readings === null || typeof readings !== 'object') return;
    for (const [hardware, sensors] of Object.entries(readings)) {
      if (sensors === null || typeof sensors !== 'object') continue;
      for (const [key, value] of Object.entries(sensors)) this.addReading(hardware, key, value);
    }
  }

  /** @param {number|string|null} value one reading as the snapshot gives it */
  addReading(hardware, key, value) {
    let known = this.#byHardware.get(hardware);
    if (!known) {
      known = new Map();
      this.#byHardware.set(hardware, known);
    }
    const number = readingNumber(value);
    if (!Number.isFinite(number)) return;
    const range = known.get(key);
    if (range) {
      range.min = Math.min(range.min, number);
      range.max = Math.max(range.max, number);
    } else {
      known.set(key, { min: number, max: number });
    }
  }

  /** @returns {{min: number, max: number}|null} */
  of(hardware, key) {
    return this.#byHardware.get(hardware)?.get(key) ?? null;
  }

  /** Drops a reading's range, and its item's once that holds none. */
  forget(hardware, key) {
    const known = this.#byHardware.get(hardware);
    if (!known) return;
    known.delete(key);
    if (known.size === 0) this.#byHardware.delete(hardware);
  }

  /** @returns {Object<string, Object<string, [number, number]>>} min and max of every reading that had a number */
  toJSON() {
    // Object.fromEntries makes an own property of every name the library
    // gives, "__proto__" included, where assignment would not.
    return Object.fromEntries(
      [...this.#byHardware].map(([hardware, known]) => [
        hardware,
        Object.fromEntries([...known].map(([key, { min, max }]) => [key, [min, max]])),
      ]),
    );
  }
}

module.exports = { Extremes };
