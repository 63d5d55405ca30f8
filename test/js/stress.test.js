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

const script = `
const { rigwatch } = addon;
const [seed, rounds, objects, allowed] = ${JSON.stringify([seed, rounds, objects, allowed])};

// mulberry32: small, seedable, good enough to pick operations.
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (n) => Math.floor(random() * n);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const modes = [0x80040, 1, 0xffffffff];

const watches = Array.from({ length: objects }, () => new rigwatch());
const settling = [];
const unexpected = [];
const counts = { init: 0, status: 0, details: 0, deInit: 0, waitedForInit: 0 };
let lastInit = null;

function track(kind, index, promise) {
  counts[kind] += 1;
  if (kind !== 'init' && !watches[index].isInited()) counts.waitedForInit += 1;
  settling.push(promise.then(
    (value) => {
      const ok = kind === 'init' ? typeof value === 'boolean' : allowed[kind].includes(value);
      if (!ok) unexpected.push(kind + ' of object ' + index + ' resolved ' + JSON.stringify(value));
    },
    (error) => { unexpected.push(kind + ' of object ' + index + ' rejected: ' + error.message); }));
  return promise;
}

function init(index) {
  return track('init', index, watches[index].init(modes[pick(modes.length)]));
}

(async () => {
  for (let round = 0; round < rounds; round += 1) {
    const index = pick(objects);
    const choice = pick(10);
    if (choice < 3) lastInit = init(index);
    else if (choice < 6) track('status', index, watches[index].status());
    else if (choice < 8) track('details', index, watches[index].details());
    else {
      counts.deInit += 1;
      if (watches[index].deInit() !== true) unexpected.push('deInit returned something other than true');
    }

    const pause = pick(10);
    if (pause < 4) await sleep(pick(3));
    else if (pause < 5 && lastInit) await lastInit;
  }
  // Only an init that succeeds releases what waits; from the sixth
  // initialize of the process on, every one does.
  for (let index = 0; index < objects; index += 1) {
    let ready = false;
    for (let attempt = 0; attempt < 8 && !ready; attempt += 1) ready = await init(index);
    if (!ready) unexpected.push('object ' + index + ' never became initialised');
  }
  await Promise.all(settling);
  const last = await Promise.all(watches.flatMap((watch) => [watch.status(), watch.details()]));
  print({ counts, unexpected, last });
})();
`;

for (const poolSize of [1, 2]) {
  test(`random operations on ${objects} objects with a pool of ${poolSize}: no overlap, all settle, exit by itself`, async (t) => {
    const replay = `seed ${seed}, ${rounds} rounds (replay: RIGWATCH_STRESS_SEED=${seed} RIGWATCH_STRESS_ROUNDS=${rounds})`;
    t.diagnostic(replay);
    const options = scenarioOptions(scenario);
    const output = await runInChild(script, {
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
