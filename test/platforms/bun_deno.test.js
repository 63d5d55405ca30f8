'use strict';
// The package under the other runtimes that load Node-API addons, Bun and
// Deno: installed from the tarball by npm (its install script takes the
// linux-x64 prebuild), then a user's short program, CommonJS and ESM, and
// the rigwatch command, each to exit 0 with the fixture's readings. A fault
// at exit (the runtime tearing the addon down) shows as a status other
// than 0.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runtime, runtimes } = require('./runtimes');
const {
  fixtureEnv, run, toolchainFreePath, packedTarball, installPackage, writeApiScripts, inTree, assertApiOutput,
} = require('./package_install');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-bun-deno-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));
const { output, project } = installPackage(packedTarball(work), work, toolchainFreePath(work, process.execPath));
assert.match(output, /^rigwatch: installed the prebuilt binaries for linux-x64$/m);
const scripts = writeApiScripts(project);
const command = path.join('node_modules', '.bin', 'rigwatch');

// How each runtime runs a file; Deno is given every permission, as a user
// running a sensor tool would.
const runtimeArgs = {
  bun: (file, args) => [file, ...args],
  deno: (file, args) => ['run', '--allow-all', file, ...args],
};

for (const name of Object.keys(runtimeArgs)) {
  test(`${name} ${runtimes[name].version}: the API script (CommonJS, ESM) and the command read the fixture and exit 0`, {
    timeout: 5 * 60 * 1000,
  }, () => {
    const binary = runtime(name);
    const options = { cwd: project, env: fixtureEnv, timeout: 60 * 1000 };
    for (const script of scripts) {
      assertApiOutput(run(binary, runtimeArgs[name](script, []), options), `${name} ${script}`);
    }
    assert.equal(run(binary, runtimeArgs[name](command, ['--json']), options), inTree(['--json']));
    assert.equal(run(binary, runtimeArgs[name](command, ['--details']), options), inTree(['--details']));
  });
}
