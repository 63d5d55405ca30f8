'use strict';
// Where the tests find the repository and the build under test, for the
// test process and for its children alike.
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const buildDir = path.join(root, process.env.RIGWATCH_BUILD_DIR || 'build', 'Release');
const addonPath = path.join(buildDir, 'addon.node');

module.exports = { root, buildDir, addonPath };
