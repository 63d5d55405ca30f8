'use strict';
// Reads of a library that has stopped answering queue behind the four that
// are inside it, up to a bound; a call beyond it is refused at once, with a
// message that says why, and once the library answers again the queue
// drains and calls are served as before.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');

const children = require.resolve('./children/lane-queue');

const running = 4;
const queued = 1024;
const refusal = `the sensor library is not keeping up: ${queued} status() and details() calls already wait ` +
  `behind ${running} that have not returned, so this one was refused; try again once they have`;

test('a read beyond the queue of a hung library is refused at once, and reads work again once it answers', async () => {
  const calls = running + queued + 72;
  const output = await runInChild(children, 'readsBeyondTheQueue', {
    args: { calls, answering: running + queued, running },
    library: providers.all,
    ...scenarioOptions({
      hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 1, label: 'T' }] }],
      details: 'text',
      logOmit: ['updateHardware', 'getHardwareName', 'getReading'],
      delayMs: { getHardwareCount: { untilFile: 'released' } },
    }),
    timeoutMs: 60000,
  });
  assert.equal(output.code, 0, output.stderr);
  const [ready, whileHung, drained, after] = output.lines;
  assert.equal(ready, true);
  assert.deepEqual(whileHung, { refused: [running + queued, calls - running - queued], errors: [refusal] });
  assert.deepEqual(drained, ['{"A":{"T":1.0}}']);
  assert.equal(after, '{"A":{"T":1.0}}');
  const entries = logOf(output).map((call) => call.entry);
  assert.equal(entries.filter((entry) => entry === 'waiting').length, running);
  // The refused calls never reached the library.
  assert.equal(entries.filter((entry) => entry === 'getHardwareCount').length, running + queued + 1);
});
