'use strict';
// What a child script of runInChild (./child.js) requires: the addon under
// test, loaded as the child starts, and print, which writes one value as a
// JSON line to stdout; the parent reads them back as output.lines.
const { addonPath } = require('./build_paths');

const addon = require(addonPath);
const print = (value) => process.stdout.write(JSON.stringify(value) + '\n');

module.exports = { addon, addonPath, print };
