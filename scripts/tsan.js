'use strict';
// npm run test:tsan: the C++ suite built with ThreadSanitizer in build-tsan/,
// through ctest. node is not instrumented, so the JavaScript suite stays out;
// the threads that matter (the providers' entry points called from several
// threads while others initialise and shut down) are in the C++ tests.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = 'build-tsan';
// cmake-js sets CMAKE_CXX_FLAGS itself; the flags of its Release build are
// left to us.
const flags = '-fsanitize=thread -g -O1 -fno-omit-frame-pointer -DNDEBUG';

function run(command, args, env = {}) {
  return spawnSync(command, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } }).status === 0;
}

const built = run(process.execPath, [
  path.join(__dirname, 'build.js'),
  `--out=${buildDir}`,
  '--CDRIGWATCH_BUILD_TESTS=ON',
  '--CDRIGWATCH_TSAN=ON',
  `--CDCMAKE_CXX_FLAGS_RELEASE=${flags}`,
  `--CDCMAKE_C_FLAGS_RELEASE=${flags}`,
  '--CDCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread',
  '--CDCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread',
]);
if (!built) process.exit(1);

// A report ends the test that made it, with a failing status.
const passed = run('ctest', ['--test-dir', buildDir, '--output-on-failure', '--no-tests=error', '-j2'], {
  TSAN_OPTIONS: ['halt_on_error=1', 'second_deadlock_stack=1', 'allocator_may_return_null=1', process.env.TSAN_OPTIONS].filter(Boolean).join(':'),
});
process.exit(passed ? 0 : 1);
