'use strict';
// The order every view shows items and sensors in. The command requires
// this file and the dashboard page loads it as a plain script, so the page
// lists them as the command's table does.

// "Core 2" before "Core 10": the snapshot's byte order is for machines.
const naturalOrder = new Intl.Collator('en', { numeric: true }).compare;

/**
 * Our providers list items and sensors in an order that groups them (loads,
 * then clocks); keys they list come in that order, any others after them.
 * @param {string[]} keys what to order
 * @param {Iterable<string>} listed the order the details give
 * @returns {string[]}
 */
function displayOrder(keys, listed) {
  const present = new Set(keys);
  const first = [...listed].filter((key) => present.has(key));
  const known = new Set(first);
  return first.concat(keys.filter((key) => !known.has(key)).sort(naturalOrder));
}

if (typeof module === 'object' && module.exports) module.exports = { displayOrder };
else globalThis.rigwatchOrder = { displayOrder };
