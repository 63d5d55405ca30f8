'use strict';
// The environment that points our Linux provider at a fixture machine under
// test/fixtures/linux instead of this machine's /sys and /proc.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./child');

const fixturesDir = path.join(root, 'test', 'fixtures', 'linux');

/** The names of the fixture machines. */
const fixtureMachines = () => fs.readdirSync(fixturesDir).filter((name) => fs.existsSync(path.join(fixturesDir, name, 'sys')));

/** The machine's own sensors.d folder, or 'none' where it has none. */
function ownSensorsConfig(machine) {
  const folder = path.join(fixturesDir, machine, 'sensors.d');
  return fs.existsSync(folder) ? folder : 'none';
}

/**
 * @param {string} machine a folder of test/fixtures/linux
 * @param {{sensorsConfig?: string}} [options] RIGWATCH_SENSORS_CONFIG; the
 *   machine's own configuration is not read unless named (ownSensorsConfig)
 * @returns {object} RIGWATCH_SYSFS_ROOT, RIGWATCH_PROCFS_ROOT and
 *   RIGWATCH_SENSORS_CONFIG for the machine; a machine with no proc folder
 *   (git keeps no empty folder) gets an empty one of its own
 */
function fixtureEnv(machine, { sensorsConfig = 'none' } = {}) {
  const directory = path.join(fixturesDir, machine);
  const ownProcfs = path.join(directory, 'proc');
  return {
    RIGWATCH_SYSFS_ROOT: path.join(directory, 'sys'),
    RIGWATCH_PROCFS_ROOT: fs.existsSync(ownProcfs) ? ownProcfs : fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-procfs-')),
    RIGWATCH_SENSORS_CONFIG: sensorsConfig,
  };
}

module.exports = { fixtureEnv, fixtureMachines, ownSensorsConfig, fixturesDir };
