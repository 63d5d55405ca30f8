'use strict';
// The addon: this platform's prebuilt binary, else the source build (see
// lib-js/addon_loader.js).
const { loadAddon } = require('./lib-js/addon_loader');

module.exports = loadAddon(__dirname);
