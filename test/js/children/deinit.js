'use strict';
// The children of deinit.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

// How long the JavaScript thread spent inside deInit(), in ms.
function timedDeInit(watch) {
  const start = process.hrtime.bigint();
  const returned = watch.deInit();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { returned, ms, inited: watch.isInited() };
}

// The provider logs a "waiting" line as a call held until a file exists
// starts to wait; `ticks` counts turns of a 1 ms timer.
const logHas = (text) => fs.existsSync('calls.log') && fs.readFileSync('calls.log', 'utf8').includes(text);
const ticks = (count) => new Promise((resolve) => {
  let turns = 0;
  const timer = setInterval(() => {
    if (++turns === count) { clearInterval(timer); resolve(); }
  }, 1);
});
async function untilLogHas(text) {
  while (!logHas(text)) await ticks(1);
}

async function deInitDuringSlowInit() {
  const watch = new addon.rigwatch();
  const pending = watch.init(1);
  await new Promise((resolve) => setTimeout(resolve, 150));
  print(timedDeInit(watch));
  print([await pending, watch.isInited()]);
  print([await watch.init(2), watch.isInited()]);
}

// The ways the process is ended, by name.
const ends = {
  exit: () => process.exit(0),
  sigterm: () => {
    process.on('SIGTERM', () => { print('terminated'); process.exit(0); });
    process.kill(process.pid, 'SIGTERM');
  },
};

async function hungReadThenEnd({ end }) {
  const watch = new addon.rigwatch();
  print(await watch.init(1));
  watch.status().then(() => print('the hung read returned'));
  // The provider logs a call as it returns: after getHardwareName
  // comes the getReading that never does.
  while (!fs.readFileSync('calls.log', 'utf8').includes('"getHardwareName"')) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  print(timedDeInit(watch));
  ends[end]();
}

function hungInitThenExit() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => print('the hung init returned'));
  setTimeout(() => {
    print(timedDeInit(watch));
    // Another init waits for the hung one, off the JavaScript thread.
    watch.init(2).then(() => print('the second init returned'));
    setTimeout(() => process.exit(0), 50);
  }, 150);
}

async function hungShutdown() {
  const watch = new addon.rigwatch();
  const other = new addon.rigwatch();
  print([await watch.init(1), await other.init(1)]);
  print(timedDeInit(watch));
  await untilLogHas('"waiting"');
  await ticks(20);
  const read = other.status();
  const init = watch.init(2);
  await ticks(20);
  // Still inside shutdown, and neither has been let in beside it.
  print([logHas('"entry":"shutdown"'), logHas('"mode":2')]);
  fs.writeFileSync('released', '');
  print([await init, await read]);
}

async function deInitThenExit() {
  const watch = new addon.rigwatch();
  print(await watch.init(1));
  watch.deInit();
  process.exit(0);
}

async function shutdownHungForGood() {
  const watch = new addon.rigwatch();
  print(await watch.init(1));
  print(timedDeInit(watch));
  await untilLogHas('"waiting"');
  print('shutdown is hung');
}

module.exports = { deInitDuringSlowInit, hungReadThenEnd, hungInitThenExit, hungShutdown, deInitThenExit, shutdownHungForGood };
