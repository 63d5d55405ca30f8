'use strict';
// The dashboard's memory: rings of a fixed size per sensor and extremes
// since the start, whatever the snapshots hold.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SensorHistory } = require('../../lib-js/serve/history');
const { encodeColumn, decodeColumn, encodeTimes, decodeTimes } = require('../../lib-js/history_columns');

function historyOf(capacity, snapshots, options = {}) {
  const history = new SensorHistory({ capacity, ...options });
  snapshots.forEach((readings, i) => history.record(1000 * (i + 1), readings));
  return history;
}

// Every item's sensors with their values, as the history holds them, each
// item's times checked against the history's.
function valuesOf(history) {
  return Object.fromEntries(
    history.hardwareNames.map((name) => {
      const item = history.itemHistory(name);
      assert.deepEqual(item.times, history.times(), name);
      return [name, Object.fromEntries(item.sensors)];
    }),
  );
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
      const history = historyOf(capacity, snapshots);
      assert.deepEqual(history.times(), times);
      const held = valuesOf(history);
      assert.deepEqual(JSON.parse(JSON.stringify(held)), JSON.parse(JSON.stringify(values)));
      assert.equal(JSON.stringify(held), JSON.stringify(values));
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
  assert.deepEqual(history.itemHistory('chip').sensors.get('Temp'), [55, 50]);
  assert.deepEqual(history.extremes(), { chip: { Temp: [40, 70], Alarm: [0, 1], Fan: [-0.5, -0.5] } });
});

test('a sensor that never had a number has no extremes', () => {
  assert.deepEqual(historyOf(3, [{ chip: { Temp: null } }]).extremes(), { chip: {} });
});

test('past the cap, new sensors are not remembered, and forgetting one makes room', () => {
  const history = historyOf(2, [{ a: { x: 1, y: 2 } }, { a: { x: 1, y: 2, z: 3 } }], { maxSeries: 2 });
  assert.deepEqual([...history.itemHistory('a').sensors.keys()], ['x', 'y']);
  // y is gone from the ring after two snapshots without it; z is kept from
  // the next one on.
  for (const time of [3000, 4000, 5000]) history.record(time, { a: { x: 1, z: 3 } });
  assert.deepEqual(valuesOf(history).a, { x: [1, 1], z: [null, 3] });
});

test('a ring needs room for one snapshot', () => {
  assert.throws(() => new SensorHistory({ capacity: 0 }), RangeError);
});

test('with a step, every step-th snapshot since the start, the same ones as the ring moves on', () => {
  const history = new SensorHistory({ capacity: 7 });
  const record = (from, to) => {
    for (let i = from; i <= to; i++) history.record(1000 * i, { cpu: { Load: i } });
  };
  record(1, 5);
  assert.deepEqual(history.times(3), [3000]);
  assert.deepEqual(history.itemHistory('cpu', 3), { times: [3000], sensors: new Map([['Load', [3]]]) });
  // Wrapped around: the ring holds 6 to 12.
  record(6, 12);
  assert.deepEqual(history.times(3), [6000, 9000, 12000]);
  assert.deepEqual(history.itemHistory('cpu', 3).sensors.get('Load'), [6, 9, 12]);
  assert.deepEqual(history.times(1), [6000, 7000, 8000, 9000, 10000, 11000, 12000]);
});

test('an item the history holds nothing of has no history', () => {
  assert.equal(historyOf(2, [{ a: { x: 1 } }]).itemHistory('b'), null);
});

test('what the page decodes of the columns is what the history held, in the unit\'s decimals', async (t) => {
  // Whole numbers of the last decimal, so that the expected values are the
  // nearest doubles to their texts, as the views show them.
  const inDecimals = (decimals) => (value) => (value === null ? null : Number(value.toFixed(decimals)));
  const cases = [
    { name: 'one decimal, with gaps and a sensor that starts late', decimals: 1, values: [null, 45.3, 45.3, 45.4, null, 44.9, -0.3, 0, 0.1 + 0.2], expected: inDecimals(1) },
    { name: 'no decimals: clocks and fans that jump', decimals: 0, values: [4700, 800, 801, 5100, 0, 1234.4, 1234.6], expected: inDecimals(0) },
    { name: 'three decimals, past them rounded', decimals: 3, values: [1.2, 1.2004, 1.2006, -12.345, 0.001, 1e6 + 0.125], expected: inDecimals(3) },
    { name: 'a unit of no decimals of its own: the numbers as they are', decimals: null, values: [1e-7, 123456789.123, null, -2.5, 1e21], expected: (value) => value },
    { name: 'only gaps', decimals: 1, values: [null, null], expected: (value) => value },
    { name: 'nothing', decimals: 2, values: [], expected: (value) => value },
  ];
  for (const { name, decimals, values, expected } of cases) {
    await t.test(name, () => {
      const sent = JSON.parse(JSON.stringify(encodeColumn(values, decimals)));
      assert.deepEqual(decodeColumn(sent), values.map(expected));
    });
  }
  await t.test('the times, whole milliseconds as recorded', () => {
    const times = [1767225600123, 1767225601124, 1767225602120, 1767225604000];
    assert.deepEqual(decodeTimes(JSON.parse(JSON.stringify(encodeTimes(times)))), times);
  });
  await t.test('a column the page cannot read is no readings', () => {
    for (const column of [null, {}, { steps: [1] }, { decimals: 1.5, steps: [1] }, 'text']) assert.deepEqual(decodeColumn(column), []);
  });
});
