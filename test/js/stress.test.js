'use strict';
// Several objects driven through a seeded random mix of init, status,
// details and deInit against a provider that sleeps in its entries, on a pool
// of one and of two threads. The provider records every call that overlaps
// initialize or shutdown; none may. Every promise must settle once its
// object's last init has succeeded, and the process must then end by itself.
//
// RIGWATCH_STRESS_ROUNDS sets the operations per run (npm run test:stress
// runs a long one); RIGWATCH_STRESS_SEED replays a seed a failure printed.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions, logOf } = require('./helpers/scripted');

const rounds = Number(process.env.RIGWATCH_STRESS_ROUNDS || 150);
const seed = process.env.RIGWATCH_STRESS_SEED === undefined
  ? crypto.randomInt(2 ** 32)
  : Number(process.env.RIGWATCH_STRESS_SEED);
const objects = 3;

const details = '{"provider":"scripted","stress":true}';
const scenario = {
  // Some inits fail, so flags go down as well as up; from the sixth call on
  // every initialize succeeds.
  initialize: [0, 5, 0, 0, 7, 0],
  delayMs: {
    initialize: 3, shutdown: 2, getDetails: 1, getHardwareCount: 1, updateHardware: 1, getHardwareName: 1,
  },
  // Thousands of these per snapshot would only bury the lines that matter.
  logOmit: ['getReading'],
  hardware: [{
    name: 'Stress Rig',
    readings: [
      { category: 2, sensor: 0, value: 40, unit: '°C', label: 'CPU' },
      { category: 3, sensor: 1, value: 1200, unit: 'RPM', label: 'CPU Fan' },
    ],
  }],
  details,
};
// What an initialised library gives, and what it gives after another
// object's deInit has shut it down.
const fullSnapshot = '{"Stress Rig":{"CPU":40.0,"Fan CPU Fan":1200.0}}';
const allowed = { status: [fullSnapshot, 'null'], details: [details, ''] };

const children = require.resolve('./children/stress');

for (const poolSize of [1, 2]) {
  test(`random operations on ${objects} objects with a pool of ${poolSize}: no overlap, all settle, exit by itself`, async (t) => {
    const replay = `seed ${seed}, ${rounds} rounds (replay: RIGWATCH_STRESS_SEED=${seed} RIGWATCH_STRESS_ROUNDS=${rounds})`;
    t.diagnostic(replay);
    const options = scenarioOptions(scenario);
    const output = await runInChild(children, 'randomOperations', {
      args: { seed, rounds, objects, allowed },
      library: providers.all,
      ...options,
      env: { ...options.env, UV_THREADPOOL_SIZE: String(poolSize) },
      timeoutMs: 60000 + rounds * 200,
    });
    assert.equal(output.timedOut, false, `${replay}: the process did not end by itself\n${output.stderr}`);
    assert.equal(output.signal, null, `${replay}: ${output.stderr}`);
    assert.equal(output.code, 0, `${replay}: ${output.stderr}`);
    assert.equal(output.lines.length, 1, `${replay}: the process ended before every promise settled`);

    const [{ counts, unexpected, last }] = output.lines;
    t.diagnostic(JSON.stringify(counts));
    assert.deepEqual(unexpected, [], replay);
    const log = logOf(output);
    assert.deepEqual(log.filter((line) => line.entry === 'overlap'), [], replay);
    assert.equal(log.filter((line) => line.entry === 'initialize').length, counts.init, `${replay}: every init calls initialize`);
    // deInit calls shutdown, at once or owed, only for an object that was
    // initialised or had its init inside the library; never more often.
    assert.ok(log.filter((line) => line.entry === 'shutdown').length <= counts.deInit, `${replay}: more shutdowns than deInit calls`);
    assert.deepEqual(last, Array(objects).fill([fullSnapshot, details]).flat(), replay);
  });
}
