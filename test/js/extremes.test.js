'use strict';
// The minimum and maximum that the terminal view and the dashboard show.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Extremes } = require('../../lib-js/extremes');

test('minimum and maximum follow the numbers of each reading and its on/off states, never a null', () => {
  const extremes = new Extremes();
  extremes.add({ chip: { temp: 50, fan: 900, alarm: 'No', broken: null }, gone: null });
  extremes.add({ chip: { temp: 47.5, fan: 1200, alarm: 'Yes', broken: null } });
  extremes.add({ chip: { temp: null, alarm: 'No' } });
  extremes.add(null);
  assert.deepEqual(extremes.of('chip', 'temp'), { min: 47.5, max: 50 });
  assert.deepEqual(extremes.of('chip', 'fan'), { min: 900, max: 1200 });
  // No below Yes: the maximum says the alarm was on.
  assert.deepEqual(extremes.of('chip', 'alarm'), { min: 0, max: 1 });
  assert.equal(extremes.of('chip', 'broken'), null);
  assert.equal(extremes.of('gone', 'temp'), null);
  assert.deepEqual(extremes.toJSON(), { chip: { temp: [47.5, 50], fan: [900, 1200], alarm: [0, 1] } });

  extremes.forget('chip', 'temp');
  assert.equal(extremes.of('chip', 'temp'), null);
  for (const key of ['fan', 'alarm']) extremes.forget('chip', key);
  assert.deepEqual(extremes.toJSON(), {});
});
