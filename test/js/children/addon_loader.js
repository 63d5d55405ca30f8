'use strict';
// The children of addon_loader.test.js.
const { loadAddon } = require('../../../lib-js/addon_loader');
const { print } = require('../helpers/in_child');

// The file loadAddon(dir, env) loaded, or the message of its error.
function load({ dir, env }) {
  try {
    const exports = loadAddon(dir, env);
    const file = Object.keys(require.cache).find((name) => require.cache[name].exports === exports);
    print({ file, rigwatch: typeof exports.rigwatch });
  } catch (error) {
    print({ message: error.message, code: error.code });
  }
}

module.exports = { load };
