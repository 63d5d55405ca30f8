'use strict';
// Bringing the sensor library up behind the server, over a monitor the test
// answers and a mocked clock: how often an init() that says no is tried
// again, and that nothing more is tried once the server stops.
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { LibraryStartup } = require('../../lib-js/serve/library_startup');

// init() resolves false `refusals` times, then true; the time of each call kept.
function refusingMonitor(refusals) {
  const initsAt = [];
  return {
    initsAt,
    async init() {
      initsAt.push(Date.now());
      return initsAt.length > refusals;
    },
    async details() {
      return '{"hardware":[]}';
    },
  };
}

// setImmediate is left real: it lets the startup's promises run between
// ticks of the mocked clock.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('an init() that says no is tried again after 1 s, then twice as long each time, up to a minute', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const monitor = refusingMonitor(9);
  const startup = new LibraryStartup(monitor, { mode: 0, detailsTimeoutMs: 10000 });
  const refusals = [];
  startup.on('refused', ({ error, retryInMs }) => refusals.push([error, retryInMs]));
  const ready = once(startup, 'ready');
  startup.start();
  for (let second = 0; second < 300 && monitor.initsAt.length < 10; second++) {
    await settle();
    t.mock.timers.tick(1000);
  }
  const gaps = monitor.initsAt.slice(1).map((at, i) => (at - monitor.initsAt[i]) / 1000);
  assert.deepEqual(gaps, [1, 2, 4, 8, 16, 32, 60, 60, 60]);
  assert.deepEqual(refusals.map(([, retryInMs]) => retryInMs / 1000), gaps);
  assert.ok(refusals.every(([error]) => error === null));
  assert.deepEqual(await ready, ['{"hardware":[]}']);
});

test('after stop(), a refusal waiting for its retry tries nothing more and says nothing', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const monitor = refusingMonitor(Infinity);
  const startup = new LibraryStartup(monitor, { mode: 0, detailsTimeoutMs: 10000 });
  const events = [];
  for (const name of ['refused', 'ready', 'failed']) startup.on(name, () => events.push(name));
  startup.start();
  await settle();
  startup.stop();
  for (let second = 0; second < 120; second++) {
    t.mock.timers.tick(1000);
    await settle();
  }
  assert.equal(monitor.initsAt.length, 1);
  assert.deepEqual(events, ['refused']);
});
