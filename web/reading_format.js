'use strict';
// How the page shows one reading: the command's rounding per unit
// (lib-js/reading_format.js), repeated here because the page loads plain
// scripts with no module system; a test keeps the two in step.
(function (scope) {
  const decimalsByUnit = new Map([
    ['°C', 1],
    ['V', 3],
    ['A', 2],
    ['W', 1],
    ['RPM', 0],
    ['MHz', 0],
    ['%', 1],
  ]);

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
   * @param {string} unit '' when unknown
   * @returns {{value: string, unit: string}}
   */
  function formatReading(value, unit) {
    if (typeof value === 'string') return { value, unit: '' };
    if (typeof value !== 'number') return { value: 'n/a', unit: '' };
    const decimals = decimalsByUnit.get(unit);
    const text = decimals === undefined ? formatNumber(value) : value.toFixed(decimals);
    return { value: withoutNegativeZero(text), unit };
  }

  scope.rigwatchFormat = { formatReading };
})(globalThis);
