'use strict';
// How one reading is shown: rounded to what the quantity can sensibly
// resolve, with its unit beside it. The command requires this file and the
// dashboard page loads it as a plain script after units.js, so both round
// alike.

// In the page through the global that units.js sets, under a name that none
// of that script's own top-level names takes.
const unitsForFormat = typeof module === 'object' && module.exports ? require('./units') : globalThis.rigwatchUnits;

// Units rigwatch does not know, which have no decimals of their own: up to
// three decimals without trailing zeros; a value too small to show so
// keeps three significant digits rather than turning into 0.
function formatNumber(value) {
  if (Number.isInteger(value)) return String(value);
  if (Math.abs(value) < 0.001) return String(Number(value.toPrecision(3)));
  return value.toFixed(3).replace(/\.?0+$/, '');
}

function withoutNegativeZero(text) {
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

/**
 * @param {number|string|null} value as the snapshot holds it
 * @param {string} unit from the metadata, '' when unknown
 * @returns {{value: string, unit: string}}
 */
function formatReading(value, unit) {
  // Texts are the on/off readings ("Yes"/"No"): shown as they are, and their
  // unit "Yes/No" says nothing more.
  if (typeof value === 'string') return { value, unit: '' };
  // NaN and the infinities arrive as null.
  if (typeof value !== 'number') return { value: 'n/a', unit: '' };
  // An on/off reading as a number (a reading outside the snapshot's on/off
  // category, an extreme): 0 is No and any other Yes, as the snapshot has it.
  if (unit === unitsForFormat.kOnOffUnit) return { value: value === 0 ? 'No' : 'Yes', unit: '' };
  const { decimals } = unitsForFormat.unitInfo(unit);
  const text = decimals === null ? formatNumber(value) : value.toFixed(decimals);
  return { value: withoutNegativeZero(text), unit };
}

if (typeof module === 'object' && module.exports) module.exports = { formatReading };
else globalThis.rigwatchFormat = { formatReading };
