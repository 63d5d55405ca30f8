'use strict';
// What rigwatch costs when it is not read back to back:
// - a caller that takes a snapshot now and then (status() some time apart),
//   its whole process's CPU per snapshot against a C++ loop that preads
//   the same files through descriptors kept open, as far apart;
// - `rigwatch serve` nobody scrapes and no page watches, CPU per second
//   with its history and with --history 0, and its RSS against a bare
//   Node.js HTTP server's;
// - the one-shot table, wall time from start to exit, against Node.js
//   starting and exiting.
// Each figure and its floor alternate within a round, so that a busy
// machine slows both alike.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { runProbe } = require('./probes');
const { writeSensorTree } = require('./sensor_tree');
const { summary, pairedRatio } = require('./stats');

const children = require.resolve('../children/idle_costs');
const library = path.join(buildDir, 'Corvane64.dll');
const floorProgram = path.join(path.dirname(buildDir), 'bench', 'spaced_read_floor');
const command = path.join(root, 'bin', 'rigwatch.js');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const treeEnv = (roots) => ({ RIGWATCH_SYSFS_ROOT: roots.sysfs, RIGWATCH_PROCFS_ROOT: roots.procfs, RIGWATCH_SENSORS_CONFIG: 'none' });
const notMeasured = (row, why) => ({ ...row, value: null, floor: null, ratio: null, note: `not measured: ${why}` });

async function spacedCalls({ roots, calls, apartMs }) {
  const { result } = await runProbe(children, 'spacedCalls', { args: { calls, apartMs }, library, env: treeEnv(roots) });
  return result.cpuMicroseconds;
}

function spacedFloor({ roots, calls, apartMs }) {
  const run = spawnSync(floorProgram, [String(calls), String(apartMs)], { encoding: 'utf8', env: { ...process.env, ...treeEnv(roots) } });
  if (run.status !== 0) throw new Error(`spaced_read_floor failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

/** Process CPU per status() of a caller that reads every apartMs. */
async function spacedCallRows(config, scratch, step) {
  const trees = [
    { name: 'largest fixture tree (intel-workstation)', roots: fixtureRoots() },
    { name: '1,000 generated hwmon sensors', roots: writeSensorTree(path.join(scratch, 'spaced-1000'), { sensors: 1000 }) },
  ];
  const rows = [];
  for (const tree of trees) {
    const row = {
      figure: 'CPU per spaced status()',
      setup: `${tree.name}, ${config.calls} calls ${config.apartMs} ms apart, whole process (process.cpuUsage)`,
      unit: 'us',
      target: { text: '<= 1.5 x floor', holds: null },
    };
    if (!fs.existsSync(library) || !fs.existsSync(floorProgram)) {
      rows.push(notMeasured(row, 'no Linux provider in this build'));
      continue;
    }
    const cpu = [];
    const floor = [];
    let files = 0;
    for (let round = 0; round < config.rounds; round++) {
      step(`CPU per status() ${config.apartMs} ms apart, ${tree.name}, round ${round + 1} of ${config.rounds}`);
      cpu.push(await spacedCalls({ roots: tree.roots, ...config }));
      const bare = spacedFloor({ roots: tree.roots, ...config });
      floor.push(bare.cpuMicroseconds);
      files = bare.files;
    }
    const value = summary(cpu);
    const floorSummary = summary(floor);
    const ratio = pairedRatio(value, floorSummary);
    rows.push({
      ...row,
      value,
      floor: { what: `pread of the ${files} files through kept descriptors, as far apart (C++, getrusage)`, ...floorSummary },
      ratio,
      target: { ...row.target, holds: ratio <= 1.5 },
    });
  }
  return rows;
}

function fixtureRoots() {
  const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');
  return { sysfs: path.join(fixture, 'sys'), procfs: path.join(fixture, 'proc') };
}

// CPU time (all threads) and RSS of a running process, from /proc.
function processCpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticksPerSecond = 100;
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}

function rssMb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

// Starts a process and waits for `ready` in its stdout.
async function startUntil(args, env, ready) {
  const child = spawn(process.execPath, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  await new Promise((resolve, reject) => {
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
      if (ready.test(stdout)) resolve();
    });
    child.once('exit', () => reject(new Error(`${args.join(' ')} ended: ${stderr.trim()}`)));
  });
  return child;
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

const kServeReady = /the sensor library is ready/;
const serveArgs = (extra) => [command, 'serve', '--listen', '127.0.0.1:0', ...extra];
const bareServer = ['-e', "require('node:http').createServer((request, response) => response.end()).listen(0, '127.0.0.1', () => console.log('listening'))"];

// CPU per second of serve left alone, after its start-up has settled (the
// compiler and the collector go on for some seconds after a start).
async function idleCpuPerSecond(env, extra, { settleMs, seconds }) {
  const child = await startUntil(serveArgs(extra), env, kServeReady);
  try {
    await sleep(settleMs);
    const before = processCpuMs(child.pid);
    const started = performance.now();
    await sleep(seconds * 1000);
    // Microseconds of CPU per second.
    return ((processCpuMs(child.pid) - before) * 1000) / ((performance.now() - started) / 1000);
  } finally {
    await stop(child);
  }
}

async function serveIdleRows(config, scratch, step) {
  const rows = [];
  const base = { figure: 'serve idle CPU per second', unit: 'us', floor: null, ratio: null };
  const setups = [
    { extra: [], setup: 'history on (10 min)', target: { text: '<= 2 ms', limit: 2000 } },
    { extra: ['--history', '0'], setup: '--history 0', target: { text: '<= 0.1 ms', limit: 100 } },
  ];
  if (!fs.existsSync(library)) {
    return setups.map(({ setup, target }) => notMeasured({ ...base, setup, target: { text: target.text, holds: null } }, 'no Linux provider in this build'));
  }
  const env = treeEnv(writeSensorTree(path.join(scratch, 'idle-1000'), { sensors: 1000 }));
  const runs = setups.map(() => []);
  for (let round = 0; round < config.rounds; round++) {
    for (const [index, { extra, setup }] of setups.entries()) {
      step(`serve idle, 1,000 sensors, ${setup}, round ${round + 1} of ${config.rounds}`);
      runs[index].push(await idleCpuPerSecond(env, extra, config));
    }
  }
  for (const [index, { setup, target }] of setups.entries()) {
    const value = summary(runs[index]);
    rows.push({
      ...base,
      setup: `rigwatch serve, 1,000 generated hwmon sensors (Linux provider), no scrape, no page, ${setup}; ` +
        `${config.seconds} s after ${config.settleMs / 1000} s settling; /proc/PID/stat, 10 ms ticks`,
      value,
      target: { text: target.text, holds: value.median <= target.limit },
    });
  }
  return rows;
}

async function rssAfter(args, env, ready, settleMs) {
  const child = await startUntil(args, env, ready);
  try {
    await sleep(settleMs);
    return rssMb(child.pid);
  } finally {
    await stop(child);
  }
}

async function serveRssRow(config, scratch, step) {
  const row = { figure: 'serve RSS', setup: 'rigwatch serve, 100 generated hwmon sensors, history on', unit: 'MB', target: { text: '<= 1.5 x floor', holds: null } };
  if (!fs.existsSync(library)) return notMeasured(row, 'no Linux provider in this build');
  const env = treeEnv(writeSensorTree(path.join(scratch, 'rss-100'), { sensors: 100 }));
  const serve = [];
  const bare = [];
  for (let round = 0; round < config.rounds; round++) {
    step(`serve RSS at 100 sensors against a bare HTTP server, round ${round + 1} of ${config.rounds}`);
    serve.push(await rssAfter(serveArgs([]), env, kServeReady, config.settleMs));
    bare.push(await rssAfter(bareServer, {}, /listening/, config.settleMs));
  }
  const value = summary(serve);
  const floor = summary(bare);
  const ratio = pairedRatio(value, floor);
  return {
    ...row,
    setup: `${row.setup}, RSS ${config.settleMs / 1000} s after ready`,
    value,
    floor: { what: 'node -e http.createServer().listen(), as long after listening', ...floor },
    ratio,
    target: { ...row.target, holds: ratio <= 1.5 },
  };
}

function wallMs(args, env) {
  const started = performance.now();
  const run = spawnSync(process.execPath, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  if (run.status !== 0) throw new Error(`${args.join(' ')} failed: ${run.stderr}`);
  return (performance.now() - started) * 1000;
}

function oneShotRow(config, step) {
  const row = { figure: 'one-shot rigwatch', setup: 'rigwatch with no arguments, largest fixture tree (intel-workstation), start to exit', unit: 'us',
    target: { text: '<= 120 ms', holds: null } };
  if (!fs.existsSync(library)) return notMeasured(row, 'no Linux provider in this build');
  const env = treeEnv(fixtureRoots());
  const table = [];
  const node = [];
  step(`one-shot rigwatch against node -e 0, ${config.runs} runs each`);
  for (let run = 0; run < config.runs; run++) {
    table.push(wallMs([command], env));
    node.push(wallMs(['-e', '0'], {}));
  }
  const value = summary(table);
  const floor = summary(node);
  return {
    ...row,
    value,
    floor: { what: 'node -e 0', ...floor },
    ratio: pairedRatio(value, floor),
    target: { ...row.target, holds: value.median <= 120000 },
  };
}

module.exports = { spacedCallRows, serveIdleRows, serveRssRow, oneShotRow };
