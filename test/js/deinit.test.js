'use strict';
// deInit never waits for a slow or hung library call: the shutdown it owes
// is made by the last call to leave the library, never beside another call,
// and a process with a call hung inside the library still exits when asked.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');
const { cannot } = require('./platforms');

const oneReading = { hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 1, label: 'T' }] }] };

const children = require.resolve('./children/deinit');

test('deInit during a slow initialize returns at once; the init is shut down after it, and a new init succeeds', async () => {
  const run = () => runInChild(children, 'deInitDuringSlowInit', { library: providers.all, ...scenarioOptions({ delayMs: { initialize: 3000 } }) });
  for (let attempt = 1; ; attempt++) {
    const output = await run();
    assert.equal(output.code, 0, output.stderr);
    const log = logOf(output);
    // On a loaded machine the pool may start the init only after deInit;
    // that init rightly initialises the object, and the run is tried again.
    if (attempt < 3 && output.lines[1][0] === true) continue;
    const [deInit, first, second] = output.lines;
    assert.equal(deInit.returned, true);
    assert.equal(deInit.inited, false);
    assert.ok(deInit.ms < 500, `deInit blocked the JavaScript thread for ${deInit.ms} ms`);
    assert.deepEqual([first, second], [[false, false], [true, true]]);
    assert.deepEqual(log.map((call) => call.entry), ['initialize', 'shutdown', 'initialize']);
    assert.deepEqual(log.map((call) => call.mode ?? null), [1, null, 2]);
    const [initialize, shutdown] = log;
    assert.ok(shutdown.t >= initialize.t, 'shutdown ran before initialize returned');
    break;
  }
});

// How the child ends: the names are those of children/deinit.js.
const exits = [
  { how: 'process.exit()', skip: false, end: 'exit' },
  { how: 'a SIGTERM handler', skip: cannot('interruptChild'), end: 'sigterm' },
];

for (const { how, skip, end } of exits) {
  test(`with getReading hung, deInit returns at once and ${how} ends the process`, { skip }, async () => {
    const options = scenarioOptions({ ...oneReading, delayMs: { getReading: 'forever' } });
    const output = await runInChild(children, 'hungReadThenEnd', { args: { end }, library: providers.all, ...options, exits: true, timeoutMs: 15000 });
    assert.equal(output.timedOut, false, `the process did not exit\n${output.stderr}`);
    assert.equal(output.code, 0, output.stderr);
    const [ready, deInit, ...rest] = output.lines;
    assert.equal(ready, true);
    assert.deepEqual([deInit.returned, deInit.inited], [true, false]);
    assert.ok(deInit.ms < 500, `deInit blocked the JavaScript thread for ${deInit.ms} ms`);
    assert.deepEqual(rest, how === 'process.exit()' ? [] : ['terminated']);
    const entries = logOf(output).map((call) => call.entry);
    assert.ok(!entries.includes('shutdown'), 'shutdown was called underneath the hung read');
    assert.ok(!entries.includes('overlap'));
  });
}

test('with initialize hung, deInit returns at once and process.exit() ends the process', async () => {
  const options = scenarioOptions({ delayMs: { initialize: 'forever' } });
  const output = await runInChild(children, 'hungInitThenExit', { library: providers.all, ...options, exits: true, timeoutMs: 15000 });
  assert.equal(output.timedOut, false, `the process did not exit\n${output.stderr}`);
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.lines.length, 1, output.stdout);
  const [deInit] = output.lines;
  assert.deepEqual([deInit.returned, deInit.inited], [true, false]);
  assert.ok(deInit.ms < 500, `deInit blocked the JavaScript thread for ${deInit.ms} ms`);
  assert.deepEqual(logOf(output), []);
});

test('with shutdown hung, deInit returns at once, the loop keeps turning, and an init and a read wait for the shutdown', async () => {
  const options = scenarioOptions({ ...oneReading, delayMs: { shutdown: { untilFile: 'released' } } });
  const output = await runInChild(children, 'hungShutdown', { library: providers.all, ...options });
  assert.equal(output.code, 0, output.stderr);
  const [ready, deInit, whileHung, after] = output.lines;
  assert.deepEqual(ready, [true, true]);
  assert.deepEqual([deInit.returned, deInit.inited], [true, false]);
  assert.ok(deInit.ms < 500, `deInit blocked the JavaScript thread for ${deInit.ms} ms`);
  assert.deepEqual(whileHung, [false, false]);
  // Read after the shutdown: before the second init came in, or after it.
  assert.equal(after[0], true);
  assert.ok(['null', '{"A":{"T":1.0}}'].includes(after[1]), after[1]);
  const entries = logOf(output).map((call) => call.entry + (call.mode ? `(${call.mode})` : ''));
  assert.deepEqual(entries.slice(0, 5), ['initialize(1)', 'initialize(1)', 'waiting', 'shutdown', 'initialize(2)']);
  assert.ok(!entries.includes('overlap'), entries.join(' '));
  const waiting = logOf(output).find((call) => call.entry === 'waiting');
  assert.equal(waiting.call, 'shutdown');
});

test('deInit() and process.exit() at once: the process ends with the library shut down', async () => {
  const options = scenarioOptions({ ...oneReading, delayMs: { shutdown: 50 } });
  const output = await runInChild(children, 'deInitThenExit', { library: providers.all, ...options, exits: true });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(logOf(output).map((call) => call.entry), ['initialize', 'shutdown']);
});

test('with shutdown hung for good, a process with nothing else to do exits by itself', async () => {
  const options = scenarioOptions({ ...oneReading, delayMs: { shutdown: { untilFile: 'never-made' } } });
  const output = await runInChild(children, 'shutdownHungForGood', { library: providers.all, ...options, timeoutMs: 15000 });
  assert.equal(output.timedOut, false, `the process did not exit\n${output.stderr}`);
  assert.equal(output.code, 0, output.stderr);
  const [ready, deInit, hung] = output.lines;
  assert.equal(ready, true);
  assert.deepEqual([deInit.returned, deInit.inited], [true, false]);
  assert.ok(deInit.ms < 500, `deInit blocked the JavaScript thread for ${deInit.ms} ms`);
  assert.equal(hung, 'shutdown is hung');
});
