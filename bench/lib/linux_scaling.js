'use strict';
// status() through the Linux provider as the machine grows: generated trees
// of 10 to 10,000 sensors in chips of up to 32, 1,000 sensors in 337 items,
// and 1,000 sensors under a descriptor limit of 1,024. Each status() figure
// stands beside two floors of the same tree, taken right after it on the
// processor that read: one open, read and close of every file a refresh
// reads, and one pread of each of them kept open (what the provider does);
// and the same calls four in flight against one after another. Every round
// goes through every tree, so that a busy machine slows all rows alike.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir } = require('../../test/js/helpers/child');
const { linuxStatusFloor } = require('./floor');
const probes = require('./probes');
const { summary, pairedRatio } = require('./stats');
const { writeSensorTree } = require('./sensor_tree');

// The items the provider finds beside the hwmon chips of a generated tree:
// the CPU and memory of the fixture's /proc.
const kOtherItems = 2;
const kInFlight = 4;

// Whether prlimit (util-linux) can set a child's descriptor limits here.
const canLimit = process.platform === 'linux' && spawnSync('prlimit', ['--version']).status === 0;

/**
 * The trees of the rows. `limit`: the soft and hard descriptor limits
 * status() runs under, else the bench's own.
 * @param {{sizes: number[], manyItems: {sensors: number, items: number}, limited: number}} config
 */
function scalingTrees(config) {
  const trees = config.sizes.map((sensors) => ({
    name: `${sensors} sensors`,
    setup: `${sensors.toLocaleString('en')} sensors, chips of up to 32`,
    tree: { sensors },
    inFlight: true,
  }));
  const { sensors, items } = config.manyItems;
  trees.push({
    name: `${sensors} sensors in ${items} items`,
    setup: `${sensors.toLocaleString('en')} sensors in ${items} items`,
    tree: { sensors, chips: items - kOtherItems },
    items,
    inFlight: true,
  });
  // Both limits: Node raises a soft limit to the hard one as it starts.
  trees.push({
    name: `${config.limited} sensors, ulimit -n 1024`,
    setup: `${config.limited.toLocaleString('en')} sensors, chips of up to 32, ulimit -n 1024`,
    tree: { sensors: config.limited },
    limit: { soft: 1024, hard: 1024 },
  });
  return trees;
}

// Writes each tree under folder and sets its roots.
function writeTrees(trees, folder) {
  for (const tree of trees) {
    tree.roots = writeSensorTree(path.join(folder, tree.name.replace(/[^a-z0-9]+/gi, '-')), tree.tree);
  }
}

function limitLauncher(limit) {
  return limit ? ['prlimit', `--nofile=${limit.soft}:${limit.hard}`, '--'] : [];
}

const kFigure = 'status(), Linux provider, generated tree';

// A tree's rows: status() against each floor, and (where the tree says)
// four in flight against one after another. Without runs, each says why
// not in `note`.
function treeRows(tree, runs, note) {
  const figures = [
    { figure: kFigure, floor: 'one open/read/close of each file a refresh reads (C++)', target: 1.0, of: 'bare' },
    { figure: `${kFigure}, kept-descriptor floor`, floor: 'one pread of each of those files kept open (C++)', target: 2.0, of: 'pread' },
  ];
  if (tree.inFlight) {
    figures.push({ figure: `${kFigure}, ${kInFlight} in flight`, floor: 'the same calls one after another, same process', target: 1.0,
      of: 'sequential', value: 'inFlight', targetText: '<= 1.0 x one after another', setup: `${tree.setup}: time from a call to its continuation` });
  }
  return figures.map((row) => {
    const targetText = row.targetText ?? `<= ${row.target.toFixed(1)} x floor`;
    if (note) {
      return { figure: row.figure, setup: tree.setup, unit: 'us', value: null, floor: null, ratio: null,
        target: { text: targetText, holds: null }, note };
    }
    const value = summary(runs[row.value ?? 'status']);
    const floor = summary(runs[row.of]);
    const ratio = pairedRatio(value, floor);
    const setup = row.setup ?? `${tree.setup}: ${runs.items} items, ${runs.files} files, awaited in sequence${
      runs.pinned === runs.status.length ? '; floor on the processor that read' : ''
    }`;
    return { figure: row.figure, setup, unit: 'us', value, floor: { what: row.floor, ...floor }, ratio,
      target: { text: targetText, holds: ratio <= row.target } };
  });
}

/** The rows of every tree, in the order of the trees. */
async function linuxScalingRows(config, scratch, step) {
  const library = path.join(buildDir, 'Corvane64.dll');
  const trees = scalingTrees(config.linuxScaling);
  if (!fs.existsSync(library)) {
    return trees.flatMap((tree) => treeRows(tree, null, 'not measured: no Linux provider in this build'));
  }
  const folder = path.join(scratch, 'generated-trees');
  try {
    step('writing the generated trees');
    writeTrees(trees, folder);
    const runs = trees.map(() => ({ status: [], bare: [], pread: [], inFlight: [], sequential: [], files: 0, items: 0, pinned: 0 }));
    for (let round = 0; round < config.rounds; round++) {
      for (const [index, tree] of trees.entries()) {
        if (tree.limit && !canLimit) continue;
        step(`status() through the Linux provider, ${tree.name}, round ${round + 1} of ${config.rounds}`);
        const run = await probes.linuxStatusLatency({
          library,
          roots: tree.roots,
          ...config.linuxScaling.status,
          inFlight: tree.inFlight ? kInFlight : 0,
          launcher: limitLauncher(tree.limit),
        });
        if (tree.items && run.items !== tree.items) throw new Error(`${tree.name}: status() gave ${run.items} items`);
        const floor = linuxStatusFloor(config.floorMinTime, tree.roots, run.readingProcessor, { kept: true });
        const into = runs[index];
        into.status.push(run.microseconds);
        into.bare.push(floor.microseconds);
        into.pread.push(floor.preadMicroseconds);
        if (tree.inFlight) {
          into.inFlight.push(run.inFlightMicroseconds);
          into.sequential.push(run.microseconds);
        }
        into.files = floor.files;
        into.items = run.items;
        if (floor.pinned) into.pinned++;
      }
    }
    return trees.flatMap((tree, index) =>
      runs[index].status.length > 0 ? treeRows(tree, runs[index]) : treeRows(tree, null, 'not measured: no prlimit here'));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

module.exports = { linuxScalingRows, scalingTrees, writeTrees };
