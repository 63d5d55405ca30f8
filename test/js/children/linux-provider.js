'use strict';
// The children of linux-provider.test.js.
const { addon, print } = require('../helpers/in_child');

async function texts() {
  const watch = new addon.rigwatch();
  print(await watch.init(0x80040));
  print(await watch.status());
  print(await watch.details());
  watch.deInit();
}

module.exports = { texts };
