'use strict';
// The children of cli_linux.test.js.
const { addon, print } = require('../helpers/in_child');

function texts() {
  const watch = new addon.rigwatch();
  watch.init(0x80040).then(async () => { print(await watch.status()); print(await watch.details()); });
}

module.exports = { texts };
