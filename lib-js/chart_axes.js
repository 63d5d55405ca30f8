'use strict';
// Where the dashboard's charts put their ticks. A value axis always has at
// least three labelled ticks, at a step of 1, 2 or 5 of a power of ten no
// finer than the unit's decimals, so that a reader can tell a value from
// it even when the line is flat. A time axis is labelled at a step of the
// clock (seconds, minutes, hours) that leaves each label room. Tests
// require this file and the page loads it as a plain script, where it is
// reached through globalThis.rigwatchChartAxes.

// Ticks a value axis shows: at least this many, and a step that makes about
// this many over the readings' span.
const kLeastValueTicks = 3;
// A flat or near-flat line is shown within at least this share of its
// size, or ten steps of its unit's last decimal around zero: its wobble
// then looks as small as it is, and the ticks around it say where it is.
const kFlatShare = 0.1;
const kFlatLastDecimals = 10;
// The clock steps a time axis labels at, in seconds.
const kTimeSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];
// Width a time label takes with the space after it, in CSS pixels: eight
// characters of the axis's 11 px type ("12:34:56") and as much again.
const kTimeLabelPixels = 96;

// The steps of 1, 2 and 5 of a power of ten, from the unit's last decimal up.
function niceStepAtLeast(size, decimals) {
  const finest = 10 ** -decimals;
  if (!(size > finest)) return finest;
  const power = 10 ** Math.floor(Math.log10(size));
  for (const factor of [1, 2, 5, 10]) {
    if (factor * power >= size * (1 - 1e-9)) return Math.max(finest, factor * power);
  }
  return 10 * power;
}

function smallerStep(step, decimals) {
  const finest = 10 ** -decimals;
  const power = 10 ** Math.floor(Math.log10(step) + 1e-9);
  const factor = Math.round(step / power);
  const smaller = factor === 1 ? 0.5 * power : factor === 2 ? power : 2 * power;
  return smaller < finest * (1 - 1e-9) ? null : smaller;
}

// A tick's number as the unit shows it: 0.1 + 0.2 is 0.3, not 0.30000000000000004.
const rounded = (value, decimals) => Number(value.toFixed(Math.min(20, decimals + 1)));

/**
 * The range and ticks of a value axis over readings from `low` to `high`
 * (null when there are none).
 * @param {number|null} low
 * @param {number|null} high
 * @param {number} decimals the unit's decimals (3 for a unit without fixed ones)
 * @returns {{min: number, max: number, step: number, ticks: number[]}}
 */
function valueScale(low, high, decimals) {
  if (!Number.isFinite(low) || !Number.isFinite(high)) low = high = Number.isFinite(low) ? low : Number.isFinite(high) ? high : 0;
  const middle = (low + high) / 2;
  const least = Math.max(Math.abs(middle) * kFlatShare, kFlatLastDecimals * 10 ** -decimals);
  if (high - low < least) {
    low = middle - least / 2;
    high = middle + least / 2;
  }
  let step = niceStepAtLeast((high - low) / kLeastValueTicks, decimals);
  for (;;) {
    const min = rounded(Math.floor(low / step + 1e-9) * step, decimals);
    const max = rounded(Math.ceil(high / step - 1e-9) * step, decimals);
    const count = Math.round((max - min) / step) + 1;
    const smaller = count < kLeastValueTicks ? smallerStep(step, decimals) : null;
    if (smaller === null) {
      const ticks = Array.from({ length: count }, (_, i) => rounded(min + i * step, decimals));
      return { min, max, step, ticks };
    }
    step = smaller;
  }
}

/**
 * The ticks of a time axis from `min` to `max` seconds, as the page's
 * clock shows them (its time zone).
 * @param {number} min
 * @param {number} max
 * @param {number} widthPixels the axis's width
 * @param {number} zoneOffsetSeconds what the clock adds to UTC (east positive)
 * @returns {{step: number, ticks: number[]}} ticks in seconds since the epoch
 */
function timeTicks(min, max, widthPixels, zoneOffsetSeconds = 0) {
  if (!Number.isFinite(min) || !Number.isFinite(max) || max < min) return { step: kTimeSteps[0], ticks: [] };
  const room = Math.max(2, Math.floor(widthPixels / kTimeLabelPixels));
  const firstAt = (step) => Math.ceil((min + zoneOffsetSeconds) / step) * step - zoneOffsetSeconds;
  const countAt = (step) => Math.max(0, Math.floor((max - firstAt(step)) / step) + 1);
  // The finest step whose labels all have room; past the coarsest, as many
  // days as make room.
  let step = kTimeSteps.find((candidate) => countAt(candidate) <= room);
  if (step === undefined) {
    const day = kTimeSteps[kTimeSteps.length - 1];
    step = day * Math.ceil((max - min) / day / (room - 1));
  }
  const first = firstAt(step);
  const ticks = Array.from({ length: countAt(step) }, (_, i) => first + i * step);
  // Readings less than a second apart that straddle no second of the
  // clock: the first of them names the second they fall in.
  if (ticks.length === 0) ticks.push(min);
  return { step, ticks };
}

if (typeof module === 'object' && module.exports) module.exports = { valueScale, timeTicks };
else globalThis.rigwatchChartAxes = { valueScale, timeTicks };
