'use strict';
// Operations made before an object is initialised wait without holding the
// host's pool, and library calls never run beside initialize or shutdown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild, addonPath } = require('./helpers/child');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');

const oneReading = { hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 1, label: 'T' }] }] };

test('many operations waiting for init leave the pool free for init', async () => {
  const output = await runInChild(`
    const watch = new addon.rigwatch();
    const waiting = [];
    for (let i = 0; i < 8; i++) waiting.push(watch.status(), watch.details());
    setTimeout(() => {
      watch.init(1).then((ready) => Promise.all(waiting).then((texts) => print([ready, new Set(texts).size])));
    }, 20);
  `, {
    library: providers.all,
    env: { UV_THREADPOOL_SIZE: '1' },
    timeoutMs: 10000,
    ...scenarioOptions({ ...oneReading, details: 'd', logOmit: ['getReading'] }),
  });
  assert.equal(output.timedOut, false, 'waiting operations starved init');
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, 2]]);
});

test('a waiting operation keeps the process alive', async () => {
  const output = await runInChild(`
    new addon.rigwatch().status().then(print);
  `, { library: providers.all, timeoutMs: 1500, ...scenarioOptions(oneReading) });
  assert.equal(output.timedOut, true, 'the process exited with an operation pending');
});

test('deInit during reads in progress leaves the shutdown to the last read out, and no call overlaps initialize or shutdown', async () => {
  // The provider logs a call when it returns: once getHardwareCount is in the
  // log, the walk holds the library until its slow updateHardware is done.
  const output = await runInChild(`
    const fs = require('node:fs');
    const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    (async () => {
      const watch = new addon.rigwatch();
      const other = new addon.rigwatch();
      await watch.init(1);
      const reading = watch.status();
      while (!fs.readFileSync('calls.log', 'utf8').includes('"getHardwareCount"')) await settle(1);
      const otherInit = other.init(1);
      print(watch.deInit());
      print([await reading, await otherInit, watch.isInited(), other.isInited()]);
    })();
  `, {
    library: providers.all,
    env: { UV_THREADPOOL_SIZE: '4' },
    ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs: { updateHardware: 50, initialize: 10 } }),
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [true, ['{"A":{"T":1.0}}', true, false, true]]);
  const log = logOf(output);
  assert.deepEqual(log.filter((call) => call.entry === 'overlap'), []);
  const entries = log.map((call) => call.entry);
  assert.equal(entries.filter((entry) => entry === 'shutdown').length, 1);
  assert.ok(entries.indexOf('shutdown') > entries.lastIndexOf('getHardwareName'), 'shutdown came before the read ended');
});

test('a deInit made while init is inside the library leaves the object not initialised', async () => {
  // deInit is meant to land while initialize sleeps in the provider. Should
  // the pool start that init only after deInit (a loaded machine), the init
  // rightly initialises the object, and the run is tried again.
  const run = () => runInChild(`
    const watch = new addon.rigwatch();
    const pending = watch.init(1);
    setTimeout(() => {
      print(watch.deInit());
      pending.then((ready) => print([ready, watch.isInited()]));
    }, 30);
  `, { library: providers.all, ...scenarioOptions({ delayMs: { initialize: 200 } }) });
  for (let attempt = 1; ; attempt++) {
    const output = await run();
    assert.equal(output.code, 0, output.stderr);
    const entries = logOf(output).map((call) => call.entry);
    if (attempt < 3 && output.lines[1][0] === true) {
      assert.deepEqual(entries, ['initialize'], 'an init that ran after deInit must not be shut down');
      continue;
    }
    assert.deepEqual(output.lines, [true, [false, false]]);
    assert.deepEqual(entries, ['initialize', 'shutdown']);
    break;
  }
});

test('a worker thread torn down while its operations wait leaves the host running', async () => {
  const output = await runInChild(`
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(
      // Quoted twice: the path is a string in the worker's source, which is
      // itself a string here (Windows paths hold backslashes).
      'const { rigwatch } = require(' + JSON.stringify(${JSON.stringify(addonPath)}) + ');' +
      'const watch = new rigwatch(); watch.status(); watch.details();' +
      'require("node:worker_threads").parentPort.postMessage("waiting");',
      { eval: true });
    worker.once('message', () => worker.terminate().then(() => print('host alive')));
  `, { library: providers.all, ...scenarioOptions(oneReading) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, ['host alive']);
});
