'use strict';
// The children of linux-unanswered-files.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const tasks = () => fs.readdirSync('/proc/self/task');
// Threads of this process waiting in a FIFO's open for a writer.
const parked = () => tasks().filter((task) => {
  try { return fs.readFileSync('/proc/self/task/' + task + '/wchan', 'utf8') === 'wait_for_partner'; }
  catch { return false; }
}).length;
async function until(done) {
  const giveUp = Date.now() + 10000;
  while (!(await done())) {
    if (Date.now() > giveUp) throw new Error('gave up waiting');
    await sleep(20);
  }
}

// A hundred rounds on the tree at `tree`: the first round's readings and
// sensors of `chip`, and the threads after the first round and the last.
async function hundredRounds({ tree, chip }) {
  const treeDescriptors = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
    try { return fs.readlinkSync('/proc/self/fd/' + fd).startsWith(tree); }
    catch { return false; }
  }).length;
  const watch = new addon.rigwatch();
  async function round() {
    await watch.init(0);
    const snapshot = JSON.parse(await watch.status());
    const details = JSON.parse(await watch.details());
    watch.deInit();
    // The shutdown runs on a library thread, closing the files as it goes.
    await until(() => treeDescriptors() === 0);
    return { snapshot, details };
  }
  const { snapshot, details } = await round();
  const item = details.hardware.find((entry) => entry.name === chip);
  const first = { threads: tasks().length, parked: parked() };
  for (let again = 1; again < 100; again++) await round();
  print({
    readings: snapshot[chip],
    sensors: item.sensors.map(({ key, limits, unansweredLimits }) => ({ key, limits, unansweredLimits })),
    first,
    last: { threads: tasks().length, parked: parked() },
  });
}

async function configurationProblems() {
  const watch = new addon.rigwatch();
  await watch.init(0);
  print(JSON.parse(await watch.details()).problems);
  watch.deInit();
}

module.exports = { hundredRounds, configurationProblems };
