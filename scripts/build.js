'use strict';
// Builds the addon and the providers with cmake-js: the source build of
// npm install (scripts/install.js) and of the tests. A missing prerequisite
// ends the build with one line that names what to install. With --windows it
// cross-builds them for node.exe with mingw-w64 into build-windows/Release;
// with --arm64, for Linux on arm64 with g++-aarch64-linux-gnu into
// build-arm64/Release.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { buildToolsFolder } = require('./build_tools');

const root = path.resolve(__dirname, '..');

function has(command, args = ['--version']) {
  return spawnSync(command, args, { stdio: 'ignore' }).status === 0;
}

function fail(line) {
  console.error(line);
  process.exit(1);
}

if (!has('cmake')) {
  fail('rigwatch: missing prerequisite: cmake; install it (Debian/Ubuntu: apt-get install cmake)');
}
const windows = process.argv.includes('--windows');
const arm64 = process.argv.includes('--arm64');
if (windows) {
  if (!has('x86_64-w64-mingw32-g++-posix')) {
    fail('rigwatch: missing prerequisite: mingw-w64; install it (Debian/Ubuntu: apt-get install mingw-w64)');
  }
} else if (arm64) {
  if (!has('aarch64-linux-gnu-g++')) {
    fail('rigwatch: missing prerequisite: g++ for arm64; install it (Debian/Ubuntu: apt-get install g++-aarch64-linux-gnu)');
  }
} else {
  const compilers = [process.env.CXX, 'c++', 'g++', 'clang++'].filter(Boolean);
  if (!compilers.some((compiler) => has(compiler))) {
    fail('rigwatch: missing prerequisite: a C++17 compiler; install one (Debian/Ubuntu: apt-get install g++)');
  }
}

let toolsFolder;
try {
  toolsFolder = buildToolsFolder(root);
} catch (error) {
  fail(error.message);
}
const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [toolsFolder] });
// CMake asks node where node-addon-api and node-api-headers are.
const toolsEnv = {
  ...process.env,
  NODE_PATH: [path.join(toolsFolder, 'node_modules'), process.env.NODE_PATH].filter(Boolean).join(path.delimiter),
};

// Configure every time, so options given here (tests, sanitizers) always take.
function cmakeJsStep(step, args) {
  const run = spawnSync(process.execPath, [cmakeJs, step, ...args], {
    cwd: root,
    env: toolsEnv,
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  if (run.status !== 0) {
    const output = `${run.stdout}\n${run.stderr}`;
    // CMake wraps a long message over indented lines; join them back.
    const lines = output.split('\n');
    const first = lines.findIndex((line) => line.trim().startsWith('rigwatch: missing prerequisite'));
    if (first >= 0) {
      const message = [lines[first].trim()];
      for (let i = first + 1; i < lines.length && /^ {2}\S/.test(lines[i]); i++) message.push(lines[i].trim());
      fail(message.join(' '));
    }
    process.stderr.write(output);
    process.exit(run.status ?? 1);
  }
  if (process.env.RIGWATCH_BUILD_VERBOSE) process.stdout.write(run.stdout);
}

// cmake-js names the output directory of shared libraries only; DLLs are
// runtime files to CMake, so the Windows build names that directory too.
const windowsOptions = [
  '--out', 'build-windows',
  `--CDCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchain-mingw-w64.cmake')}`,
  `--CDCMAKE_RUNTIME_OUTPUT_DIRECTORY=${path.join(root, 'build-windows', 'Release')}`,
];
const arm64Options = [
  '--out', 'build-arm64',
  `--CDCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchain-aarch64-linux-gnu.cmake')}`,
];
const options = [
  ...(windows ? windowsOptions : []),
  ...(arm64 ? arm64Options : []),
  ...process.argv.slice(2).filter((option) => option !== '--windows' && option !== '--arm64'),
];
cmakeJsStep('configure', options);
cmakeJsStep('build', options.filter((option) => !option.startsWith('--CD')));
