'use strict';
// The package as npm ships it: packed, installed from the tarball into an
// empty project (which builds it there, with dependencies from the
// registry), then used through require, import, the declarations and the
// command. One install, since it compiles everything.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./helpers/child');

const fixture = path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop');

const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

// Under `npm test` the environment carries this package's npm context; the
// inner npm must find its own project, not ours. The installed package is
// the plain build of its own tree, also when the suite runs over another.
function npmEnvironment() {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (/^npm_(package_|lifecycle_|command$|config_local_prefix$|config_call$)/i.test(name)) delete env[name];
  }
  delete env.RIGWATCH_BUILD_DIR;
  return env;
}

function run(command, args, options) {
  const result = spawnSync(command, args, { encoding: 'utf8', env: npmEnvironment(), ...options });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

// Linux only, by test/js/platforms.js: the default library it runs is our
// Linux provider.
test('npm pack ships the sources, and the tarball installs, builds and works', {
  timeout: 15 * 60 * 1000,
}, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-package-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));

  const [packed] = JSON.parse(run(npm, ['pack', '--json', '--pack-destination', work], { cwd: root }));
  const shipped = packed.files.map((file) => file.path);
  for (const file of ['bin/rigwatch.js', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'CMakeLists.txt',
    'scripts/build.js', 'src/addon/module.cpp', 'providers/CMakeLists.txt', 'providers/scripted/CMakeLists.txt',
    'providers/linux/CMakeLists.txt', 'lib-js/cli/table.js', 'README.md']) {
    assert.ok(shipped.includes(file), `${file} is shipped`);
  }
  const unwanted = shipped.filter((file) => /^(build|lib|test|node_modules|\.ci)\//.test(file) || file.endsWith('.node'));
  assert.deepEqual(unwanted, []);

  const project = path.join(work, 'consumer');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true }));
  run(npm, ['install', '--no-audit', '--no-fund', path.join(work, packed.filename)], { cwd: project });

  const loaded = run(process.execPath, ['-e', `
    const required = require('rigwatch');
    import('rigwatch').then((imported) => {
      console.log(JSON.stringify({
        names: Object.keys(required),
        same: imported.rigwatch === required.rigwatch && imported.default === required,
        spec: new imported.rigwatch().spec(),
      }));
    });
  `], { cwd: project });
  assert.deepEqual(JSON.parse(loaded), { names: ['rigwatch'], same: true, spec: true });

  // The declarations, found through the installed package's exports.
  const typesDir = path.join(project, 'types');
  fs.mkdirSync(typesDir);
  for (const file of ['usage.ts', 'usage.mts', 'tsconfig.json']) {
    fs.copyFileSync(path.join(root, 'test', 'types', file), path.join(typesDir, file));
  }
  const tsc = path.join(path.dirname(require.resolve('typescript/package.json')), 'bin', 'tsc');
  run(process.execPath, [tsc, '-p', path.join(typesDir, 'tsconfig.json')], { cwd: project });

  // The newcomer's path: the README's first program and the command, from
  // the project, each with the Linux provider the install built, on a
  // fixture tree; the command gives what it gives in this tree.
  const env = {
    ...npmEnvironment(),
    RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'),
    RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc'),
  };
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const [, example] = readme.match(/## A first program\n\n```js\n([\s\S]*?)```/);
  fs.writeFileSync(path.join(project, 'show.mjs'), example);
  const shown = run(process.execPath, ['show.mjs'], { cwd: project, env });
  assert.match(shown, /^coretemp-isa-0000 \{\n {2}'Core 0': 52,/m);

  const command = path.join(project, 'node_modules', '.bin', 'rigwatch');
  const fromPackage = execFileSync(command, ['--json'], { cwd: project, env, encoding: 'utf8' });
  const inTree = execFileSync(process.execPath, [path.join(root, 'bin', 'rigwatch.js'), '--json'], { env, encoding: 'utf8' });
  assert.equal(fromPackage, inTree);
  assert.match(fromPackage, /^\{"BAT0":\{/);
});
