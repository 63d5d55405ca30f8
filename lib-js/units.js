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
 * @property {number|null} decimals null: formatReading's general rule
 * @property {{name: string, help: string}} family the Prometheus gauge family
 * @property {number} scale reading × scale = value in the family's base unit
 */

const kOnOffUnit = 'Yes/No';

/** @type {Map<string, UnitInfo>} in the order the exposition writes the families */
const kUnits = new Map([
  ['°C', { label: 'Temperature', decimals: 1, family: { name: 'rigwatch_sensor_celsius', help: 'Temperature in degrees Celsius.' }, scale: 1 }],
  ['V', { label: 'Voltage', decimals: 3, family: { name: 'rigwatch_sensor_volts', help: 'Voltage in volts.' }, scale: 1 }],
  ['A', { label: 'Current', decimals: 2, family: { name: 'rigwatch_sensor_amperes', help: 'Current in amperes.' }, scale: 1 }],
  ['W', { label: 'Power', decimals: 1, family: { name: 'rigwatch_sensor_watts', help: 'Power in watts.' }, scale: 1 }],
  ['J', { label: 'Energy', decimals: null, family: { name: 'rigwatch_sensor_joules', help: 'Energy in joules.' }, scale: 1 }],
  ['RPM', { label: 'Fans', decimals: 0, family: { name: 'rigwatch_sensor_rpm', help: 'Fan speed in revolutions per minute.' }, scale: 1 }],
  ['MHz', { label: 'Clock', decimals: 0, family: { name: 'rigwatch_sensor_hertz', help: 'Clock in hertz.' }, scale: 1e6 }],
  ['%', {
    label: 'Load and levels',
    decimals: 1,
    family: { name: 'rigwatch_sensor_ratio', help: 'Load, level or duty as a ratio from 0 to 1.' },
    scale: 0.01,
  }],
  ['GiB', { label: 'Memory', decimals: null, family: { name: 'rigwatch_sensor_bytes', help: 'Size in bytes.' }, scale: 2 ** 30 }],
  [kOnOffUnit, { label: null, decimals: null, family: { name: 'rigwatch_sensor_state', help: 'On/off state: 1 for Yes, 0 for No.' }, scale: 1 }],
]);

/** Any other unit, and none (the details leave it out, or are not our providers'). */
const kOtherUnit = {
  label: null,
  decimals: null,
  family: {
    name: 'rigwatch_sensor_value',
    help: 'Reading in a unit of its own (label unit; empty when the sensor library names none).',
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
