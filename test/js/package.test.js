'use strict';
// The package as npm ships it: packed (which makes the prebuilds), installed
// from the tarball into an empty project on a PATH without cmake, make or a
// compiler, then used through require, import, the declarations and the
// command; then the source build the install falls back to. The tests run
// in order over one packed tarball and one installed project.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./helpers/child');
const { npmEnvironment } = require('./helpers/npm_environment');
const { linuxProblems, hostImportProblems, windowsProblems } = require('../../scripts/prebuild-portability');
const { readDocBlock } = require('../../scripts/screenshots/doc_block');

const fixture = path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop');
const fixtureEnv = {
  RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'),
  RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc'),
};


function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options, env: npmEnvironment(options.env) });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    if (dir && fs.existsSync(file)) return fs.realpathSync(file);
  }
  throw new Error(`${name} is not on PATH`);
}

// A PATH with node, npm, npx and sh only: no cmake, make, cc, c++ or g++.
function toolchainFreePath(work) {
  const tools = path.join(work, 'tools');
  fs.mkdirSync(tools);
  fs.symlinkSync(process.execPath, path.join(tools, 'node'));
  fs.symlinkSync(findOnPath('npm'), path.join(tools, 'npm'));
  fs.symlinkSync(findOnPath('npx'), path.join(tools, 'npx'));
  fs.symlinkSync(findOnPath('sh'), path.join(tools, 'sh'));
  return tools;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-package-'));
const project = path.join(work, 'consumer');
const installed = path.join(project, 'node_modules', 'rigwatch');
const noToolchain = { PATH: toolchainFreePath(work) };
let packed;

test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// Linux only, by test/js/platforms.js: the default library it runs is our
// Linux provider.
test('npm pack ships the three prebuilds and the Linux provider sources, and nothing of the tests', {
  timeout: 10 * 60 * 1000,
}, () => {
  [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', work], { cwd: root }));
  const shipped = packed.files.map((file) => file.path);
  for (const file of ['bin/rigwatch.js', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'lib-js/addon_loader.js',
    'CMakeLists.txt', 'src/node/module.cpp', 'include/rigwatch/sensor_library.h', 'providers/CMakeLists.txt', 'providers/linux/CMakeLists.txt',
    'providers/kit/provider.cpp', 'providers/linux/discovery.cpp', 'cmake/portable-linux.cmake', 'scripts/install.js', 'scripts/build.js', 'lib-js/cli/table.js', 'README.md',
    'monitoring/rigwatch-alerts.yml', 'monitoring/grafana-dashboard.json',
    // The README's picture and pages, which it names by relative paths.
    'docs/dashboard.png', 'docs/dashboard-phone.png', 'docs/command.md', 'docs/api.md', 'docs/prometheus.md',
    'docs/linux.md', 'docs/troubleshooting.md', 'CHANGELOG.md']) {
    assert.ok(shipped.includes(file), `${file} is shipped`);
  }
  const binaries = shipped.filter((file) => /\.(node|dll|so|exe)$/.test(file)).sort();
  assert.deepEqual(binaries, ['prebuilds/linux-arm64/addon.node', 'prebuilds/linux-arm64/lib/Corvane64.dll',
    'prebuilds/linux-x64/addon.node', 'prebuilds/linux-x64/lib/Corvane64.dll', 'prebuilds/win32-x64/addon.node']);
  const unwanted = shipped.filter((file) =>
    /^(build[^/]*|lib|test|bench|node_modules|\.ci|\.cache|providers\/scripted)\//.test(file) ||
    /^scripts\/(test|prebuild\.js|sanitizers)/.test(file));
  assert.deepEqual(unwanted, []);
  assert.ok(packed.size < 10 * 1024 * 1024, `the tarball is ${packed.size} bytes`);
});

// rigwatch and the eight packages it runs on: bcryptjs, string-width and
// the four it needs, uplot, yaml. cmake-js alone brings some thirty more.
const kMostInstalledPackages = 10;

test('installed without a compiler, the package loads its prebuild and runs the command', {
  timeout: 10 * 60 * 1000,
}, () => {
  fs.mkdirSync(project);
  // The consumer approves the install script, as npm asks of dependencies
  // that have one.
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'consumer', private: true, allowScripts: { rigwatch: true } }));
  const output = run('npm', ['install', '--no-audit', '--no-fund', '--foreground-scripts',
    path.join(work, packed.filename)], { cwd: project, env: noToolchain });
  assert.match(output, /^rigwatch: installed the prebuilt binaries for linux-x64$/m);
  assert.ok(!fs.existsSync(path.join(installed, 'build')), 'nothing was built');
  // With a prebuild, what runs is all that comes along: no build tool.
  const packages = fs.readdirSync(path.join(project, 'node_modules'))
    .filter((name) => !name.startsWith('.'))
    .flatMap((name) => (name.startsWith('@') ? fs.readdirSync(path.join(project, 'node_modules', name)).map((scoped) => `${name}/${scoped}`) : [name]));
  for (const tool of ['cmake-js', 'node-addon-api', 'node-api-headers']) assert.ok(!packages.includes(tool), `${tool} came along`);
  assert.ok(packages.length <= kMostInstalledPackages, `${packages.length} packages installed: ${packages.join(', ')}`);
  assert.ok(fs.existsSync(path.join(installed, 'lib', 'Corvane64.dll')), 'the prebuilt provider is in lib/');

  const loaded = run(process.execPath, ['-e', `
    const required = require('rigwatch');
    import('rigwatch').then((imported) => {
      console.log(JSON.stringify({
        names: Object.keys(required),
        same: imported.rigwatch === required.rigwatch && imported.default === required,
        spec: new imported.rigwatch().spec(),
        prebuild: Object.keys(require.cache).some((file) => file.endsWith('prebuilds/linux-x64/addon.node')),
      }));
    });
  `], { cwd: project, env: noToolchain });
  assert.deepEqual(JSON.parse(loaded), { names: ['rigwatch'], same: true, spec: true, prebuild: true });

  // The declarations, found through the installed package's exports.
  const typesDir = path.join(project, 'types');
  fs.mkdirSync(typesDir);
  for (const file of ['usage.ts', 'usage.mts', 'tsconfig.json']) {
    fs.copyFileSync(path.join(root, 'test', 'types', file), path.join(typesDir, file));
  }
  const tsc = path.join(path.dirname(require.resolve('typescript/package.json')), 'bin', 'tsc');
  run(process.execPath, [tsc, '-p', path.join(typesDir, 'tsconfig.json')], { cwd: project });

  // The newcomer's path: the README's first program and the command, from
  // the project, each with the prebuilt Linux provider, on a fixture tree;
  // the command gives what it gives in this tree.
  fs.writeFileSync(path.join(project, 'show.mjs'), readDocBlock(path.join(root, 'README.md'), '<!-- a first program -->'));
  const shown = run(process.execPath, ['show.mjs'], { cwd: project, env: { ...noToolchain, ...fixtureEnv } });
  assert.match(shown, /^ {2}'coretemp-isa-0000': \{\n {4}'Core 0': 52,/m);

  const fromPackage = run('npx', ['rigwatch', '--json'], { cwd: project, env: { ...noToolchain, ...fixtureEnv } });
  const inTree = execFileSync(process.execPath, [path.join(root, 'bin', 'rigwatch.js'), '--json'],
    { env: npmEnvironment(fixtureEnv), encoding: 'utf8' });
  assert.equal(fromPackage, inTree);
  assert.match(fromPackage, /^\{"BAT0":\{/);

  // An install whose scripts did not run (--ignore-scripts, or scripts not
  // approved) placed no lib/: the command runs the prebuilt provider.
  fs.renameSync(path.join(installed, 'lib'), path.join(installed, 'lib.placed'));
  try {
    assert.equal(run('npx', ['rigwatch', '--json'], { cwd: project, env: { ...noToolchain, ...fixtureEnv } }), inTree);
  } finally {
    fs.renameSync(path.join(installed, 'lib.placed'), path.join(installed, 'lib'));
  }
});

test('the shipped Linux binaries need glibc 2.34 at most and no libstdc++; the Windows addon no mingw-w64 DLL', () => {
  for (const [target, binutils] of [['linux-x64', ''], ['linux-arm64', 'aarch64-linux-gnu-']]) {
    for (const file of ['addon.node', path.join('lib', 'Corvane64.dll')]) {
      assert.deepEqual(linuxProblems(path.join(installed, 'prebuilds', target, file), binutils), [], `${target}/${file}`);
    }
  }
  assert.deepEqual(windowsProblems(path.join(installed, 'prebuilds', 'win32-x64', 'addon.node')), []);
  // The check sees what it is for: the source build links libstdc++.
  assert.match(linuxProblems(path.join(root, 'build', 'Release', 'addon.node')).join('\n'), /^GLIBCXX_/m);
  // and, read with the cross binutils, an arm64 library linked the default way.
  const source = path.join(work, 'uses_libstdcxx.cpp');
  const library = path.join(work, 'uses_libstdcxx-arm64.so');
  fs.writeFileSync(source, '#include <string>\nstd::string name(const char *text) { return text; }\n');
  run('aarch64-linux-gnu-g++', ['-shared', '-fPIC', '-o', library, source]);
  assert.match(linuxProblems(library, 'aarch64-linux-gnu-').join('\n'), /^GLIBCXX_/m);
});

test('the shipped Linux addon imports nothing of its host but Node-API', () => {
  assert.deepEqual(hostImportProblems(path.join(installed, 'prebuilds', 'linux-x64', 'addon.node')), []);
  assert.deepEqual(hostImportProblems(path.join(installed, 'prebuilds', 'linux-arm64', 'addon.node'), 'aarch64-linux-gnu-'), []);
  // The check sees what it is for: a library that calls into libuv.
  const source = path.join(work, 'uses_libuv.c');
  const library = path.join(work, 'uses_libuv.so');
  fs.writeFileSync(source, 'int uv_idle_init(void *, void *);\nint idle(void) { return uv_idle_init(0, 0); }\n');
  run('cc', ['-shared', '-fPIC', '-o', library, source]);
  assert.deepEqual(hostImportProblems(library), ['imports uv_idle_init, which is neither Node-API nor the C runtime']);
});

test('a forced source build needs a compiler; a prebuild that does not load falls back to one', {
  timeout: 10 * 60 * 1000,
}, () => {
  const forced = spawnSync('npm', ['rebuild', 'rigwatch', '--build-from-source', '--foreground-scripts'], {
    cwd: project, encoding: 'utf8', env: npmEnvironment(noToolchain),
  });
  assert.notEqual(forced.status, 0);
  assert.match(`${forced.stdout}\n${forced.stderr}`,
    /^rigwatch: missing prerequisite: cmake; install it \(Debian\/Ubuntu: apt-get install cmake\)$/m);
  assert.ok(fs.existsSync(path.join(installed, 'prebuilds', 'linux-x64', 'addon.node')), 'the prebuild is kept');

  fs.writeFileSync(path.join(installed, 'prebuilds', 'linux-x64', 'addon.node'), 'not a shared library');
  const rebuilt = run('npm', ['rebuild', 'rigwatch', '--foreground-scripts'], { cwd: project });
  assert.match(rebuilt, /^rigwatch: the prebuilt binary for linux-x64 does not load here \(.*\); building from source$/m);
  assert.ok(fs.existsSync(path.join(installed, 'build', 'Release', 'addon.node')), 'the addon was built');
  assert.ok(!fs.existsSync(path.join(installed, 'prebuilds', 'linux-x64')), 'the prebuild that failed is gone');

  const command = path.join(project, 'node_modules', '.bin', 'rigwatch');
  const fromSource = run(command, ['--json'], { cwd: project, env: fixtureEnv });
  assert.match(fromSource, /^\{"BAT0":\{/);
});
