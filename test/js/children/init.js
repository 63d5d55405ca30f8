'use strict';
// The children of init.test.js.
const fs = require('node:fs');
const { addon, print } = require('../helpers/in_child');

function initOnce({ mode }) {
  const watch = new addon.rigwatch();
  watch.init(mode).then((ready) => print([ready, watch.isInited()]));
}

async function initThrice() {
  const watch = new addon.rigwatch();
  for (let i = 0; i < 3; i++) print([await watch.init(i), watch.isInited()]);
}

async function initAwayFromLib() {
  const watch = new addon.rigwatch();
  print(await watch.init(1));
  // Away from lib/ the relative path names no file (Windows cannot
  // delete a loaded library). Windows then fails the load; dlopen and
  // wine's loader hand back the library already loaded under that name.
  // Either way init goes on through the entries bound first.
  fs.mkdirSync('elsewhere');
  process.chdir('elsewhere');
  print(await watch.init(2));
}

async function twoObjectsDeInit() {
  const first = new addon.rigwatch();
  const second = new addon.rigwatch();
  await Promise.all([first.init(1), second.init(1)]);
  print([first.deInit(), first.deInit(), first.isInited(), second.isInited()]);
}

function droppedObject() {
  const pending = new addon.rigwatch().init(3);
  global.gc();
  pending.then((ready) => { global.gc(); print(ready); });
}

module.exports = { initOnce, initThrice, initAwayFromLib, twoObjectsDeInit, droppedObject };
