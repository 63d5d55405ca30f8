'use strict';
// Which addon file the package loads: this platform's prebuild, else the
// source build, or only the build RIGWATCH_BUILD_DIR names; and what the
// error says when nothing loads. Each load runs in a child process: Windows
// keeps a loaded addon's file from being deleted until its process ends.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runInChild, addonPath } = require('./helpers/child');

const children = require.resolve('./children/addon_loader');

const prebuildDir = path.join('prebuilds', `${process.platform}-${process.arch}`);
const buildDir = path.join('build', 'Release');

// A package root holding, per folder, the real addon or a file that is no
// shared library.
function packageRoot(t, layout) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-loader-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [folder, content] of Object.entries(layout)) {
    fs.mkdirSync(path.join(dir, folder), { recursive: true });
    const file = path.join(dir, folder, 'addon.node');
    if (content === 'addon') fs.copyFileSync(addonPath, file);
    else fs.writeFileSync(file, content);
  }
  return dir;
}

// What loadAddon(dir, env) gives in a fresh process: the file it loaded,
// or the message of its error.
async function load(dir, env = {}) {
  const { lines, stderr } = await runInChild(children, 'load', { args: { dir, env } });
  assert.equal(lines.length, 1, stderr);
  return lines[0];
}

test('the prebuild loads first, and the source build when the prebuild does not load', async (t) => {
  const both = packageRoot(t, { [prebuildDir]: 'addon', [buildDir]: 'addon' });
  assert.deepEqual(await load(both), { file: path.join(both, prebuildDir, 'addon.node'), rigwatch: 'function' });

  const broken = packageRoot(t, { [prebuildDir]: 'not a shared library', [buildDir]: 'addon' });
  assert.deepEqual(await load(broken), { file: path.join(broken, buildDir, 'addon.node'), rigwatch: 'function' });
});

test('RIGWATCH_BUILD_DIR loads that build and nothing else', async (t) => {
  const dir = packageRoot(t, { [prebuildDir]: 'addon', [path.join('other', 'Release')]: 'addon' });
  assert.deepEqual(await load(dir, { RIGWATCH_BUILD_DIR: 'other' }),
    { file: path.join(dir, 'other', 'Release', 'addon.node'), rigwatch: 'function' });

  const { message } = await load(dir, { RIGWATCH_BUILD_DIR: 'missing' });
  assert.equal(message.split('\n')[1], `  ${path.join(dir, 'missing', 'Release', 'addon.node')}: no such file`);
  assert.doesNotMatch(message, /prebuilds/);
});

test('when nothing loads, the error names both files and why each failed', async (t) => {
  const dir = packageRoot(t, { [prebuildDir]: 'not a shared library' });
  const { message, code } = await load(dir);
  const lines = message.split('\n');
  assert.equal(code, 'RIGWATCH_ADDON_NOT_LOADED');
  assert.equal(lines.length, 4, message);
  assert.ok(lines[1].startsWith(`  ${path.join(dir, prebuildDir, 'addon.node')}: `), lines[1]);
  assert.doesNotMatch(lines[1], /no such file/);
  assert.equal(lines[2], `  ${path.join(dir, buildDir, 'addon.node')}: no such file`);
  assert.match(lines[3], /npm rebuild rigwatch/);
});
