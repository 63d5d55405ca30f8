'use strict';
// The lowest and highest value of each reading since the view started.
// On/off texts and missing values (null) have none.

class Extremes {
  #byHardware = new Map();

  /** @param {object|null} readings a parsed snapshot */
  add(readings) {
    if (readings === null || typeof readings !== 'object') return;
    for (const [hardware, sensors] of Object.entries(readings)) {
      if (sensors === null || typeof sensors !== 'object') continue;
      let known = this.#byHardware.get(hardware);
      if (!known) {
        known = new Map();
        this.#byHardware.set(hardware, known);
      }
      for (const [key, value] of Object.entries(sensors)) {
        if (typeof value !== 'number' || !Number.isFinite(value)) continue;
        const range = known.get(key);
        if (range) {
          range.min = Math.min(range.min, value);
          range.max = Math.max(range.max, value);
        } else {
          known.set(key, { min: value, max: value });
        }
      }
    }
  }

  /** @returns {{min: number, max: number}|null} */
  of(hardware, key) {
    return this.#byHardware.get(hardware)?.get(key) ?? null;
  }
}

module.exports = { Extremes };
