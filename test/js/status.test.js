'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const children = require.resolve('./children/status');
const { providers, scenarioOptions, rawText, logOf } = require('./helpers/scripted');

const board = {
  name: 'Board',
  readings: [
    { category: 2, sensor: 0, value: 45, unit: '°C', label: 'CPU Package' },
    { category: 3, sensor: 1, value: 1200, unit: 'RPM', label: 'CPU Fan 1' },
    // Never asked for: the prefixed fan ends sensor 1 before category 8.
    { category: 8, sensor: 1, value: 1, unit: 'Yes/No', label: 'Hidden' },
    { category: 3, sensor: 2, value: 900, unit: 'RPM', label: 'Rear' },
    { category: 8, sensor: 3, value: 0, unit: 'Yes/No', label: 'Intrusion' },
    { category: 8, sensor: 4, value: 55, unit: '%', label: 'GPU Fan 2' },
    { category: 1, sensor: 5, value: 'NaN', unit: 'V', label: 'Vcore' },
    { category: 5, sensor: 6, value: 1e15, unit: 'W', label: 'Package\tPower' },
    { category: 7, sensor: 7, result: 1, present: 0, value: 3, label: 'Absent' },
  ],
};

test('status resolves the snapshot of every item, byte for byte', async () => {
  const output = await runInChild(children, 'snapshot', {
    library: providers.all,
    ...scenarioOptions({ hardware: [board, { name: 'Quiet' }], logOmit: ['getReading'] }),
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [
    '{"Board":{"CPU Package":45.0,"Fan CPU Fan 1":1200.0,"Intrusion":"No","Package\\tPower":1e+15,' +
      '"Rear":900.0,"Vcore":null},"Quiet":null}',
  ]);
});

test('a label that is not UTF-8 rejects status with the serialiser\'s message', async () => {
  const output = await runInChild(children, 'rejection', {
    library: providers.all,
    ...scenarioOptions({ hardware: [{ name: 'Board', readings: [{ category: 2, sensor: 0, value: 40, label: rawText([0x54, 0xb0]) }] }] }),
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [{
    isError: true,
    message: '[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xB0',
    hasCode: false,
  }]);
});

test('status({ nonUtf8: \'replace\' }) resolves where status() rejects, a bad option throws at once', async () => {
  const output = await runInChild(children, 'nonUtf8Options', {
    library: providers.all,
    ...scenarioOptions({
      hardware: [{
        name: rawText([0x42, 0xb0]),
        readings: [
          { category: 2, sensor: 0, value: 40, label: rawText([0x54, 0xb0]) },
          { category: 2, sensor: 1, value: 41, label: 'ok \u00b0C' },
        ],
      }],
    }),
  });
  assert.equal(output.code, 0, output.stderr);
  const notAnObject = "TypeError: status(options): options must be an object, such as { nonUtf8: 'replace' }";
  const notAPolicy = "TypeError: status(options): options.nonUtf8 must be 'reject' or 'replace'";
  const rejection = { error: '[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xB0' };
  // On Windows the vendor's labels are in the ANSI code page, Windows-1252
  // here; elsewhere each bad byte is a replacement character.
  const bad = process.platform === 'win32' ? '\u00b0' : '\ufffd';
  assert.deepEqual(output.lines, [
    [notAnObject, notAnObject, notAnObject, notAPolicy, notAPolicy],
    rejection,
    rejection,
    { text: `{"B${bad}":{"T${bad}":40.0,"ok \u00b0C":41.0}}` },
  ]);
});

test('status waits for a successful init, and again after deInit', async () => {
  // Nothing may settle while the object is not initialised, across a failed
  // init too; each waiting status resolves once an init succeeds.
  const output = await runInChild(children, 'waitsForInit', {
    library: providers.all,
    ...scenarioOptions({
      initialize: [5, 0],
      logOmit: ['getReading'],
      hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 1, label: 'T' }] }],
    }),
  });
  assert.equal(output.code, 0, output.stderr);
  const snapshot = '{"A":{"T":1.0}}';
  assert.deepEqual(output.lines, [0, false, 0, true, snapshot, 1, true, snapshot]);
  assert.equal(logOf(output).filter((call) => call.entry === 'getHardwareCount').length, 2);
});
