'use strict';
// The children of scripted_helper.test.js.
const fs = require('node:fs');
const path = require('node:path');
const { addon, print } = require('../helpers/in_child');

function providerStandIn() {
  print(JSON.parse(fs.readFileSync(process.env.RIGWATCH_SCRIPTED_SCENARIO, 'utf8')));
  fs.appendFileSync(process.env.RIGWATCH_SCRIPTED_LOG,
    '{"entry":"initialize","mode":7,"thread":"1"}\n{"entry":"overlap","call":"getReading","with":"shutdown","thread":"2"}\n');
}

function variablesSetLate() {
  fs.writeFileSync('late.json', JSON.stringify({ initialize: [7] }));
  process.env.RIGWATCH_SCRIPTED_SCENARIO = path.resolve('late.json');
  process.env.RIGWATCH_SCRIPTED_LOG = path.resolve('late.log');
  new addon.rigwatch().init(1).then(print);
}

module.exports = { providerStandIn, variablesSetLate };
