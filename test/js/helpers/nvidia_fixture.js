'use strict';
// The fixture machine with NVIDIA GPUs (test/fixtures/nvidia) and the
// stand-in NVML the tests build: the environment that points the Linux
// provider at both, and the stand-in's log of the calls it was given.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, buildDir } = require('./child');

const nvidiaFixture = path.join(root, 'test', 'fixtures', 'nvidia');
const standinLibrary = path.join(buildDir, 'nvml-standin', 'libnvidia-ml.so.1');
const standinWithoutInit = path.join(buildDir, 'nvml-standin-without-init', 'libnvidia-ml.so.1');

/**
 * @param {object} [options]
 * @param {string} [options.sysfs] a sysfs tree (default: the fixture's)
 * @param {string} [options.scenario] the stand-in's scenario file (default: the fixture's)
 * @param {string} [options.library] RIGWATCH_NVML_LIBRARY (default: the stand-in)
 * @returns {{env: object, control: string}} the environment, and the
 *   stand-in's control folder, where its calls.log is written
 */
function nvidiaEnv({ sysfs = path.join(nvidiaFixture, 'sys'), scenario = path.join(nvidiaFixture, 'scenario.txt'), library = standinLibrary } = {}) {
  const control = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-nvml-'));
  fs.mkdirSync(path.join(control, 'proc'));
  return {
    control,
    env: {
      RIGWATCH_SYSFS_ROOT: sysfs,
      RIGWATCH_PROCFS_ROOT: path.join(control, 'proc'),
      RIGWATCH_SENSORS_CONFIG: 'none',
      RIGWATCH_NVML_LIBRARY: library,
      RIGWATCH_NVML_STANDIN_SCENARIO: scenario,
      RIGWATCH_NVML_STANDIN_CONTROL: control,
    },
  };
}

/** The calls the stand-in was given, as [bus ID or '-', function] pairs. */
function standinCalls(control) {
  const log = path.join(control, 'calls.log');
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => line.split(' ', 2).concat(line.endsWith(' returned') ? ['returned'] : []));
}

/** A copy of the fixture's sysfs tree that a test may change. */
function copyNvidiaSysfs() {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-nvidia-sys-'));
  fs.cpSync(path.join(nvidiaFixture, 'sys'), path.join(copy, 'sys'), { recursive: true, verbatimSymlinks: true });
  return path.join(copy, 'sys');
}

module.exports = { nvidiaFixture, standinLibrary, standinWithoutInit, nvidiaEnv, standinCalls, copyNvidiaSysfs };
