'use strict';
// Which sensors the views show, as --include and --exclude choose them: a
// sensor is named `HARDWARE;SENSOR` (its item's name, a semicolon, its
// snapshot key) and is shown when it matches at least one include (or
// there is none) and no exclude. Applied once, where snapshots are read, so
// the table, the live view, the exposition and the dashboard agree.
const { isItemReadings } = require('./sensor_metadata');

class SensorFilter {
  #include;
  #exclude;

  /**
   * @param {{include?: RegExp[], exclude?: RegExp[]}} [patterns]
   */
  constructor({ include = [], exclude = [] } = {}) {
    this.#include = include;
    this.#exclude = exclude;
  }

  /** Whether it leaves anything out at all. */
  get active() {
    return this.#include.length > 0 || this.#exclude.length > 0;
  }

  shows(hardware, sensor) {
    const name = `${hardware};${sensor}`;
    return (this.#include.length === 0 || this.#include.some((pattern) => pattern.test(name))) &&
      !this.#exclude.some((pattern) => pattern.test(name));
  }

  /**
   * Whether it shows any sensor of an item: one in its readings, or one its
   * details list (so that an item that sleeps, with no sensor readings,
   * is kept when its sensors are wanted).
   * @param {string} hardware
   * @param {object|undefined} item from parseSensorMetadata
   * @param {object|null} values the item's readings in a snapshot
   */
  showsItem(hardware, item, values) {
    return this.showsAnyOf(hardware, item, item?.units.keys() ?? []) ||
      (isItemReadings(values) && this.showsAnyOf(hardware, item, Object.keys(values)));
  }

  /**
   * Whether it shows any of these sensors of an item, the reading that says
   * the item sleeps aside.
   * @param {string} hardware
   * @param {object|undefined} item from parseSensorMetadata
   * @param {Iterable<string>} sensors snapshot keys
   */
  showsAnyOf(hardware, item, sensors) {
    for (const sensor of sensors) {
      if (sensor !== item?.suspendedKey && this.shows(hardware, sensor)) return true;
    }
    return false;
  }

  /**
   * The metadata the views go by: a reading's link to its fault only where
   * the filter shows the reading, so that no view brings back as "fault" a
   * reading the filter leaves out (see faultedKeys).
   * @param {Map} metadata from parseSensorMetadata
   * @returns {Map} the same items, their faults those of shown sensors
   */
  shownMetadata(metadata) {
    if (!this.active) return metadata;
    return new Map([...metadata].map(([hardware, item]) => [hardware, {
      ...item,
      faults: new Map([...item.faults].filter(([key]) => this.shows(hardware, key))),
    }]));
  }

  /**
   * What the views see of a snapshot's readings.
   * @param {Map} metadata from parseSensorMetadata
   * @returns {(readings: object|null) => object|null} the readings of the
   *   sensors shown, by item; an item with none of them is left out, and the
   *   reading that says an item sleeps, which is the item's and no sensor's,
   *   stays with its item
   */
  selection(metadata) {
    if (!this.active) return (readings) => readings;
    // Built from entries, so that a name such as __proto__ stays a name.
    const shownOf = (hardware, item, values) =>
      Object.fromEntries(Object.entries(values).filter(([sensor]) => sensor === item?.suspendedKey || this.shows(hardware, sensor)));
    return (readings) => {
      if (!isItemReadings(readings)) return readings;
      return Object.fromEntries(Object.entries(readings).flatMap(([hardware, values]) => {
        const item = metadata.get(hardware);
        if (!this.showsItem(hardware, item, values)) return [];
        return [[hardware, isItemReadings(values) ? shownOf(hardware, item, values) : values]];
      }));
    };
  }
}

module.exports = { SensorFilter };
