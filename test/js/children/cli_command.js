'use strict';
// The children of cli_command.test.js.
const { addon, print } = require('../helpers/in_child');

function snapshot() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => watch.status()).then(print);
}

module.exports = { snapshot };
