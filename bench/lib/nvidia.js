'use strict';
// The NVIDIA rows: status() on the fixture machine with NVIDIA GPUs
// (test/fixtures/nvidia), read through the stand-in NVML the tests build,
// against copies of the same tree without them, in the same run. The
// stand-in answers at once, so the figure is what the provider adds per GPU:
// its refresh on a thread apart and the walk of its readings.
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { summary, pairedRatio, median } = require('./stats');

const fixture = path.join(root, 'test', 'fixtures', 'nvidia');
const standin = path.join(buildDir, 'nvml-standin', 'libnvidia-ml.so.1');
// Its GPU items: two awake, one asleep, each refreshed on a refresh thread.
const kGpuItems = 3;

// Three sysfs trees: the fixture's; the same without NVIDIA's devices, its
// other PCI device kept; and the same without any PCI device.
function trees(scratch) {
  const made = {};
  for (const name of ['nvidia', 'noNvidia', 'noPci']) {
    const copy = path.join(scratch, 'nvidia-trees', name);
    fs.cpSync(path.join(fixture, 'sys'), copy, { recursive: true, verbatimSymlinks: true });
    made[name] = copy;
  }
  for (const device of ['0000:01:00.0', '0000:02:00.0', '0000:03:00.0', '0000:04:00.0']) {
    fs.rmSync(path.join(made.noNvidia, 'bus', 'pci', 'devices', device));
  }
  fs.rmSync(path.join(made.noPci, 'bus'), { recursive: true });
  return made;
}

/**
 * @param {object} config the run's settings (rounds, linuxStatus)
 * @param {string} scratch a folder for the trees
 * @param {object} probes bench/lib/probes.js
 * @param {(text: string) => void} step progress
 * @returns {Promise<object[]>} the rows: per GPU, and a tree without NVIDIA
 */
async function nvidiaRows(config, scratch, probes, step) {
  const library = path.join(buildDir, 'Corvane64.dll');
  const perGpu = { figure: 'status(), Linux provider, per NVIDIA GPU', unit: 'us', ratio: null, target: { text: 'none (reported)', holds: null } };
  const without = { figure: 'status(), Linux provider, no NVIDIA GPU', unit: 'us', target: { text: '<= 1.05 x no PCI device', holds: null } };
  if (!fs.existsSync(library) || !fs.existsSync(standin)) {
    const note = 'not measured: no Linux provider or stand-in NVML in this build';
    return [perGpu, without].map((row) => ({ ...row, setup: 'the NVIDIA fixture', value: null, floor: null, ratio: null, note }));
  }
  const made = trees(scratch);
  const procfs = path.join(scratch, 'nvidia-trees', 'proc');
  fs.mkdirSync(procfs, { recursive: true });
  const env = { RIGWATCH_NVML_LIBRARY: standin, RIGWATCH_NVML_STANDIN_SCENARIO: path.join(fixture, 'scenario.txt') };
  const runs = { nvidia: [], noNvidia: [], noPci: [] };
  for (let round = 0; round < config.rounds; round++) {
    step(`status() with and without NVIDIA GPUs, round ${round + 1} of ${config.rounds}`);
    const order = Object.keys(runs);
    // Which tree goes first turns with the round, so that none always meets
    // the machine as another left it.
    for (let turn = 0; turn < order.length; turn++) {
      const name = order[(turn + round) % order.length];
      const run = await probes.linuxStatusLatency({ library, roots: { sysfs: made[name], procfs }, env, ...config.linuxStatus });
      runs[name].push(run.microseconds);
    }
  }
  const perGpuRuns = runs.nvidia.map((us, round) => (us - runs.noNvidia[round]) / kGpuItems);
  const noNvidia = summary(runs.noNvidia);
  const noPci = summary(runs.noPci);
  const ratio = pairedRatio(noNvidia, noPci);
  return [
    {
      ...perGpu,
      setup: `the NVIDIA fixture's 3 GPUs (2 awake, of 18 and 6 readings, and 1 asleep) through the stand-in NVML, less the same tree without them, per GPU; awaited in sequence (whole status(): ${median(runs.nvidia).toFixed(1)} us)`,
      value: summary(perGpuRuns),
      floor: { what: 'the same tree without NVIDIA devices', ...noNvidia },
    },
    {
      ...without,
      setup: 'the NVIDIA fixture without its NVIDIA devices (one other PCI device left), awaited in sequence',
      value: noNvidia,
      floor: { what: 'the same tree without any PCI device', ...noPci },
      ratio,
      target: { ...without.target, holds: ratio <= 1.05 },
    },
  ];
}

module.exports = { nvidiaRows };
