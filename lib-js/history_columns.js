'use strict';
// The dashboard's history as it travels from the server to the page: one
// item's sensors as columns over one time axis, each number written as its
// step from the one before. Readings of a unit with a fixed number of
// decimals are sent as whole numbers of their last decimal (45.3 °C is 453
// in one decimal), which every view shows them in; readings of other units
// go as they are. Neighbouring readings of a sensor differ little or not at
// all, so the steps are short in text and repeat, and gzip makes them
// smaller still; the page's JSON.parse reads them with no decoder of bytes.
// The server requires this file and the page loads it as a plain script,
// where it is reached through globalThis.rigwatchHistoryColumns.

/**
 * @param {(number|null)[]} integers whole numbers, null for a gap
 * @returns {(number|null)[]} each number less the number before it (the
 *   first less 0), gaps kept as null
 */
function toSteps(integers) {
  let previous = 0;
  return integers.map((integer) => {
    if (integer === null) return null;
    const step = integer - previous;
    previous = integer;
    return step;
  });
}

/** The inverse of toSteps. */
function fromSteps(steps) {
  let value = 0;
  return steps.map((step) => {
    if (step === null) return null;
    value += step;
    return value;
  });
}

/**
 * @param {(number|null)[]} values a sensor's readings, null where it had none
 * @param {number|null} decimals the unit's decimals; null to send them as they are
 * @returns {{decimals: number, steps: (number|null)[]}|{values: (number|null)[]}}
 */
function encodeColumn(values, decimals) {
  if (decimals === null) return { values };
  const scale = 10 ** decimals;
  return { decimals, steps: toSteps(values.map((value) => (value === null ? null : Math.round(value * scale)))) };
}

/**
 * @returns {(number|null)[]} the readings, each as the number its text in the
 *   unit's decimals gives (a whole number divided by a power of ten gives
 *   the double nearest that text)
 */
function decodeColumn(column) {
  if (Array.isArray(column?.values)) return column.values.slice();
  if (!Array.isArray(column?.steps) || !Number.isInteger(column.decimals)) return [];
  const scale = 10 ** column.decimals;
  return fromSteps(column.steps).map((integer) => (integer === null ? null : integer / scale));
}

/** Times are whole milliseconds, a snapshot's interval apart. */
const encodeTimes = (times) => toSteps(times);
const decodeTimes = (steps) => (Array.isArray(steps) ? fromSteps(steps) : []);

const kHistoryColumnsExports = { encodeColumn, decodeColumn, encodeTimes, decodeTimes };
if (typeof module === 'object' && module.exports) module.exports = kHistoryColumnsExports;
else globalThis.rigwatchHistoryColumns = kHistoryColumnsExports;
