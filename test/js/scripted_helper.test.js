'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions, rawText, logOf, parseLog } = require('./helpers/scripted');

const children = require.resolve('./children/scripted_helper');

test('every scripted provider variant is built where the helper says', () => {
  for (const [variant, file] of Object.entries(providers)) {
    assert.ok(fs.existsSync(file), `${variant}: ${file}`);
  }
});

test('a child finds its scenario and its log through the provider variables', async () => {
  const scenario = { initialize: [0, 3], hardware: [{ name: rawText([0x43, 0xb0]) }] };
  // The child stands in for the provider: it reads the scenario and appends
  // log lines where the provider would.
  const output = await runInChild(children, 'providerStandIn', scenarioOptions(scenario));
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [{ initialize: [0, 3], hardware: [{ name: { hex: '43b0' } }] }]);
  assert.deepEqual(logOf(output), [
    { entry: 'initialize', mode: 7, thread: '1' },
    { entry: 'overlap', call: 'getReading', with: 'shutdown', thread: '2' },
  ]);
});

test('the provider takes its variables as the host sets them while it runs', async () => {
  // A host may set them after it started, as the command does when it
  // anchors relative paths; on Windows getenv would not see those.
  const output = await runInChild(children, 'variablesSetLate', { library: providers.all, read: ['late.log'] });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [false]);
  assert.deepEqual(parseLog(output.files['late.log']).map((call) => [call.entry, call.result]), [['initialize', 7]]);
});
