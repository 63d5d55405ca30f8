'use strict';
// The C++ floor: bench/snapshot_walk_bench (Google Benchmark) times
// takeSnapshot over the scripted provider, bound by path, with no Node.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { providers } = require('../../test/js/helpers/scripted');

const buildRoot = path.dirname(buildDir);
const benchExecutable = (name) => path.join(buildRoot, 'bench', process.platform === 'win32' ? `${name}.exe` : name);
const walkBench = benchExecutable('snapshot_walk_bench');
// Built only where the Linux provider is.
const linuxBench = benchExecutable('linux_provider_bench');

// Whether taskset (util-linux) can pin a floor to one processor here.
const canPin = process.platform === 'linux' && spawnSync('taskset', ['--version']).status === 0;

// With `processor`, and where taskset can, on that processor alone.
function runGoogleBenchmark(executable, args, env = {}, processor = null) {
  const command = [executable, ...args, '--benchmark_format=json', '--benchmark_repetitions=1'];
  if (processor !== null && canPin) command.unshift('taskset', '--cpu-list', String(processor));
  const run = spawnSync(command[0], command.slice(1), {
    encoding: 'utf8',
    maxBuffer: 16 * 1024 * 1024,
    env: { ...process.env, ...env },
  });
  if (run.status !== 0) throw new Error(`${path.basename(executable)} failed: ${run.stderr}`);
  return JSON.parse(run.stdout).benchmarks.filter((entry) => entry.run_type === 'iteration');
}

/**
 * One repetition per size, of one walk at a time and of four walks at once
 * on four threads: wall time over the walks done in about minTime seconds,
 * per walk (for four threads, all four threads' walks counted).
 * @param {Object<string,string>} scenarioFiles items -> scenario file
 * @returns {Object<string,{microseconds:number,bytes:number,fourThreads:number}>}
 */
function snapshotWalk(scenarioFiles, minTime) {
  if (!fs.existsSync(walkBench)) {
    throw new Error(`${path.relative(root, walkBench)} is missing: build with --CDRIGWATCH_BUILD_BENCH=ON`);
  }
  const entries = runGoogleBenchmark(walkBench, [
    `--library=${providers.all}`,
    ...Object.entries(scenarioFiles).map(([items, file]) => `--scenario=${items}=${file}`),
    `--benchmark_min_time=${minTime}`,
  ]);
  const out = {};
  for (const entry of entries) {
    if (entry.error_occurred) throw new Error(`${entry.name}: ${entry.error_message}`);
    // snapshot_walk/ITEMS/INDEX/real_time/threads:N
    const parts = entry.name.split('/');
    const items = parts[1];
    out[items] ??= {};
    if (parts[parts.length - 1] === 'threads:1') {
      Object.assign(out[items], { microseconds: entry.real_time, bytes: entry.snapshot_bytes });
    } else {
      out[items].fourThreads = entry.real_time;
    }
  }
  return out;
}

/**
 * The Linux provider refreshing every hwmon chip of its largest fixture tree
 * (intel-workstation), against a bare loop that opens, reads and closes the
 * same files: microseconds per pass over all chips, one repetition each.
 * Null where the provider is not built.
 */
function linuxRefresh(minTime) {
  if (!fs.existsSync(linuxBench)) return null;
  const entries = runGoogleBenchmark(linuxBench, [
    '--benchmark_filter=^(refreshEveryChip|bareReadLoop)$',
    `--benchmark_min_time=${minTime}`,
  ]);
  const microseconds = (name) => {
    const entry = entries.find((candidate) => candidate.name === name);
    if (!entry) throw new Error(`linux_provider_bench gave no ${name}`);
    return { microseconds: entry.real_time * microsecondsPerUnit[entry.time_unit], files: entry.files };
  };
  return { refresh: microseconds('refreshEveryChip'), bare: microseconds('bareReadLoop') };
}

const microsecondsPerUnit = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };

/**
 * The floors of status() through the Linux provider, on the tree at the
 * given roots: one open, read and close of every file a refresh of every
 * item reads (`microseconds`), and, when `kept` asks for it, one pread of
 * each of those files kept open (`preadMicroseconds`), in microseconds per
 * pass; the number of files, and whether it ran pinned to
 * `processor` (where given and taskset can). Null where the provider is not
 * built.
 * @param {{sysfs: string, procfs: string}} roots
 * @param {number|null} processor
 */
function linuxStatusFloor(minTime, roots, processor = null, { kept = false } = {}) {
  if (!fs.existsSync(linuxBench)) return null;
  const entries = runGoogleBenchmark(
    linuxBench,
    [`--benchmark_filter=^(bareReadOfEveryItem${kept ? '|preadOfEveryItem' : ''})$`, `--benchmark_min_time=${minTime}`],
    { RIGWATCH_SYSFS_ROOT: roots.sysfs, RIGWATCH_PROCFS_ROOT: roots.procfs },
    processor,
  );
  const entryOf = (name) => {
    const entry = entries.find((candidate) => candidate.name === name);
    if (!entry) throw new Error(`linux_provider_bench gave no ${name}`);
    return entry;
  };
  const bare = entryOf('bareReadOfEveryItem');
  const floor = {
    microseconds: bare.real_time * microsecondsPerUnit[bare.time_unit],
    files: bare.files,
    pinned: processor !== null && canPin,
  };
  if (kept) {
    const pread = entryOf('preadOfEveryItem');
    floor.preadMicroseconds = pread.real_time * microsecondsPerUnit[pread.time_unit];
  }
  return floor;
}

module.exports = { snapshotWalk, linuxRefresh, linuxStatusFloor };
