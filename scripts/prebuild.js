'use strict';
// npm run prebuild (and npm pack, through prepack): the binaries the package
// ships, so that installing it needs no compiler.
//
//   prebuilds/linux-x64/   addon.node and the Linux provider as
//                          lib/Corvane64.dll, linked for any glibc 2.34+
//                          system (build-prebuild/); the folder is a working
//                          directory whose init finds the provider, for when
//                          the install script did not run
//   prebuilds/linux-arm64/ the same for Linux on arm64, cross-built with
//                          g++-aarch64-linux-gnu (build-arm64/) and checked
//                          with its binutils
//   prebuilds/win32-x64/   addon.node cross-built with mingw-w64, its runtime
//                          linked in (the build npm run test:windows uses,
//                          build-windows/)
//
// Each binary is checked with objdump before it is copied; a binary that
// would not load on the systems it is for stops the prebuild. Progress goes
// to stderr: npm pack --json owns stdout.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { linuxProblems, hostImportProblems, windowsProblems } = require('./prebuild-portability');

const root = path.resolve(__dirname, '..');
const build = path.join(__dirname, 'build.js');
const kArm64Binutils = 'aarch64-linux-gnu-';

function fail(line) {
  console.error(line);
  process.exit(1);
}

if (process.platform !== 'linux' || process.arch !== 'x64') {
  fail(`rigwatch: the prebuilds are made on Linux x64 (with cross compilers for arm64 and Windows), not on ${process.platform}-${process.arch}`);
}

function runBuild(args) {
  if (spawnSync(process.execPath, [build, ...args], { cwd: root, stdio: 'inherit' }).status !== 0) process.exit(1);
}

const targets = [
  {
    name: 'linux-x64',
    buildArgs: ['--out=build-prebuild', '--CDRIGWATCH_PORTABLE_LINUX=ON'],
    from: path.join(root, 'build-prebuild', 'Release'),
    files: { 'addon.node': 'addon.node', 'Corvane64.dll': path.join('lib', 'Corvane64.dll') },
    problems: (file) => [...linuxProblems(file), ...(file.endsWith('.node') ? hostImportProblems(file) : [])],
  },
  {
    name: 'linux-arm64',
    buildArgs: ['--arm64', '--CDRIGWATCH_PORTABLE_LINUX=ON'],
    from: path.join(root, 'build-arm64', 'Release'),
    files: { 'addon.node': 'addon.node', 'Corvane64.dll': path.join('lib', 'Corvane64.dll') },
    problems: (file) => [
      ...linuxProblems(file, kArm64Binutils),
      ...(file.endsWith('.node') ? hostImportProblems(file, kArm64Binutils) : []),
    ],
  },
  {
    name: 'win32-x64',
    buildArgs: ['--windows'],
    from: path.join(root, 'build-windows', 'Release'),
    files: { 'addon.node': 'addon.node' },
    problems: windowsProblems,
  },
];

for (const target of targets) {
  runBuild(target.buildArgs);
  const destination = path.join(root, 'prebuilds', target.name);
  // A stale binary must not outlive a failed check.
  fs.rmSync(destination, { recursive: true, force: true });
  const files = Object.entries(target.files);
  for (const [file] of files) {
    const source = path.join(target.from, file);
    const problems = target.problems(source);
    if (problems.length) fail(`rigwatch: ${source} is not fit for the ${target.name} prebuild: ${problems.join('; ')}`);
  }
  for (const [file, shipped] of files) {
    fs.mkdirSync(path.dirname(path.join(destination, shipped)), { recursive: true });
    fs.copyFileSync(path.join(target.from, file), path.join(destination, shipped));
  }
  console.error(`rigwatch: prebuilds/${target.name}: ${files.map(([, shipped]) => shipped).join(', ')}`);
}
