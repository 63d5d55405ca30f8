'use strict';
// What rigwatch knows of each unit that our providers' details text names:
// what the dashboard calls the quantity, how many decimals a reading shows,
// the Prometheus family it is exported in and the factor that turns a
// reading into that family's base unit. The command requires this file and
// the dashboard page loads it as a plain script, before reading_format.js;
// in the page its top-level names are globals of the page, which the other
// scripts leave alone and reach it through globalThis.rigwatchUnits.

/**
 * @typedef {object} UnitInfo
 * @property {string|null} label the quantity, as the dashboard's captions name it
 * @property {number|null} decimals how many every view shows, so that a
 *   column of one unit lines up; null: formatReading's general rule, for
 *   units rigwatch does not know
 * @property {{name: string, help: string, type?: 'counter'}} family the
 *   Prometheus family of the readings, a gauge unless it says otherwise
 * @property {{name: string, help: string}|null} limitFamily the gauge family
 *   of the hardware's limits for such readings (null: a unit with none)
 * @property {number} scale reading × scale = value in the family's base unit,
 *   for the readings and their limits alike
 */

const kOnOffUnit = 'Yes/No';

// A unit whose readings are `rigwatch_sensor_SUFFIX` (a gauge, or with
// `counter` the counter `rigwatch_sensor_SUFFIX_total`) and whose limits the
// gauge `rigwatch_sensor_limit_SUFFIX`, in the same base unit.
function unitEntry(label, decimals, suffix, help, scale, { counter = false } = {}) {
  const name = counter ? `rigwatch_sensor_${suffix}_total` : `rigwatch_sensor_${suffix}`;
  return {
    label,
    decimals,
    family: counter ? { name, help, type: 'counter' } : { name, help },
    limitFamily: {
      name: `rigwatch_sensor_limit_${suffix}`,
      help: `A limit the hardware sets for a reading of ${name} (label limit: max, crit, ...), in the same unit.`,
    },
    scale,
  };
}

/** @type {Map<string, UnitInfo>} in the order the exposition writes the families */
const kUnits = new Map([
  ['°C', unitEntry('Temperature', 1, 'celsius', 'Temperature in degrees Celsius.', 1)],
  ['V', unitEntry('Voltage', 3, 'volts', 'Voltage in volts.', 1)],
  ['A', unitEntry('Current', 2, 'amperes', 'Current in amperes.', 1)],
  ['W', unitEntry('Power', 1, 'watts', 'Power in watts.', 1)],
  // Energy meters only count up (until the hardware restarts), which is what
  // a counter is: rate() over it gives the power drawn.
  ['J', unitEntry('Energy', 3, 'joules', 'Energy in joules, as the hardware counts it up.', 1, { counter: true })],
  ['RPM', unitEntry('Fans', 0, 'rpm', 'Fan speed in revolutions per minute.', 1)],
  ['MHz', unitEntry('Clock', 0, 'hertz', 'Clock in hertz.', 1e6)],
  ['%', unitEntry('Load and levels', 1, 'ratio', 'Load, level or duty as a ratio from 0 to 1.', 0.01)],
  ['GiB', unitEntry('Memory', 3, 'bytes', 'Size in bytes.', 2 ** 30)],
  [kOnOffUnit, {
    label: null,
    decimals: null,
    family: { name: 'rigwatch_sensor_state', help: 'On/off state: 1 for Yes, 0 for No.' },
    limitFamily: null,
    scale: 1,
  }],
]);

/** Any other unit, and none (the details leave it out, or are not our providers'). */
const kOtherUnit = {
  label: null,
  decimals: null,
  family: {
    name: 'rigwatch_sensor_value',
    help: 'Reading in a unit of its own (label unit; empty when the sensor library names none).',
  },
  limitFamily: {
    name: 'rigwatch_sensor_limit_value',
    help: 'A limit the hardware sets for a reading of rigwatch_sensor_value (label limit), in the unit its label unit names.',
  },
  scale: 1,
};

/** @returns {UnitInfo} */
function unitInfo(unit) {
  return kUnits.get(unit) ?? kOtherUnit;
}

/**
 * A snapshot value as a number: on/off readings, which the snapshot gives as
 * the texts "Yes" and "No", count as 1 and 0.
 * @param {number|string|null} value
 * @returns {number|null} null for a value that is no reading (NaN or infinite)
 */
function readingNumber(value) {
  if (typeof value === 'number') return value;
  if (value === 'Yes') return 1;
  if (value === 'No') return 0;
  return null;
}

const kUnitExports = { unitInfo, readingNumber, kOnOffUnit, kOtherUnit, kKnownUnits: [...kUnits.values()] };
if (typeof module === 'object' && module.exports) module.exports = kUnitExports;
else globalThis.rigwatchUnits = kUnitExports;
