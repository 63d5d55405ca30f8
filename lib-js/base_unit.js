'use strict';
// A reading in its Prometheus family's base unit, with no digit the reading
// did not have. In binary, 2048.001 MHz × 1e6 is 2048001000.0000002 Hz and
// 45.3 % × 0.01 is 0.45299999999999996: neither factor is the decimal it
// stands for. Scaling by a power of ten moves the point in the reading's
// decimal text instead, which is exact, and the text is read once, rounded
// once, to the double nearest the true product. Any other factor rigwatch
// scales by is a power of two (GiB to bytes), whose binary product is exact.

// The exponent of each power-of-ten scale, null for any other, by scale.
const exponents = new Map();

function decimalExponent(scale) {
  let exponent = exponents.get(scale);
  if (exponent === undefined) {
    const log = Math.log10(scale);
    exponent = Number.isInteger(log) && Number(`1e${log}`) === scale ? log : null;
    exponents.set(scale, exponent);
  }
  return exponent;
}

/**
 * @param {number} value a reading, or a limit, in the unit the details name
 * @param {number} scale from the unit table
 * @returns {number} value × scale
 */
function inBaseUnit(value, scale) {
  if (scale === 1 || !Number.isFinite(value)) return value * scale;
  const exponent = decimalExponent(scale);
  if (exponent === null) return value * scale;
  // String() of a finite number is a decimal literal, with an exponent of
  // its own when very large or small.
  const text = String(value);
  const at = text.indexOf('e');
  return at < 0 ? Number(`${text}e${exponent}`) : Number(`${text.slice(0, at)}e${Number(text.slice(at + 1)) + exponent}`);
}

module.exports = { inBaseUnit };
