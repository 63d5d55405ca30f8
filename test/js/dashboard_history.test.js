'use strict';
// The dashboard's memory: rings of a fixed size per sensor and extremes
// since the start, whatever the snapshots hold.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SensorHistory } = require('../../lib-js/serve/history');

function historyOf(capacity, snapshots, options = {}) {
  const history = new SensorHistory({ capacity, ...options });
  snapshots.forEach((readings, i) => history.record(1000 * (i + 1), readings));
  return history;
}

test('the rings keep the latest snapshots, aligned with their times', async (t) => {
  const cases = [
    {
      name: 'fewer snapshots than the ring holds',
      capacity: 4,
      snapshots: [{ cpu: { Load: 1 } }, { cpu: { Load: 2 } }],
      times: [1000, 2000],
      values: { cpu: { Load: [1, 2] } },
    },
    {
      name: 'wrapped around twice: only the last ones, oldest first',
      capacity: 3,
      snapshots: [1, 2, 3, 4, 5, 6, 7].map((load) => ({ cpu: { Load: load } })),
      times: [5000, 6000, 7000],
      values: { cpu: { Load: [5, 6, 7] } },
    },
    {
      name: 'a sensor that appears later has no readings before it',
      capacity: 3,
      snapshots: [{ cpu: { Load: 1 } }, { cpu: { Load: 2, Clock: 900 } }],
      times: [1000, 2000],
      values: { cpu: { Load: [1, 2], Clock: [null, 900] } },
    },
    {
      name: 'a sensor or an item missing from a snapshot, or a null reading, has a gap there',
      capacity: 4,
      snapshots: [{ a: { x: 1 }, b: { y: 1 } }, { a: { x: null } }, { a: {}, b: null }, null],
      times: [1000, 2000, 3000, 4000],
      values: { a: { x: [1, null, null, null] }, b: { y: [1, null, null, null] } },
    },
    {
      name: 'on/off states are kept as 1 and 0',
      capacity: 3,
      snapshots: [{ nct: { 'fan2 Alarm': 'No' } }, { nct: { 'fan2 Alarm': 'Yes' } }],
      times: [1000, 2000],
      values: { nct: { 'fan2 Alarm': [0, 1] } },
    },
    {
      name: 'a sensor absent for a whole ring is forgotten',
      capacity: 2,
      snapshots: [{ a: { x: 1, y: 1 } }, { a: { x: 2 } }, { a: { x: 3 } }],
      times: [2000, 3000],
      values: { a: { x: [2, 3] } },
    },
    {
      name: 'names that mean something to JavaScript objects stay plain keys',
      capacity: 2,
      snapshots: [{ ['__proto__']: { constructor: 1, ['__proto__']: 2 } }],
      times: [1000],
      values: JSON.parse('{"__proto__":{"constructor":[1],"__proto__":[2]}}'),
    },
  ];
  for (const { name, capacity, snapshots, times, values } of cases) {
    await t.test(name, () => {
      const json = historyOf(capacity, snapshots).toJSON();
      assert.deepEqual(json.times, times);
      assert.deepEqual(JSON.parse(JSON.stringify(json.values)), JSON.parse(JSON.stringify(values)));
      assert.equal(JSON.stringify(json.values), JSON.stringify(values));
    });
  }
});

test('extremes span every snapshot since the start, not just the ring', () => {
  const history = historyOf(2, [
    { chip: { Temp: 40, Fan: null, Alarm: 'No' } },
    { chip: { Temp: 70, Alarm: 'Yes' } },
    { chip: { Temp: 55, Alarm: 'No' } },
    { chip: { Temp: 50, Fan: -0.5 } },
  ]);
  assert.deepEqual(history.toJSON().values.chip.Temp, [55, 50]);
  assert.deepEqual(history.extremes(), { chip: { Temp: [40, 70], Alarm: [0, 1], Fan: [-0.5, -0.5] } });
});

test('a sensor that never had a number has no extremes', () => {
  assert.deepEqual(historyOf(3, [{ chip: { Temp: null } }]).extremes(), { chip: {} });
});

test('past the cap, new sensors are not remembered, and forgetting one makes room', () => {
  const history = historyOf(2, [{ a: { x: 1, y: 2 } }, { a: { x: 1, y: 2, z: 3 } }], { maxSeries: 2 });
  assert.deepEqual(Object.keys(history.toJSON().values.a), ['x', 'y']);
  // y is gone from the ring after two snapshots without it; z is kept from
  // the next one on.
  for (const time of [3000, 4000, 5000]) history.record(time, { a: { x: 1, z: 3 } });
  assert.deepEqual(history.toJSON().values.a, { x: [1, 1], z: [null, 3] });
});

test('a ring needs room for one snapshot', () => {
  assert.throws(() => new SensorHistory({ capacity: 0 }), RangeError);
});

test('a byte bound keeps the newest snapshots that fit, every sensor with them, and says what it left out', () => {
  // Numbers of every length JSON gives them, keys that JSON escapes or
  // writes in several bytes, gaps, a sensor that comes later and one that
  // is forgotten on the way.
  const snapshots = Array.from({ length: 14 }, (_, i) => ({
    cpu: { Load: i * 7.25, 'Température': -0.000001 * i, ...(i < 3 ? { Gone: 1 } : {}), ...(i > 8 ? { Late: 1e21 + i } : {}) },
    'nct "6798"\n': { Alarm: i % 2 ? 'Yes' : 'No', Fan: i % 3 ? 1200 + i : null, ['__proto__']: 123456789012 },
  }));
  const history = historyOf(10, snapshots);
  const whole = history.toJSON();
  assert.equal(whole.partial, false);
  assert.equal(whole.times.length, 10);
  assert.ok(!('Gone' in whole.values.cpu), 'the forgotten sensor is gone');
  const newest = (count) => ({
    times: whole.times.slice(whole.times.length - count),
    values: Object.fromEntries(
      Object.entries(whole.values).map(([name, sensors]) => [
        name,
        Object.fromEntries(Object.entries(sensors).map(([key, column]) => [key, column.slice(column.length - count)])),
      ]),
    ),
    partial: count < whole.times.length,
  });
  const bytes = (json) => Buffer.byteLength(JSON.stringify(json));
  const wholeBytes = bytes(whole);
  for (let maxBytes = 0; maxBytes <= wholeBytes + 2; maxBytes++) {
    const cut = history.toJSON({ maxBytes });
    const kept = cut.times.length;
    if (kept > 0) {
      assert.ok(bytes(cut) <= maxBytes, `${bytes(cut)} bytes within ${maxBytes}`);
      assert.equal(JSON.stringify(cut), JSON.stringify(newest(kept)), `within ${maxBytes}`);
    } else {
      assert.deepEqual(cut, { times: [], values: {}, partial: true }, `within ${maxBytes}`);
    }
    if (kept < whole.times.length) assert.ok(bytes(newest(kept + 1)) > maxBytes, `one more snapshot would fit in ${maxBytes}`);
  }
  assert.equal(history.toJSON({ maxBytes: wholeBytes }).partial, false);
});
