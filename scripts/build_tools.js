'use strict';
// The npm packages a source build needs: cmake-js, which drives CMake, and
// the Node-API headers the addon compiles against. They are devDependencies,
// so a checkout has them and an install from the registry, which takes a
// prebuild where one fits, does not bring them along; a source build of an
// installed package fetches them, at the versions package.json names, into
// a folder of its own (.build-tools/), the first time it needs them.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const kBuildTools = ['cmake-js', 'node-addon-api', 'node-api-headers'];

const resolvesFrom = (folder) => kBuildTools.every((name) => {
  try {
    require.resolve(`${name}/package.json`, { paths: [folder] });
    return true;
  } catch {
    return false;
  }
});

/**
 * @param {string} root the package's folder
 * @returns {string} the folder to resolve the build tools from: root itself
 *   where they are installed, else .build-tools/ under it, filled first
 * @throws {Error} naming what to install when npm cannot fetch them
 */
function buildToolsFolder(root) {
  if (resolvesFrom(root)) return root;
  const folder = path.join(root, '.build-tools');
  if (resolvesFrom(folder)) return folder;
  const { devDependencies } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const wanted = kBuildTools.map((name) => `${name}@${devDependencies[name]}`);
  console.log(`rigwatch: fetching what a source build needs: ${wanted.join(', ')}`);
  fs.mkdirSync(folder, { recursive: true });
  const fetched = spawnSync('npm', ['install', '--no-save', '--no-package-lock', '--no-audit', '--no-fund',
    '--ignore-scripts', '--prefix', folder, ...wanted], { stdio: 'inherit', shell: process.platform === 'win32' });
  if (fetched.status !== 0 || !resolvesFrom(folder)) {
    throw new Error(`rigwatch: missing prerequisite: ${wanted.join(' ')}; npm could not fetch them` +
      ` (install them beside rigwatch with: npm install --no-save ${wanted.join(' ')})`);
  }
  return folder;
}

module.exports = { buildToolsFolder };
