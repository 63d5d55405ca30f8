'use strict';
// Opening the sensor library the way every subcommand does: choose the
// directory whose lib/Corvane64.dll to load, keep relative provider paths
// meaning what they meant where the user started, change into it, load the
// addon and initialise one rigwatch object.
const path = require('node:path');
const { chooseLibraryDirectory, anchorProviderPaths, initFailureMessage } = require('./library_location');
const { withTimeout } = require('./call_timeout');

const packageRoot = path.resolve(__dirname, '..');

// A failure the user can act on: its message is shown as it is, with no
// stack trace.
class CommandError extends Error {}

function loadAddon() {
  try {
    return require('..');
  } catch (error) {
    // The loader's message names each file it tried, why it failed, and
    // what to run.
    throw new CommandError(error.message.replace(/^rigwatch: /, ''));
  }
}

/**
 * @param {object} options
 * @param {string|null} options.libDir --lib-dir, or null
 * @param {number} options.mode passed to init()
 * @param {string} [options.cwd] where relative paths are taken from
 * @param {number} [options.timeoutMs] how long init() may take
 * @returns {Promise<{monitor: object}>} an initialised rigwatch object
 * @throws {CommandError} when the directory, the addon or the library fails
 * @throws {CallTimeoutError} when init() has not returned in time (it goes on)
 */
async function openMonitor({ libDir, mode, cwd = process.cwd(), timeoutMs = Infinity }) {
  const location = chooseLibraryDirectory(libDir, process.env, packageRoot, cwd);
  Object.assign(process.env, anchorProviderPaths(process.env, cwd));
  try {
    process.chdir(location.directory);
  } catch (error) {
    throw new CommandError(`cannot change into ${location.directory} to load lib/Corvane64.dll there: ${error.message}`);
  }
  const { rigwatch } = loadAddon();
  const monitor = new rigwatch();
  if (!(await withTimeout(monitor.init(mode), { call: 'init()', timeoutMs }))) {
    throw new CommandError(initFailureMessage({ ...location, packageRoot }).replace(/^rigwatch: /, ''));
  }
  return { monitor };
}

module.exports = { openMonitor, CommandError, packageRoot };
