'use strict';
// Opening the sensor library the way every subcommand does: choose the
// directory whose lib/Corvane64.dll to load, keep relative provider paths
// meaning what they meant where the user started, change into it, load the
// addon and initialise one rigwatch object.
const fs = require('node:fs');
const path = require('node:path');
const { chooseLibraryDirectory, anchorProviderPaths, initFailureMessage, kLibraryPath } = require('./library_location');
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
 * Everything but the init() call.
 * @param {object} options
 * @param {string|null} options.libDir --lib-dir, or null
 * @param {string} [options.cwd] where relative paths are taken from
 * @returns {{monitor: object, location: {directory: string, source: string}}}
 *   a rigwatch object not yet initialised, and where its library is looked for
 * @throws {CommandError} when the directory or the addon fails
 */
function loadMonitor({ libDir, cwd = process.cwd() }) {
  const location = chooseLibraryDirectory(libDir, process.env, packageRoot, cwd);
  Object.assign(process.env, anchorProviderPaths(process.env, cwd));
  try {
    process.chdir(location.directory);
  } catch (error) {
    throw new CommandError(`cannot change into ${location.directory} to load lib/Corvane64.dll there: ${error.message}`);
  }
  const { rigwatch } = loadAddon();
  return { monitor: new rigwatch(), location };
}

/** Why init() resolved false, for the user: the file tried and what to do. */
function initFailure(location) {
  return initFailureMessage({ ...location, packageRoot }).replace(/^rigwatch: /, '');
}

/** Whether the location has a library file at all. */
function hasLibraryFile(location) {
  return fs.existsSync(path.join(location.directory, kLibraryPath));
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
  const { monitor, location } = loadMonitor({ libDir, cwd });
  if (!(await withTimeout(monitor.init(mode), { call: 'init()', timeoutMs }))) throw new CommandError(initFailure(location));
  return { monitor };
}

module.exports = { openMonitor, loadMonitor, initFailure, hasLibraryFile, CommandError, packageRoot };
