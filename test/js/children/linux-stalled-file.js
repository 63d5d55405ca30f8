'use strict';
// The children of linux-stalled-file.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

// Writing `blocked` to the file `control` stalls the value file it names;
// `changing` is another value file's source, `chip` the stalled one's chip.
async function stallAfterAnswering({ control, blocked, changing, chip }) {
  const watch = new addon.rigwatch();
  const timed = async (call) => {
    const started = process.hrtime.bigint();
    const value = await call();
    return { value, ms: Number(process.hrtime.bigint() - started) / 1e6 };
  };
  await watch.init(0);
  await watch.status();
  // The second snapshot read in1 through the descriptor it keeps.
  const before = JSON.parse(await watch.status());
  fs.writeFileSync(control, blocked);
  fs.writeFileSync(changing, '1234\n');
  const snapshots = [];
  for (let again = 0; again < 8; again++) snapshots.push(await timed(() => watch.status()));
  const details = await timed(() => watch.details());
  const deInit = process.hrtime.bigint();
  watch.deInit();
  const deInitMs = Number(process.hrtime.bigint() - deInit) / 1e6;
  fs.rmSync(control);
  print({
    before: before[chip],
    ms: snapshots.map((snapshot) => snapshot.ms),
    last: JSON.parse(snapshots.at(-1).value),
    detailsMs: details.ms,
    items: JSON.parse(details.value).hardware.length,
    deInitMs,
  });
}

module.exports = { stallAfterAnswering };
