'use strict';
// The children of linux-slow-file.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Threads of this process waiting in a FIFO's open for a writer.
const parked = () => fs.readdirSync('/proc/self/task').filter((task) => {
  try { return fs.readFileSync('/proc/self/task/' + task + '/wchan', 'utf8') === 'wait_for_partner'; }
  catch { return false; }
}).length;
async function until(done) {
  const giveUp = Date.now() + 10000;
  for (;;) {
    const value = await done();
    if (value) return value;
    if (Date.now() > giveUp) throw new Error('gave up waiting');
    await sleep(20);
  }
}

// `stuck` is a FIFO of the tree at `tree`, `other` a value file of the
// same chip.
async function fileThatNeverAnswers({ stuck, other, tree }) {
  // Descriptors open on the sensor tree.
  const treeDescriptors = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
    try { return fs.readlinkSync('/proc/self/fd/' + fd).startsWith(tree); }
    catch { return false; }
  }).length;
  const cores = async () => JSON.parse(await watch.status())['coretemp-isa-0000'];
  const watch = new addon.rigwatch();
  await watch.init(0);
  const first = await cores();
  fs.writeFileSync(other, '61000\n');
  print({ first, next: await cores(), parked: parked() });

  // A writer comes: the parked read answers, and the refreshes show it.
  fs.writeFileSync(stuck, '77000\n');
  const answered = await until(async () => { const now = await cores(); return 'Core 1' in now && now; });
  // Its reader reads it again, which blocks again, so the value ages out.
  const since = Date.now();
  const aged = await until(async () => { const now = await cores(); return !('Core 1' in now) && now; });
  print({ answered, aged, agedAfterMs: Date.now() - since });

  watch.deInit();
  await watch.init(0);
  const again = await cores();
  // However often the new set reads, the file holds one thread: the
  // one its read was left to, or a new one if that had just let go.
  let mostParked = 0;
  await until(async () => {
    await cores();
    mostParked = Math.max(mostParked, parked());
    return parked() === 1;
  });
  for (let refresh = 0; refresh < 10; refresh++) {
    await cores();
    mostParked = Math.max(mostParked, parked());
  }
  print({ again, mostParked });
  watch.deInit();
  // Its shutdown runs on a library thread, closing the files as it goes.
  await until(() => treeDescriptors() === 0).catch(() => {
    throw new Error('deInit left files of the tree open');
  });

  fs.writeFileSync(stuck, '1\n');
  await until(() => parked() === 0 && treeDescriptors() === 0);
  print({ released: true });
}

module.exports = { fileThatNeverAnswers };
