'use strict';
// The children of misbehaving-library.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

// Each case writes its scenario, initialises a new object and prints the
// { value } or { error } of its operation.
async function cases(list) {
  for (const { scenario, operation } of list) {
    fs.writeFileSync(process.env.RIGWATCH_SCRIPTED_SCENARIO, JSON.stringify(scenario));
    const watch = new addon.rigwatch();
    if (!(await watch.init(0))) throw new Error('init failed for ' + JSON.stringify(scenario));
    try {
      print({ value: await watch[operation]() });
    } catch (error) {
      print({ error: error.message });
    }
  }
}

async function readAfterShutdown() {
  const first = new addon.rigwatch();
  const second = new addon.rigwatch();
  print([await first.init(0), await second.init(0)]);
  print(second.deInit());
  print([first.isInited(), await first.status(), await first.details()]);
  // A second shutdown, of a library already shut down.
  print(first.deInit());
}

module.exports = { cases, readAfterShutdown };
