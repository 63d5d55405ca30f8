'use strict';
// The children of linux-provider-files.test.js.
const fs = require('node:fs');
const path = require('node:path');
const { addon, print } = require('../helpers/in_child');

// Prints the snapshot, then again after each change to the chips' folders
// `coretemp` and `thinkpad`.
async function treeChanges({ coretemp, thinkpad }) {
  const watch = new addon.rigwatch();
  await watch.init(0);
  print(JSON.parse(await watch.status()));
  // In place: open(O_TRUNC) and write, the inode unchanged.
  fs.writeFileSync(path.join(coretemp, 'temp2_input'), '61000\n');
  print(JSON.parse(await watch.status()));
  // A new file under the old name.
  fs.writeFileSync(path.join(coretemp, 'temp3_input.new'), '62000\n');
  fs.renameSync(path.join(coretemp, 'temp3_input.new'), path.join(coretemp, 'temp3_input'));
  print(JSON.parse(await watch.status()));
  fs.rmSync(path.join(thinkpad, 'fan1_input'));
  fs.rmSync(coretemp, { recursive: true });
  print(JSON.parse(await watch.status()));
  watch.deInit();
}

async function descriptorsOverCycles() {
  const open = () => fs.readdirSync('/proc/self/fd').length;
  const watch = new addon.rigwatch();
  const before = open();
  await watch.init(0);
  // The first snapshot reads each file by its path; the next keeps it.
  await watch.status();
  await watch.status();
  const inited = open();
  watch.deInit();
  for (let cycle = 0; cycle < 1000; cycle++) {
    await watch.init(0);
    await watch.status();
    watch.deInit();
  }
  // The last shutdown runs on a library thread: its files close as it does.
  for (const giveUp = Date.now() + 10000; open() !== before && Date.now() < giveUp;) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  print({ before, inited, after: open() });
}

module.exports = { treeChanges, descriptorsOverCycles };
