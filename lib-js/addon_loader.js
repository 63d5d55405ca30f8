'use strict';
// Finds and loads the compiled addon: the prebuilt binary the package ships
// for this platform and architecture, else the one `npm install` built from
// source. RIGWATCH_BUILD_DIR (relative to the package) names one build to
// load and nothing else, such as the sanitizer build the tests run against.
const fs = require('node:fs');
const path = require('node:path');

/** The addon files to try, in order. */
function addonCandidates(packageRoot, env = process.env) {
  if (env.RIGWATCH_BUILD_DIR) return [path.join(packageRoot, env.RIGWATCH_BUILD_DIR, 'Release', 'addon.node')];
  return [
    path.join(packageRoot, 'prebuilds', `${process.platform}-${process.arch}`, 'addon.node'),
    path.join(packageRoot, 'build', 'Release', 'addon.node'),
  ];
}

function reason(file, error) {
  if (error && error.code === 'MODULE_NOT_FOUND' && !fs.existsSync(file)) return 'no such file';
  return String(error && error.message).split('\n')[0];
}

/**
 * Loads the first candidate that loads. When none does, the error's message
 * names every file tried and why it failed.
 */
function loadAddon(packageRoot, env = process.env) {
  const attempts = [];
  for (const file of addonCandidates(packageRoot, env)) {
    try {
      return require(file);
    } catch (error) {
      attempts.push({ file, error });
    }
  }
  const tried = attempts.map(({ file, error }) => `\n  ${file}: ${reason(file, error)}`).join('');
  const error = new Error(
    `rigwatch: the addon could not be loaded from any of:${tried}\n` +
      'Run "npm rebuild rigwatch" in the project that uses it (in a checkout of rigwatch: "npm install").',
  );
  error.code = 'RIGWATCH_ADDON_NOT_LOADED';
  throw error;
}

module.exports = { loadAddon };
