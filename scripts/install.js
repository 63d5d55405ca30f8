'use strict';
// npm install: the prebuilt binaries for this platform when they load here,
// else a build from source (scripts/build.js), which needs a compiler.
//
// The prebuild is checked in a child process (scripts/prebuild-check.js), so
// a binary that does not load on this system (another libc, an older glibc)
// or even crashes cannot end the install. On Linux the prebuilt provider is
// then copied to lib/Corvane64.dll, the library the addon's init loads.
//
// A source build is made when
//   - npm install --build-from-source (npm_config_build_from_source) or
//     RIGWATCH_BUILD_FROM_SOURCE=1 asks for one,
//   - this is a git checkout of rigwatch, whose tests must run the code as
//     it stands, not binaries from an earlier npm pack,
//   - there is no prebuild for this platform and architecture, or it does
//     not load.
// After a source build the prebuild for this platform is removed, since the
// addon's loader tries prebuilds/ first and the build just made must be the
// one that loads.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const target = `${process.platform}-${process.arch}`;
const prebuild = path.join(root, 'prebuilds', target);
const kCheckTimeoutMs = 60 * 1000;

function say(line) {
  console.log(`rigwatch: ${line}`);
}

function sourceBuildAsked(env) {
  const npmFlag = env.npm_config_build_from_source;
  return npmFlag === 'true' || npmFlag === 'rigwatch' || ['1', 'true'].includes(env.RIGWATCH_BUILD_FROM_SOURCE);
}

// Why the prebuild cannot be used here, or null when it loads.
function prebuildFailure() {
  if (!fs.existsSync(path.join(prebuild, 'addon.node'))) return `there is no prebuilt binary for ${target}`;
  const check = spawnSync(process.execPath, [path.join(__dirname, 'prebuild-check.js'), prebuild], {
    encoding: 'utf8',
    timeout: kCheckTimeoutMs,
  });
  if (check.status === 0) return null;
  const why = check.error
    ? check.error.message
    : check.stderr.trim().split('\n').pop() || `the check ended with ${check.signal || `status ${check.status}`}`;
  return `the prebuilt binary for ${target} does not load here (${why})`;
}

function installPrebuild() {
  const provider = path.join(prebuild, 'lib', 'Corvane64.dll');
  if (fs.existsSync(provider)) {
    fs.mkdirSync(path.join(root, 'lib'), { recursive: true });
    fs.copyFileSync(provider, path.join(root, 'lib', 'Corvane64.dll'));
  }
  say(`installed the prebuilt binaries for ${target}`);
}

function buildFromSource() {
  const build = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { cwd: root, stdio: 'inherit' });
  if (build.status !== 0) process.exit(build.status ?? 1);
  fs.rmSync(prebuild, { recursive: true, force: true });
}

if (sourceBuildAsked(process.env)) {
  say('building from source, as asked');
  buildFromSource();
} else if (fs.existsSync(path.join(root, '.git'))) {
  buildFromSource();
} else {
  const failure = prebuildFailure();
  if (failure) {
    say(`${failure}; building from source`);
    buildFromSource();
  } else {
    installPrebuild();
  }
}
