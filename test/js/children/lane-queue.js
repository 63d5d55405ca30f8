'use strict';
// The children of lane-queue.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

// `calls` reads at once of a library that hangs until the file `released`
// exists, the last a details() call; `answering` of them are let into the
// library or its queue, `running` of those into the library.
async function readsBeyondTheQueue({ calls, answering, running }) {
  const watch = new addon.rigwatch();
  print(await watch.init(1));
  const outcomes = [];
  const settled = [];
  for (let i = 0; i < calls; i++) {
    const call = i === calls - 1 ? watch.details() : watch.status();
    settled.push(call.then((text) => { outcomes[i] = { text }; }, (error) => { outcomes[i] = { error: error.message }; }));
  }
  // Nothing comes back from the library meanwhile: whatever has settled
  // after one turn of the loop was refused when it was called.
  await new Promise((resolve) => setImmediate(resolve));
  const refused = outcomes.flatMap((outcome, i) => (outcome ? [i] : []));
  print({ refused: [refused[0], refused.length], errors: [...new Set(outcomes.filter(Boolean).map((o) => o.error))] });
  // Released once the four inside the library wait there (the provider logs
  // "waiting" as each starts to): on a busy machine a library thread may
  // not have reached the library after the loop's turn.
  const waiting = () => (fs.existsSync('calls.log') ? fs.readFileSync('calls.log', 'utf8').split('"waiting"').length - 1 : 0);
  while (waiting() < running) await new Promise((resolve) => setTimeout(resolve, 1));
  fs.writeFileSync('released', '');
  await Promise.all(settled);
  print([...new Set(outcomes.slice(0, answering).map((o) => o.text))]);
  print(await watch.status());
}

module.exports = { readsBeyondTheQueue };
