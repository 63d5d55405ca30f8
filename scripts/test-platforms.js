'use strict';
// npm run test:platforms: the package beyond the node that runs npm test.
//
//   1. test/platforms/: the packed tarball installed and used under Node.js
//      20, 22, 24 and 26, Bun and Deno, and under an arm64 node on qemu-user
//      (test/platforms/runtimes.js pins them all).
//   2. The whole JavaScript suite under the oldest and the newest Node.js.
//   3. The JavaScript suite on arm64: the arm64 node under qemu-user runs it
//      in a copy of the checkout whose addon and Linux provider are the
//      linux-arm64 prebuild as the tarball installs it, beside the scripted
//      providers cross-built for arm64. It leaves out the files named in
//      kNotOnArm64, with the reason.
//
// Every step runs even if an earlier one failed; the last line counts them.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { testFiles } = require('../test/js/platforms');
const { npmEnvironment } = require('../test/js/helpers/npm_environment');
const { runtime, runtimes, nodeVersions } = require('../test/platforms/runtimes');
const { emulatedNode } = require('../test/platforms/emulated_node');

const root = path.resolve(__dirname, '..');

const kNotOnArm64 = {
  'bench-smoke.test.js': 'the benchmarks need Google Benchmark, which this machine has for x64 only',
  'package.test.js': 'packs and builds for the machine it runs on; test/platforms/arm64.test.js installs the arm64 tarball instead',
  'dashboard_browser.test.js': 'needs chromium',
  'dashboard_nvidia.test.js': 'needs chromium',
  'dashboard_layout.test.js': 'needs chromium',
  'serve_exposition.test.js': 'needs Prometheus and promtool',
  'linux-nvidia.test.js': 'the stand-in NVML is built with the C++ tests, which the arm64 cross build leaves out',
  'doc_blocks.test.js': "runs the docs' blocks with the machine's own node and npx; the x64 suite runs them",
};

const env = npmEnvironment();
const outcomes = [];

function step(name, command, args, options = {}) {
  console.log(`\n== ${name}`);
  const started = Date.now();
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options, env: { ...env, ...options.env } });
  const passed = result.status === 0;
  console.log(`== ${name}: ${passed ? 'passed' : 'FAILED'} in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  outcomes.push(passed);
  return passed;
}

function runOrExit(command, args, options = {}) {
  const result = spawnSync(command, args, {
    cwd: root, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options, env: { ...env, ...options.env },
  });
  if (result.status !== 0) {
    console.error(`rigwatch: ${command} ${args.join(' ')} failed:\n${result.stdout}\n${result.stderr}`);
    process.exit(1);
  }
  return result.stdout;
}

// The suite's build (C++ tests and benchmarks, which the JavaScript suite
// runs), then the tarball, which makes all three prebuilds.
runOrExit(process.execPath, [path.join(__dirname, 'build.js'), '--CDRIGWATCH_BUILD_TESTS=ON', '--CDRIGWATCH_BUILD_BENCH=ON'],
  { stdio: 'inherit' });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-test-platforms-'));
const [packed] = JSON.parse(runOrExit('npm', ['pack', '--json', '--pack-destination', scratch]));
const tarball = path.join(scratch, packed.filename);
for (const name of Object.keys(runtimes)) runtime(name);

const suiteEnv = { RIGWATCH_BUILD_DIR: 'build', RIGWATCH_SENSORS_CONFIG: 'none' };

try {
  step('the package under every runtime', process.execPath, ['--test', path.join('test', 'platforms')],
    { env: { RIGWATCH_PACKED_TARBALL: tarball } });

  for (const name of [nodeVersions[0], nodeVersions[nodeVersions.length - 1]]) {
    const node = runtime(name);
    step(`the JavaScript suite under Node.js ${runtimes[name].version}`, node, ['--test', ...testFiles()], {
      env: { ...suiteEnv, PATH: `${path.dirname(node)}${path.delimiter}${process.env.PATH}` },
    });
  }

  const arm64 = arm64Suite();
  for (const [file, reason] of Object.entries(kNotOnArm64)) console.log(`left out on arm64: ${file}: ${reason}`);
  step('the JavaScript suite on arm64 under qemu-user', path.join(arm64.tools, 'node'), ['--test', ...arm64.files], {
    cwd: arm64.tree,
    env: {
      RIGWATCH_BUILD_DIR: arm64.buildDir,
      RIGWATCH_SENSORS_CONFIG: 'none',
      RIGWATCH_TEST_EMULATED: '1',
      PATH: `${arm64.tools}${path.delimiter}${process.env.PATH}`,
    },
  });
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}

// The copy of the checkout the arm64 suite runs in, with the prebuild that
// the arm64 node's install of the tarball took.
function arm64Suite() {
  const tools = emulatedNode(runtime('node-20-arm64'), path.join(scratch, 'arm64-tools'));
  const project = path.join(scratch, 'arm64-consumer');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true }));
  const installed = runOrExit('npm', ['install', '--no-audit', '--no-fund', '--foreground-scripts', tarball], {
    cwd: project,
    env: { PATH: `${tools}${path.delimiter}${process.env.PATH}` },
  });
  if (!/^rigwatch: installed the prebuilt binaries for linux-arm64$/m.test(installed)) {
    console.error(`rigwatch: the arm64 install did not take the linux-arm64 prebuild:\n${installed}`);
    process.exit(1);
  }
  const prebuild = path.join(project, 'node_modules', 'rigwatch', 'prebuilds', 'linux-arm64');

  const tree = path.join(scratch, 'arm64-tree');
  for (const file of runOrExit('git', ['ls-files', '-z']).split('\0').filter(Boolean)) {
    const [source, copy] = [path.join(root, file), path.join(tree, file)];
    fs.mkdirSync(path.dirname(copy), { recursive: true });
    // The fixture trees hold sysfs's links as links.
    if (fs.lstatSync(source).isSymbolicLink()) fs.symlinkSync(fs.readlinkSync(source), copy);
    else fs.copyFileSync(source, copy);
  }
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(tree, 'node_modules'));
  const buildDir = 'build-arm64-suite';
  const release = path.join(tree, buildDir, 'Release');
  fs.mkdirSync(release, { recursive: true });
  fs.mkdirSync(path.join(tree, 'lib'));
  fs.copyFileSync(path.join(prebuild, 'addon.node'), path.join(release, 'addon.node'));
  fs.copyFileSync(path.join(prebuild, 'lib', 'Corvane64.dll'), path.join(release, 'Corvane64.dll'));
  fs.copyFileSync(path.join(prebuild, 'lib', 'Corvane64.dll'), path.join(tree, 'lib', 'Corvane64.dll'));
  const crossBuild = path.join(root, 'build-arm64', 'Release');
  for (const file of fs.readdirSync(crossBuild).filter((name) => /^libscripted_provider.*\.so$/.test(name))) {
    fs.copyFileSync(path.join(crossBuild, file), path.join(release, file));
  }
  const files = testFiles().filter((file) => !Object.hasOwn(kNotOnArm64, path.basename(file)));
  return { tools, tree, buildDir, files };
}

const passedCount = outcomes.filter(Boolean).length;
console.log(`\ntest:platforms: ${passedCount} passed, ${outcomes.length - passedCount} failed`);
process.exit(passedCount === outcomes.length ? 0 : 1);
