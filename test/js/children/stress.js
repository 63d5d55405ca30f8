'use strict';
// The children of stress.test.js.
const { addon, print } = require('../helpers/in_child');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const modes = [0x80040, 1, 0xffffffff];

// `rounds` operations picked from `seed` on `objects` objects; `allowed`
// holds the texts status() and details() may resolve.
async function randomOperations({ seed, rounds, objects, allowed }) {
  const { rigwatch } = addon;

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
}

module.exports = { randomOperations };
