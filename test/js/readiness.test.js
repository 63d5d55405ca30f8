'use strict';
// Operations made before an object is initialised wait without holding the
// host's pool, and library calls never run beside initialize or shutdown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const { cannot } = require('./platforms');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');

const children = require.resolve('./children/readiness');

const oneReading = { hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 1, label: 'T' }] }] };

test('many operations waiting for init leave the pool free for init', async () => {
  const output = await runInChild(children, 'waitingOperations', {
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
  const output = await runInChild(children, 'waitingStatus', { library: providers.all, timeoutMs: 1500, ...scenarioOptions(oneReading) });
  assert.equal(output.timedOut, true, 'the process exited with an operation pending');
});

test('deInit during reads in progress leaves the shutdown to the last read out, and no call overlaps initialize or shutdown', async () => {
  // The provider logs a call when it returns: once getHardwareCount is in the
  // log, the walk holds the library until its slow updateHardware is done.
  const output = await runInChild(children, 'deInitDuringReads', {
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
  const run = () => runInChild(children, 'deInitDuringInit', { library: providers.all, ...scenarioOptions({ delayMs: { initialize: 200 } }) });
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
  const output = await runInChild(children, 'workerTornDownWhileWaiting', { library: providers.all, ...scenarioOptions(oneReading) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, ['host alive']);
});

test('a worker thread torn down while its reads are inside the library leaves the host reading', async () => {
  // The worker's reads finish after its environment is gone: their outcomes
  // have nowhere to go, and must not reach anything of the worker's.
  const output = await runInChild(children, 'workerTornDownWhileReading', {
    library: providers.all,
    ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs: { updateHardware: 100 } }),
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, '{"A":{"T":1.0}}']]);
});

// With a pool of four and a call hung inside the library, the reads and
// inits queued behind it must wait off the pool: the host's other work still
// runs, and so does an init once the call is done.
const pool = 4;
const queuedReads = pool - 1;

test('reads and inits queued behind a hung call leave the pool to the host', async () => {
  const options = scenarioOptions({ ...oneReading, delayMs: { getReading: 'forever' } });
  const output = await runInChild(children, 'queuedBehindHungCall', {
    args: { pool, queuedReads },
    library: providers.all,
    ...options,
    env: { ...options.env, UV_THREADPOOL_SIZE: String(pool) },
    exits: true,
    timeoutMs: 10000,
  });
  assert.equal(output.timedOut, false, `queued reads or inits starved the pool\n${output.stderr}`);
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, true], 'pool work done']);
});

test('reads queued behind a slow call let init, deInit, init through first', async () => {
  const output = await runInChild(children, 'queuedBehindSlowCall', {
    args: { queuedReads },
    library: providers.all,
    ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs: { updateHardware: 1500 } }),
    env: { ...scenarioOptions(oneReading).env, UV_THREADPOOL_SIZE: String(pool) },
    timeoutMs: 20000,
  });
  assert.equal(output.code, 0, output.stderr);
  const [ready, reads, sequence] = output.lines;
  assert.deepEqual(ready, [true, true]);
  assert.equal(reads[0], '{"A":{"T":1.0}}', 'the slow read lost its library underneath it');
  // A queued read that ran after the second deInit finds the library shut down.
  for (const read of reads.slice(1)) assert.ok(['{"A":{"T":1.0}}', 'null'].includes(read), read);
  assert.deepEqual(sequence, [true, true, true]);
  const log = logOf(output);
  assert.deepEqual(log.filter((call) => call.entry === 'overlap'), []);
  const afterShutdown = log.slice(log.findIndex((call) => call.entry === 'shutdown') + 1);
  const next = afterShutdown.find((call) => ['initialize', 'getHardwareCount'].includes(call.entry));
  assert.deepEqual([next.entry, next.mode], ['initialize', 2], 'the queued reads went ahead of init');
});

test('a read refused in a worker thread is woken when a call of the main thread reopens the library', async () => {
  const output = await runInChild(children, 'workerReadWoken', {
    library: providers.all,
    ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs: { updateHardware: 300 } }),
  });
  assert.equal(output.code, 0, output.stderr);
  // The worker's read ran after the shutdown, on the library shut down.
  assert.deepEqual(output.lines, [[true, true], ['{"A":{"T":1.0}}', 'null']]);
  const entries = logOf(output).map((call) => call.entry);
  assert.equal(entries.filter((entry) => entry === 'getHardwareCount').length, 2);
  assert.ok(entries.indexOf('shutdown') < entries.lastIndexOf('getHardwareCount'), 'the worker read before the shutdown');
});

// While a read is out the JavaScript thread polls for its outcome rather
// than sleeping, for a few milliseconds at most: reads slower than that, and
// one that never returns, must leave the thread asleep, not spinning. The
// figure is the JavaScript thread's own CPU time: the library threads' varies
// with the machine's load and with the sanitizers.
for (const { waitingOn, delayMs, reads, waitMs } of [
  { waitingOn: 'slow reads, one after another', delayMs: { updateHardware: 25 }, reads: 20, waitMs: 0 },
  { waitingOn: 'a hung read', delayMs: { getHardwareCount: 'forever' }, reads: 0, waitMs: 300 },
]) {
  test(`waiting on ${waitingOn} leaves the JavaScript thread idle`, { skip: cannot('threadCpuTime') }, async () => {
    const output = await runInChild(children, 'threadWhileWaiting', {
      args: { reads, waitMs },
      library: providers.all,
      ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs }),
      exits: true,
    });
    assert.equal(output.code, 0, output.stderr);
    const [{ cpuMs, wallMs }] = output.lines;
    // Polling through every wait costs as much CPU as the wall time, and a
    // window per read 5 ms of each 25; waiting asleep costs next to nothing.
    assert.ok(cpuMs < wallMs / 8, `${cpuMs.toFixed(1)} ms of CPU over ${wallMs.toFixed(0)} ms of waiting`);
  });
}

// A quick read that comes back while another call hangs is polled for while
// it is out, and no longer: the thread sleeps in the gaps between the quick
// reads, where a window restarted by each return would spin for 5 ms.
test('quick reads beside a hung call leave the JavaScript thread idle between them', { skip: cannot('threadCpuTime') }, async () => {
  const output = await runInChild(children, 'threadBetweenQuickReads', {
    library: providers.all,
    ...scenarioOptions({ ...oneReading, logOmit: ['getReading'], delayMs: { getDetails: 'forever' } }),
    exits: true,
  });
  assert.equal(output.code, 0, output.stderr);
  const [{ cpuMs, wallMs }] = output.lines;
  // A 5 ms window after each read is a sixth of each 30 ms gap; the bound is
  // half that, as the sanitizers' own work on a loaded two-core machine
  // came to a twentieth.
  assert.ok(cpuMs < wallMs / 12, `${cpuMs.toFixed(1)} ms of CPU over ${wallMs.toFixed(0)} ms between reads`);
});
