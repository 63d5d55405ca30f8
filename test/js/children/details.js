'use strict';
// The children of details.test.js.
const { addon, print } = require('../helpers/in_child');

function details() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => watch.details('ignored', 1)).then(print);
}

function twoDetails() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => Promise.all([watch.details(), watch.details()])).then(print);
}

module.exports = { details, twoDetails };
