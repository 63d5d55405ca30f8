'use strict';
// The linux-arm64 prebuild as a user on an arm64 machine gets it: the
// official arm64 node, run under qemu-user, installs the tarball with no
// compiler on the PATH and takes the prebuild; the command and a user's
// short program then read the fixture tree as the x64 build does.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runtime } = require('./runtimes');
const { emulatedNode } = require('./emulated_node');
const {
  fixtureEnv, run, toolchainFreePath, packedTarball, installPackage, writeApiScripts, inTree, assertApiOutput,
} = require('./package_install');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-arm64-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

test('on arm64 the package installs its prebuild without a compiler; the command and the API script read the fixture', {
  timeout: 10 * 60 * 1000,
}, () => {
  emulatedNode(runtime('node-20-arm64'), path.join(work, 'tools'));
  const tools = toolchainFreePath(work);
  assert.equal(run('node', ['-p', 'process.arch'], { env: { PATH: tools } }).trim(), 'arm64');

  const { output, project } = installPackage(packedTarball(work), work, tools);
  assert.match(output, /^rigwatch: installed the prebuilt binaries for linux-arm64$/m);
  assert.ok(!fs.existsSync(path.join(project, 'node_modules', 'rigwatch', 'build')), 'nothing was built');

  const env = { PATH: tools, ...fixtureEnv };
  assert.equal(run('npx', ['rigwatch', '--json'], { cwd: project, env }), inTree(['--json']));
  for (const script of writeApiScripts(project)) {
    assertApiOutput(run('node', [script], { cwd: project, env, timeout: 2 * 60 * 1000 }), `arm64 ${script}`);
  }
});
