'use strict';
// The one status() a process shares: readers join the call in flight, take a
// recent snapshot within their age, and give up on a call that hangs
// without starting another.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SnapshotSource, SnapshotTimeoutError } = require('../../lib-js/snapshot_source');

// A monitor whose status() calls stay pending until the test settles them.
function pendingMonitor() {
  const calls = [];
  return {
    calls,
    status() {
      return new Promise((resolve, reject) => calls.push({ resolve, reject }));
    },
  };
}

test('readers that arrive while a call is in flight share it', async () => {
  const monitor = pendingMonitor();
  const source = new SnapshotSource(monitor);
  const seen = [];
  source.on('snapshot', (snapshot) => seen.push(snapshot));
  const reads = Array.from({ length: 50 }, () => source.read());
  assert.equal(monitor.calls.length, 1);
  assert.ok(source.inFlightSince !== null);
  monitor.calls[0].resolve('{"cpu":{"Total Load":5.0}}');
  const results = await Promise.all(reads);
  assert.ok(results.every((result) => result === results[0]));
  assert.deepEqual(results[0].readings, { cpu: { 'Total Load': 5 } });
  assert.equal(seen.length, 1);
  assert.equal(source.inFlightSince, null);

  source.read();
  assert.equal(monitor.calls.length, 2, 'a read after the call returned starts a new one');
});

test('maxAgeMs answers from the last snapshot while it is recent enough', async () => {
  let now = 1000;
  const monitor = pendingMonitor();
  const source = new SnapshotSource(monitor, { now: () => now });
  const first = source.read();
  monitor.calls[0].resolve('null');
  const snapshot = await first;
  assert.equal(snapshot.readings, null);
  now += 500;
  assert.equal(await source.read({ maxAgeMs: 500 }), snapshot);
  now += 1;
  source.read({ maxAgeMs: 500 });
  assert.equal(monitor.calls.length, 2);
});

test('a reader gives up after its timeout; the hung call stays the one in flight', async () => {
  const monitor = pendingMonitor();
  const source = new SnapshotSource(monitor);
  const started = source.read();
  await assert.rejects(source.read({ timeoutMs: 20 }), (error) => {
    assert.ok(error instanceof SnapshotTimeoutError);
    assert.equal(error.call, 'status()');
    assert.equal(error.since, source.inFlightSince);
    return true;
  });
  await assert.rejects(source.read({ timeoutMs: 0 }), SnapshotTimeoutError);
  assert.equal(monitor.calls.length, 1);
  monitor.calls[0].resolve('{}');
  assert.deepEqual((await started).readings, {});
});

test('a rejected call or a text that is not JSON fails its readers and is reported', async () => {
  const monitor = pendingMonitor();
  const source = new SnapshotSource(monitor);
  const failures = [];
  source.on('failure', (error) => failures.push(error.message));
  const rejected = source.read();
  monitor.calls[0].reject(new Error('invalid UTF-8'));
  await assert.rejects(rejected, /invalid UTF-8/);
  const garbled = source.read();
  monitor.calls[1].resolve('{"cpu":');
  await assert.rejects(garbled, /not JSON/);
  assert.deepEqual(failures.length, 2);
  assert.equal(source.last, null);
});
