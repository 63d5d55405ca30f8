'use strict';
// The children of module.test.js.
const { addon, print } = require('../helpers/in_child');

function exportsAndSpec() {
  print(Object.keys(addon));
  print(new addon.rigwatch().spec());
}

module.exports = { exportsAndSpec };
