'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild, addonPath } = require('./helpers/child');
const children = require.resolve('./children/init');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');

const { rigwatch } = require(addonPath);

function initializeCalls(output) {
  return logOf(output).filter((call) => call.entry === 'initialize');
}

test('init needs a number and throws before starting anything otherwise', () => {
  const watch = new rigwatch();
  for (const args of [[], ['5'], [{}], [null]]) {
    assert.throws(() => watch.init(...args), { name: 'TypeError', message: 'A number was expected' });
    assert.equal(watch.isInited(), false);
  }
});

test('without a loadable library file init resolves false', async () => {
  // No file, and a file the system loader refuses (dlopen and LoadLibraryA
  // each fail on it in their own way).
  for (const files of [{}, { 'lib/Corvane64.dll': 'not a library\n' }]) {
    const output = await runInChild(children, 'initOnce', { args: { mode: 1 }, files });
    assert.equal(output.code, 0, output.stderr);
    assert.deepEqual(output.lines, [[false, false]], JSON.stringify(files));
  }
});

test('init passes the mode and resolves whether initialize succeeded', async (t) => {
  const cases = [
    { name: 'initialize returns 0', library: providers.all, initialize: 0, mode: 7, expected: true, calls: 1 },
    { name: 'initialize fails', library: providers.all, initialize: 5, mode: 0xffffffff, expected: false, calls: 1 },
    { name: 'no getDetails entry', library: providers.no945, initialize: 0, mode: 2, expected: true, calls: 1 },
    { name: 'no getReading entry', library: providers.no871, initialize: 0, mode: 2, expected: false, calls: 0 },
    { name: 'no initialize entry', library: providers.no564, initialize: 0, mode: 2, expected: false, calls: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const output = await runInChild(children, 'initOnce', { args: { mode: c.mode }, library: c.library, ...scenarioOptions({ initialize: c.initialize }) });
      assert.equal(output.code, 0, output.stderr);
      assert.deepEqual(output.lines, [[c.expected, c.expected]]);
      const calls = initializeCalls(output);
      assert.equal(calls.length, c.calls);
      for (const call of calls) assert.equal(call.mode, c.mode);
    });
  }
});

test('each init initialises again and the flag follows the latest outcome', async () => {
  const output = await runInChild(children, 'initThrice', { library: providers.all, ...scenarioOptions({ initialize: [0, 9, 0] }) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, true], [false, false], [true, true]]);
  assert.deepEqual(initializeCalls(output).map((call) => call.mode), [0, 1, 2]);
});

test('a load that fails after an earlier binding initialises through the earlier entries', async () => {
  const output = await runInChild(children, 'initAwayFromLib', { library: providers.all, ...scenarioOptions({}) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [true, true]);
  assert.deepEqual(initializeCalls(output).map((call) => call.mode), [1, 2]);
});

test('deInit shuts down once per initialised object and leaves other objects initialised', async () => {
  const output = await runInChild(children, 'twoObjectsDeInit', { library: providers.all, ...scenarioOptions({}) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, true, false, true]]);
  assert.equal(logOf(output).filter((call) => call.entry === 'shutdown').length, 1);
});

test('an object dropped right after init still settles its promise', async () => {
  const output = await runInChild(children, 'droppedObject', { library: providers.all, nodeArgs: ['--expose-gc'], ...scenarioOptions({ delayMs: { initialize: 20 } }) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [true]);
});
