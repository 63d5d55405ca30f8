'use strict';
// Everything `npm test` runs: build with the C++ tests and the benchmarks
// (whose smoke run is one of the JavaScript tests), then the C++ suite
// through ctest, then the JavaScript suite, then the type test of the
// declarations and eslint. Each step runs even if an earlier one failed, and the exit
// code says whether all passed.
//
//   --sanitize  the C++ and JavaScript suites over the AddressSanitizer and
//               UndefinedBehaviorSanitizer build in build-sanitize/
//               (npm run test:sanitize)
//   --stress    only the stress test, with its long round count (npm run test:stress;
//               npm run test:stress -- --sanitize runs it over the sanitizer build)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { testFiles } = require('../test/js/platforms');
const { sanitizerEnv, sanitizerRuntime } = require('./sanitizers');

const root = path.resolve(__dirname, '..');
const flags = new Set(process.argv.slice(2));
const sanitize = flags.has('--sanitize');
const stress = flags.has('--stress');
const buildDir = sanitize ? 'build-sanitize' : 'build';

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  return result.status === 0;
}

const build = path.join(__dirname, 'build.js');
// The command's default library is the package's lib/Corvane64.dll, which
// only the plain build writes (a sanitized one loads nowhere but here), and
// the command's tests and the package test run it.
if (sanitize && !run(process.execPath, [build])) process.exit(1);
const buildOptions = ['--CDRIGWATCH_BUILD_TESTS=ON', '--CDRIGWATCH_BUILD_BENCH=ON'];
if (sanitize) buildOptions.push(`--out=${buildDir}`, '--CDRIGWATCH_SANITIZE=ON');
if (!run(process.execPath, [build, ...buildOptions])) process.exit(1);

let passed = true;
if (!stress) {
  passed = run('ctest', ['--test-dir', buildDir, '--output-on-failure', '--no-tests=error', '-j4'],
    sanitize ? sanitizerEnv(true, []) : {});
}

// The fixture machines are read without this machine's lm-sensors
// configuration; the tests that want one name it.
const jsEnv = { RIGWATCH_BUILD_DIR: buildDir, RIGWATCH_SENSORS_CONFIG: 'none' };
let reportDir = null;
if (sanitize) {
  // Tests run most scenarios in child processes and not every one looks at
  // the child's status, so address and leak reports also go to a file, and
  // any file fails the run. (The undefined-behaviour runtime ignores
  // log_path beside the address runtime; test/js/helpers/child.js looks for
  // its reports in each child's stderr.)
  reportDir = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-sanitizer-'));
  Object.assign(jsEnv, sanitizerEnv(false, [`log_path=${path.join(reportDir, 'report')}`]), {
    LD_PRELOAD: [...sanitizerRuntime(path.join(root, buildDir)), process.env.LD_PRELOAD].filter(Boolean).join(':'),
  });
}

if (stress) jsEnv.RIGWATCH_STRESS_ROUNDS = process.env.RIGWATCH_STRESS_ROUNDS || '2000';
const jsTests = stress ? [path.join('test', 'js', 'stress.test.js')] : testFiles();
passed = run(process.execPath, ['--test', ...jsTests], jsEnv) && passed;

if (reportDir) {
  const reports = fs.readdirSync(reportDir);
  for (const name of reports) {
    console.error(`sanitizer report ${name}:`);
    console.error(fs.readFileSync(path.join(reportDir, name), 'utf8'));
  }
  fs.rmSync(reportDir, { recursive: true, force: true });
  if (reports.length) passed = false;
}

// The declarations and the JavaScript's lint hold no native code: checked
// once, by the plain run.
if (!sanitize && !stress) {
  const tsc = path.join(path.dirname(require.resolve('typescript/package.json')), 'bin', 'tsc');
  passed = run(process.execPath, [tsc, '-p', path.join('test', 'types', 'tsconfig.json')]) && passed;
  const eslint = path.join(path.dirname(require.resolve('eslint/package.json')), 'bin', 'eslint.js');
  passed = run(process.execPath, [eslint, '.']) && passed;
}
process.exit(passed ? 0 : 1);
