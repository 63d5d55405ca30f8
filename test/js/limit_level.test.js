'use strict';
// The level a reading has reached of its hardware's limits, and how the
// command's table and the terminal view colour it on a terminal.
const test = require('node:test');
const assert = require('node:assert/strict');
const { limitLevel } = require('../../lib-js/limit_level');
const { parseSensorMetadata, parseSensorLimits } = require('../../lib-js/sensor_metadata');
const { renderSnapshot } = require('../../lib-js/cli/table');
const { TerminalView } = require('../../lib-js/cli/terminal_view');

test('a value is at max from its max on, at crit from its crit on; limits a chip leaves unset count for nothing', () => {
  const cases = [
    [79.9, { max: 80, crit: 100 }, null],
    [80, { max: 80, crit: 100 }, 'max'],
    [99.9, { max: 80, crit: 100 }, 'max'],
    [100, { max: 80, crit: 100 }, 'crit'],
    [120, { crit: 100 }, 'crit'],
    [90, { max: 80, crit: 100, min: 0, lcrit: -10 }, 'max'],
    // A chip that never set its voltage limits leaves max and min at 0.
    [1.05, { max: 0, min: 0 }, null],
    [-5, { max: -10, lcrit: -20 }, 'max'],
    // Only the high limits colour a value.
    [-20, { min: 0, lcrit: -10 }, null],
    [50, {}, null],
    [50, null, null],
    ['Yes', { max: 0 }, null],
    [null, { max: 80 }, null],
  ];
  for (const [value, limits, expected] of cases) assert.equal(limitLevel(value, limits), expected, `${value} of ${JSON.stringify(limits)}`);
});

test('on a terminal, the table and the terminal view show a value at max in amber, one at crit and an alarm that is on in red', () => {
  const temperature = (key) => ({ label: key, key, category: 2, unit: '°C', limits: { max: 80, crit: 100 } });
  const state = (key) => ({ label: key, key, category: 0, unit: '' });
  const detailsText = JSON.stringify({
    hardware: [{ name: 'chip', sensors: [...['cool', 'warm', 'hot'].map(temperature), ...['hot Alarm', 'fan1 Fault', 'Charging'].map(state)] }],
  });
  const metadata = parseSensorMetadata(detailsText);
  const limits = parseSensorLimits(detailsText);
  const snapshot = { chip: { cool: 45, warm: 85, hot: 101, 'hot Alarm': 'Yes', 'fan1 Fault': 'No', Charging: 'Yes' } };
  const amber = /\x1b\[33m +85\.0\x1b\[39m/;
  const red = /\x1b\[31m *101\.0\x1b\[39m/;

  let frame = [];
  const screen = { size: { width: 60, height: 14 }, readsKeys: false, open() {}, close() {}, draw: (lines) => { frame = lines; } };
  new TerminalView({ screen, metadata, limits, intervalSeconds: 1, colour: true }).showSnapshot({ takenAt: 0, readings: snapshot });
  for (const text of [renderSnapshot(snapshot, metadata, { box: true, colour: true, limits }), frame.join('\n')]) {
    assert.match(text.split('\n').find((line) => line.includes('warm')), amber, text);
    assert.match(text.split('\n').find((line) => line.includes('hot')), red, text);
    assert.match(text.split('\n').find((line) => line.includes('hot Alarm')), /\x1b\[31m *Yes\x1b\[39m/, text);
    for (const quiet of ['cool', 'fan1 Fault', 'Charging']) assert.doesNotMatch(text.split('\n').find((line) => line.includes(quiet)), /\x1b\[3\dm/, text);
  }
  // Without colour, the text alone.
  assert.doesNotMatch(renderSnapshot(snapshot, metadata, { limits }), /\x1b/);
});
