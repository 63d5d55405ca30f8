'use strict';
// Where the dashboard's charts put their ticks: a value read off any value
// axis, a time off any time axis.
const test = require('node:test');
const assert = require('node:assert/strict');
const { valueScale, timeTicks } = require('../../lib-js/chart_axes');

test('a value axis has three ticks or more around the readings, at steps no finer than the unit shows, flat lines included', () => {
  const cases = [
    // [low, high, decimals, the ticks]
    [95, 95, 1, [90, 95, 100]],
    [-12, 12, 3, [-20, -10, 0, 10, 20]],
    [0, 100, 1, [0, 50, 100]],
    [0, 0, 3, [-0.005, 0, 0.005]],
    [0, 0, 0, [-5, 0, 5]],
    [1250, 1250, 0, [1150, 1200, 1250, 1300, 1350]],
    [12.1, 12.3, 3, [11.5, 12, 12.5, 13]],
    [0.512, 3.392, 3, [0, 1, 2, 3, 4]],
    [44.9, 45.1, 1, [42, 44, 46, 48]],
    [-128, 108, 1, [-200, -100, 0, 100, 200]],
    // No readings yet: an axis all the same.
    [null, null, 1, [-0.5, 0, 0.5]],
  ];
  for (const [low, high, decimals, ticks] of cases) {
    const scale = valueScale(low, high, decimals);
    const name = `${low} to ${high} in ${decimals} decimals`;
    assert.deepEqual(scale.ticks, ticks, name);
    assert.equal(scale.min, ticks[0], name);
    assert.equal(scale.max, ticks[ticks.length - 1], name);
  }
});

test('a value axis over any readings: ticks that differ when shown in the unit, that take in the readings, and no more than six intervals', () => {
  const values = [0, 1e-9, 0.001, 0.5, 1, 3.3, 12, 45, 100, 2200, 65261.85, 1.8e9];
  for (const decimals of [0, 1, 3]) {
    for (const a of values.flatMap((value) => [value, -value])) {
      for (const b of values) {
        const [low, high] = a <= b ? [a, b] : [b, a];
        const { ticks, min, max, step } = valueScale(low, high, decimals);
        const name = `${low} to ${high} in ${decimals} decimals`;
        assert.ok(ticks.length >= 3 && ticks.length <= 7, `${name}: ${ticks}`);
        // Within what the unit shows of them, and what a pixel shows.
        const shownStep = Math.max(0.5 * 10 ** -decimals, step * 1e-6);
        assert.ok(min <= low + shownStep && max >= high - shownStep, `${name}: ${min} to ${max}`);
        assert.equal(new Set(ticks.map((tick) => tick.toFixed(decimals))).size, ticks.length, `${name}: ${ticks}`);
      }
    }
  }
});

test('a time axis labels as many clock steps as have room, and the first time where no second of the clock falls in its span', () => {
  const cases = [
    // [from, to (seconds), width (px), step, ticks]
    [1000, 1360, 300, 120, [1080, 1200, 1320]],
    [1000, 1360, 600, 60, [1020, 1080, 1140, 1200, 1260, 1320]],
    [1000, 1010, 300, 5, [1000, 1005, 1010]],
    [1000.2, 1000.5, 300, 1, [1000.2]],
  ];
  for (const [from, to, width, step, ticks] of cases) {
    assert.deepEqual(timeTicks(from, to, width), { step, ticks }, `${from} to ${to} at ${width} px`);
  }
  // On the page's clock: the hours of a time zone half an hour ahead of UTC.
  assert.deepEqual(timeTicks(0, 7200, 300, 1800), { step: 3600, ticks: [1800, 5400] });
  // uPlot asks before it has a range; a span of years still ends.
  assert.deepEqual(timeTicks(null, 5, 300).ticks, []);
  assert.ok(timeTicks(0, 1.8e9, 300).ticks.length <= 3);
});
