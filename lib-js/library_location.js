'use strict';
// Where the command runs the addon from. The addon loads its sensor library
// by a path relative to the working directory, so choosing the library means
// choosing the directory to change into.
const fs = require('node:fs');
const path = require('node:path');

const kLibraryPath = path.join('lib', 'Corvane64.dll');

// Variables our providers read as paths when they initialise; they would
// resolve against the directory the command changes into.
const kProviderPathVariables = [
  'RIGWATCH_SYSFS_ROOT',
  'RIGWATCH_PROCFS_ROOT',
  'RIGWATCH_SENSORS_CONFIG',
  'RIGWATCH_SCRIPTED_SCENARIO',
  'RIGWATCH_SCRIPTED_LOG',
];
// A value of these that is a word, not a path.
const kNoSensorsConfig = 'none';
// RIGWATCH_SENSORS_CONFIG may list several paths, parted as in PATH
// (kSensorsConfigSeparator in providers/linux/sensors_config_files.h).
const kSensorsConfigSeparator = ':';
// The Linux provider refuses to initialise when one of these names no folder.
const kRootVariables = ['RIGWATCH_SYSFS_ROOT', 'RIGWATCH_PROCFS_ROOT'];

/**
 * The package's own lib/Corvane64.dll is the one its install placed or
 * built. An install whose scripts did not run (npm --ignore-scripts, a
 * project that has not approved them) placed none; the prebuild folder of
 * this platform holds the same provider under lib/, and serves instead.
 * @returns {{directory: string, source: 'option'|'environment'|'package'|'prebuild'}}
 */
function chooseLibraryDirectory(libDirOption, env, packageRoot, cwd, target = `${process.platform}-${process.arch}`) {
  if (libDirOption) return { directory: path.resolve(cwd, libDirOption), source: 'option' };
  if (env.RIGWATCH_LIB_DIR) return { directory: path.resolve(cwd, env.RIGWATCH_LIB_DIR), source: 'environment' };
  const prebuild = path.join(packageRoot, 'prebuilds', target);
  if (!fs.existsSync(path.join(packageRoot, kLibraryPath)) && fs.existsSync(path.join(prebuild, kLibraryPath))) {
    return { directory: prebuild, source: 'prebuild' };
  }
  return { directory: packageRoot, source: 'package' };
}

// Returns the variables to change so that relative provider paths keep
// meaning what they meant in the caller's directory.
function anchorProviderPaths(env, cwd) {
  const anchored = {};
  const anchor = (value) => (value && !path.isAbsolute(value) ? path.resolve(cwd, value) : value);
  for (const name of kProviderPathVariables) {
    const value = env[name];
    if (!value || (name === 'RIGWATCH_SENSORS_CONFIG' && value === kNoSensorsConfig)) continue;
    const resolved = name === 'RIGWATCH_SENSORS_CONFIG'
      ? value.split(kSensorsConfigSeparator).map(anchor).join(kSensorsConfigSeparator)
      : anchor(value);
    if (resolved !== value) anchored[name] = resolved;
  }
  return anchored;
}

function howToPoint() {
  return 'point --lib-dir DIR (or RIGWATCH_LIB_DIR) at a directory that holds lib/Corvane64.dll';
}

function missingAdvice(directory, source, packageRoot, platform) {
  if (fs.existsSync(path.join(directory, 'Corvane64.dll'))) {
    return `${directory} holds Corvane64.dll itself; give its parent directory instead.`;
  }
  if (source !== 'package') return `Put the library there, or ${howToPoint()}.`;
  if (platform === 'linux') return `Run "npm install" in ${packageRoot} to build it, or ${howToPoint()}.`;
  if (platform === 'win32') {
    return `Put the vendor's Corvane64.dll into ${path.join(packageRoot, 'lib')}, or ${howToPoint()}.`;
  }
  return `rigwatch builds its own sensor library on Linux only; ${howToPoint()}.`;
}

function presentAdvice(source, packageRoot, platform) {
  const ours = source === 'package' && platform === 'linux' ? ` ("npm install" in ${packageRoot} rebuilds ours)` : '';
  return `Check that it is a sensor library built for this system${ours} and that you may read it, or ${howToPoint()}.`;
}

// Why the Linux provider refused to initialise, when it was a root variable
// naming no folder; null otherwise.
function missingRoot(env) {
  for (const name of kRootVariables) {
    const value = env[name];
    if (value && !fs.statSync(value, { throwIfNoEntry: false })?.isDirectory()) {
      return `${name} names ${value}, which is not a folder`;
    }
  }
  return null;
}

/**
 * The message for init() resolving false: which file, from which directory,
 * what is wrong with it as far as can be seen, and what to do.
 */
function initFailureMessage({ directory, source, packageRoot, platform = process.platform, env = process.env }) {
  const root = platform === 'linux' ? missingRoot(env) : null;
  if (root) return `rigwatch: could not initialise the sensor library: ${root}. Point it at a folder, or unset it to read the machine's own.`;
  const file = path.join(directory, kLibraryPath);
  const exists = fs.existsSync(file);
  const what = exists
    ? 'the file is there, but it did not load, lacks an entry point, or its initialise call failed.'
    : 'there is no such file.';
  const advice = exists
    ? presentAdvice(source, packageRoot, platform)
    : missingAdvice(directory, source, packageRoot, platform);
  return `rigwatch: could not initialise the sensor library ${kLibraryPath} in ${directory}: ${what}\n${advice}`;
}

module.exports = { chooseLibraryDirectory, anchorProviderPaths, initFailureMessage, kLibraryPath };
