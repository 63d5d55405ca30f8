'use strict';
// Runs a child script in its own node process: the sensor library is
// process-wide and never unloaded, so every scenario that loads one gets a
// fresh process, in a fresh working directory whose lib/Corvane64.dll links
// to the library under test. A child script is a module of its own
// (test/js/children/, bench/children/) that exports one function per
// scenario; it takes the addon and print from ./in_child.js.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { platform } = require('../platforms');
const { root, buildDir, addonPath } = require('./build_paths');

const sanitizerReport = /^==\d+==ERROR: \w+Sanitizer|: runtime error: /m;

// What node runs in the child: it calls the function RIGWATCH_CHILD names.
const childMain = path.join(__dirname, 'child_main.js');

// Puts the library under test at destination, as the platform table says.
function placeLibrary(library, destination) {
  if (platform().placeLibrary === 'copy') fs.copyFileSync(library, destination);
  else fs.symlinkSync(library, destination);
}

// Under wine, process creation now and then fails at once with spawn
// UNKNOWN on a busy machine, for no fault of the test; a failure that is
// real fails every attempt.
const spawnAttempts = process.platform === 'win32' ? 3 : 1;

async function spawnChild(executable, args, options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return spawn(executable, args, options);
    } catch (error) {
      if (error.code !== 'UNKNOWN' || attempt >= spawnAttempts) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

/**
 * Calls `script`'s exported function `entry` with `options.args` in a child.
 * Each value the child prints is one entry of `output.lines`, in order.
 * @param {string} script absolute path of the child script
 * @param {string} entry the name of the function it exports to run
 * @param {object} [options]
 * @param {*} [options.args] the function's argument, passed as JSON
 * @param {string|null} [options.library] file that lib/Corvane64.dll links to (or is a copy of); none when null
 * @param {Object<string,string>} [options.files] files to write into the working directory
 * @param {Object<string,string>} [options.env] extra environment variables; `{cwd}` in a value is the working directory
 * @param {string[]} [options.nodeArgs] arguments for node before the script
 * @param {string[]} [options.read] files of the working directory to return after the run
 * @param {number} [options.timeoutMs] the child is killed after this long
 * @param {string} [options.executable] the node executable (a renamed copy, say)
 * @param {string[]} [options.launcher] a command and its arguments that start node, the executable and its arguments following them
 * @param {boolean} [options.exits] the script ends through process.exit()
 */
async function runInChild(script, entry, options = {}) {
  const {
    args = null,
    library = null,
    files = {},
    env = {},
    nodeArgs = [],
    read = [],
    timeoutMs = 30000,
    executable = process.execPath,
    launcher = [],
    exits = false,
  } = options;
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-test-'));
  try {
    fs.mkdirSync(path.join(cwd, 'lib'));
    if (library) placeLibrary(library, path.join(cwd, 'lib', 'Corvane64.dll'));
    for (const [name, content] of Object.entries(files)) {
      fs.writeFileSync(path.join(cwd, name), content);
    }
    const childEnv = { ...process.env };
    // The sanitizer run checks leaks here, in processes that end by
    // themselves. node ending through process.exit() or an uncaught exception
    // leaves its own heap unreachable, which reads as leaks: a script meant
    // to end that way says so (exits), and is not checked.
    if (childEnv.ASAN_OPTIONS) childEnv.ASAN_OPTIONS += exits ? ':detect_leaks=0' : ':detect_leaks=1';
    for (const [name, value] of Object.entries(env)) childEnv[name] = value.replaceAll('{cwd}', cwd);
    childEnv.RIGWATCH_CHILD = JSON.stringify({ script, entry, args });

    const [command, ...commandArgs] = [...launcher, executable, ...nodeArgs, childMain];
    const child = await spawnChild(command, commandArgs, { cwd, env: childEnv });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; child.kill('SIGKILL'); }, timeoutMs);
    const [code, signal] = await new Promise((resolve) => child.on('close', (...exit) => resolve(exit)));
    clearTimeout(timer);

    const contents = {};
    for (const name of read) {
      const file = path.join(cwd, name);
      contents[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
    }
    // Under the sanitizer build a finding must fail the test whatever the
    // test expects of the child; the undefined-behaviour runtime reports to
    // stderr only, so look there.
    if (sanitizerReport.test(stderr)) throw new Error(`sanitizer report from the child:\n${stderr}`);
    const lines = stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
    return { code, signal, timedOut, stdout, stderr, lines, files: contents };
  } finally {
    fs.rmSync(cwd, { recursive: true, force: true });
  }
}

module.exports = { runInChild, spawnChild, placeLibrary, addonPath, buildDir, root };
