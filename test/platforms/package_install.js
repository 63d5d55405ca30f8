'use strict';
// The packed package, installed the way a user on another runtime or
// machine gets it: from the tarball into an empty project, with a PATH that
// holds a node, npm, npx and sh and no compiler, cmake or make. What it
// gives on the fixture tree is compared with the checkout's own command.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('../js/helpers/child');
const { npmEnvironment } = require('../js/helpers/npm_environment');

const fixture = path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop');
const fixtureEnv = {
  RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'),
  RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc'),
  RIGWATCH_SENSORS_CONFIG: 'none',
};

function run(command, args, options = {}) {
  const result = spawnSync(command, args, {
    encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options, env: npmEnvironment(options.env),
  });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.error || result.signal || ''}\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

// npm's own entry scripts, run by whichever node is first on the PATH.
function npmScript(name) {
  const npm = fs.realpathSync(spawnSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).stdout.trim());
  return path.join(path.dirname(npm), `${name}-cli.js`);
}

/** dir/tools: node (a link to the node given, or the script there already), npm, npx and sh. */
function toolchainFreePath(dir, node) {
  const tools = path.join(dir, 'tools');
  fs.mkdirSync(tools, { recursive: true });
  if (node) fs.symlinkSync(node, path.join(tools, 'node'));
  fs.symlinkSync(npmScript('npm'), path.join(tools, 'npm'));
  fs.symlinkSync(npmScript('npx'), path.join(tools, 'npx'));
  fs.symlinkSync(fs.realpathSync(spawnSync('sh', ['-c', 'command -v sh'], { encoding: 'utf8' }).stdout.trim()),
    path.join(tools, 'sh'));
  return tools;
}

/**
 * The tarball npm test:platforms packed (RIGWATCH_PACKED_TARBALL), else one
 * packed now into dir. Packing remakes prebuilds/, so files run side by side
 * by node --test pack one at a time.
 */
const kPackingMs = 10 * 60 * 1000;

function packedTarball(dir) {
  if (process.env.RIGWATCH_PACKED_TARBALL) return process.env.RIGWATCH_PACKED_TARBALL;
  const lock = path.join(root, 'build', '.packing');
  fs.mkdirSync(path.dirname(lock), { recursive: true });
  const sleeper = new Int32Array(new SharedArrayBuffer(4));
  for (;;) {
    try {
      fs.mkdirSync(lock);
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      // Left by a run that was killed while it packed.
      if (Date.now() - fs.statSync(lock).mtimeMs > kPackingMs) fs.rmdirSync(lock);
      else Atomics.wait(sleeper, 0, 0, 200);
    }
  }
  try {
    const [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', dir], { cwd: root }));
    return path.join(dir, packed.filename);
  } finally {
    fs.rmdirSync(lock);
  }
}

/** Installs the tarball into dir/consumer with the tools given as the whole PATH; returns npm's output and the project. */
function installPackage(tarball, dir, tools) {
  const project = path.join(dir, 'consumer');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'consumer', private: true, allowScripts: { rigwatch: true } }));
  const output = run('npm', ['install', '--no-audit', '--no-fund', '--foreground-scripts', tarball],
    { cwd: project, env: { PATH: tools } });
  return { output, project };
}

// The short program of a user: init, one snapshot, the details, deInit,
// then nothing left to keep the process alive. The sensor library is
// lib/Corvane64.dll under the working directory: the installed package's.
const apiScripts = {
  'api.cjs': `const path = require('node:path');
const { rigwatch } = require('rigwatch');
process.chdir(path.dirname(require.resolve('rigwatch/package.json')));
(async () => {
  const monitor = new rigwatch();
  const inited = await monitor.init(0);
  const status = await monitor.status();
  const details = await monitor.details();
  monitor.deInit();
  console.log(JSON.stringify({ inited, status, details }));
})();
`,
  'api.mjs': `import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { rigwatch } from 'rigwatch';
process.chdir(path.dirname(fileURLToPath(import.meta.resolve('rigwatch/package.json'))));
const monitor = new rigwatch();
const inited = await monitor.init(0);
const status = await monitor.status();
const details = await monitor.details();
monitor.deInit();
console.log(JSON.stringify({ inited, status, details }));
`,
};

function writeApiScripts(project) {
  for (const [name, text] of Object.entries(apiScripts)) fs.writeFileSync(path.join(project, name), text);
  return Object.keys(apiScripts);
}

/** What the checkout's command prints for the fixture tree with these arguments. */
function inTree(args) {
  return run(process.execPath, [path.join(root, 'bin', 'rigwatch.js'), ...args], { env: fixtureEnv });
}

/** The API script's line, checked against the checkout's --json and --details. */
function assertApiOutput(stdout, what) {
  const lines = stdout.trim().split('\n');
  const { inited, status, details } = JSON.parse(lines[lines.length - 1]);
  assert.equal(inited, true, what);
  assert.equal(`${status}\n`, inTree(['--json']), what);
  assert.equal(`${details}\n`, inTree(['--details']), what);
}

module.exports = {
  fixtureEnv, run, toolchainFreePath, packedTarball, installPackage, writeApiScripts, inTree, assertApiOutput,
};
