'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArguments, UsageError, kDefaultMode, kDefaultTimeoutSeconds } = require('../../lib-js/cli/arguments');
const { parseServeArguments } = require('../../lib-js/serve/arguments');
const {
  chooseLibraryDirectory,
  anchorProviderPaths,
  initFailureMessage,
} = require('../../lib-js/library_location');

const defaults = {
  help: false,
  version: false,
  watch: null,
  json: false,
  details: false,
  prom: false,
  promFile: null,
  include: [],
  exclude: [],
  timeout: kDefaultTimeoutSeconds,
  mode: kDefaultMode,
  libDir: null,
};

test('arguments the command understands', () => {
  const cases = [
    [[], {}],
    [['--help'], { help: true }],
    [['-h'], { help: true }],
    [['--version'], { version: true }],
    [['--json'], { json: true }],
    [['--details'], { details: true }],
    [['--watch'], { watch: 1 }],
    [['--watch', '2.5'], { watch: 2.5 }],
    [['--watch=0.2'], { watch: 0.2 }],
    [['--watch', '.5'], { watch: 0.5 }],
    // A following option is not taken as the interval.
    [['--watch', '--json'], { watch: 1, json: true }],
    [['--json', '--watch', '3'], { watch: 3, json: true }],
    [['--mode', '7'], { mode: 7 }],
    [['--mode=0x80040'], { mode: 0x80040 }],
    [['--mode', '0'], { mode: 0 }],
    [['--mode', '0xffffffff'], { mode: 0xffffffff }],
    [['--mode', '4294967295'], { mode: 4294967295 }],
    [['--lib-dir', 'vendor'], { libDir: 'vendor' }],
    [['--lib-dir=/opt/x'], { libDir: '/opt/x' }],
    [['--mode', '1', '--mode', '2'], { mode: 2 }],
    [['--prom'], { prom: true }],
    [['--prom-file', 'out/rigwatch.prom'], { promFile: 'out/rigwatch.prom' }],
    [['--watch', '5', '--prom-file=a.prom'], { watch: 5, promFile: 'a.prom' }],
    [['--timeout', '0.5'], { timeout: 0.5 }],
    [['--timeout=30', '--json'], { timeout: 30, json: true }],
    // Filters repeat, in order; the empty expression is one that finds everything.
    [['--include', '^nvme-', '--exclude=;Sensor [0-9]$', '--include', ''], { include: [/^nvme-/, /(?:)/], exclude: [/;Sensor [0-9]$/] }],
  ];
  for (const [argv, expected] of cases) {
    assert.deepEqual(parseArguments(argv), { ...defaults, ...expected }, argv.join(' '));
  }
});

test('bad arguments are usage errors that say what is wrong', () => {
  const cases = [
    [['--bogus'], /unknown option --bogus/],
    [['-x'], /unknown option -x/],
    [['extra'], /unexpected argument 'extra'/],
    [['--watch', 'soon'], /--watch: 'soon' is not a number/],
    [['--watch', '0'], /--watch: '0'/],
    [['--watch=-1'], /--watch: '-1'/],
    [['--watch', '1e3'], /--watch: '1e3'/],
    [['--watch', '86401'], /--watch: '86401'/],
    [['--mode'], /--mode needs a value/],
    [['--mode', '-1'], /--mode: '-1' is not an integer/],
    [['--mode', '4294967296'], /--mode: '4294967296'/],
    [['--mode', '1.5'], /--mode: '1.5'/],
    [['--mode', '0x'], /--mode: '0x'/],
    [['--lib-dir'], /--lib-dir needs a value/],
    [['--lib-dir='], /--lib-dir needs a directory/],
    [['--json=1'], /--json takes no value/],
    [['--json', '--details'], /--json and --details cannot be combined/],
    [['--details', '--watch'], /--details cannot be combined with --watch/],
    [['--prom', '--json'], /--json and --prom cannot be combined/],
    [['--prom-file', 'a', '--details'], /--details and --prom-file cannot be combined/],
    [['--prom', '--watch'], /--prom prints once; --prom-file PATH with --watch/],
    [['--prom-file'], /--prom-file needs a value/],
    [['--prom-file='], /--prom-file needs a file name/],
    [['--prom=1'], /--prom takes no value/],
    [['--timeout'], /--timeout needs a value/],
    [['--timeout', '0'], /--timeout: '0' is not a number of seconds/],
    [['--timeout', 'never'], /--timeout: 'never'/],
    [['--include'], /--include needs a value/],
    [['--include', 'ok', '--exclude', '^nvme-(;'], /^--exclude: '\^nvme-\(;' is not a regular expression: Unterminated group$/],
    [['--include=[a-'], /^--include: '\[a-' is not a regular expression: /],
  ];
  for (const [argv, message] of cases) {
    assert.throws(() => parseArguments(argv), (error) => error instanceof UsageError && message.test(error.message), argv.join(' '));
  }
});

test('arguments `rigwatch serve` understands, read by the same reader', () => {
  const serveDefaults = {
    help: false,
    listen: { host: '127.0.0.1', port: 9479 },
    intervalSeconds: 0,
    historySeconds: 600,
    timeout: 10,
    maxConnections: 512,
    allowedHosts: [],
    include: [],
    exclude: [],
    webConfig: null,
    mode: kDefaultMode,
    libDir: null,
  };
  const cases = [
    [[], {}],
    [['-h'], { help: true }],
    [['--listen', '0.0.0.0:9100'], { listen: { host: '0.0.0.0', port: 9100 } }],
    [['--listen=[::1]:0'], { listen: { host: '::1', port: 0 } }],
    [['--interval', '0'], {}],
    [['--interval=2.5', '--mode', '0x10', '--lib-dir', 'x'], { intervalSeconds: 2.5, mode: 16, libDir: 'x' }],
    [['--timeout', '0.5'], { timeout: 0.5 }],
    [['--history', '0'], { historySeconds: 0 }],
    [['--history=3600'], { historySeconds: 3600 }],
    [['--max-connections', '64'], { maxConnections: 64 }],
    [['--allowed-host', 'Rig.Example', '--allowed-host=[2001:DB8::1]', '--allowed-host', '192.0.2.7'],
      { allowedHosts: ['rig.example', '2001:db8::1', '192.0.2.7'] }],
    [['--exclude', 'a', '--exclude', 'b'], { exclude: [/a/, /b/] }],
    // Absolute before the command changes directory.
    [['--web-config', 'web.yml'], { webConfig: path.resolve('web.yml') }],
  ];
  for (const [argv, expected] of cases) {
    assert.deepEqual(parseServeArguments(argv), { ...serveDefaults, ...expected }, argv.join(' '));
  }
  for (const [argv, message] of [
    [['--interval', '86401'], /--interval: '86401' is not a number of seconds from 0 to 86400/],
    [['--timeout', '0'], /--timeout: '0' is not a number of seconds above 0/],
    ...['3601', '1.5', '-1', '', '1e3'].map((text) => [['--history', text], new RegExp(`^--history: '${text.replace('.', '\\.')}' is not a whole number of seconds from 0 to 3600$`)]),
    [['--max-connections', '0'], /--max-connections: '0' is not a whole number from 1/],
    [['--max-connections', '1.5'], /--max-connections: '1\.5'/],
    [['--allowed-host', 'rig.example:8080'], /--allowed-host: 'rig\.example:8080' is neither a host name nor an address \(give it without a port\)/],
    [['--allowed-host', ''], /--allowed-host: '' is neither/],
    [['--include', '*'], /--include: '\*' is not a regular expression: Nothing to repeat$/],
  ]) {
    assert.throws(() => parseServeArguments(argv), (error) => error instanceof UsageError && message.test(error.message), argv.join(' '));
  }
});

test('the library directory: option, then RIGWATCH_LIB_DIR, then the package', () => {
  const root = '/pkg';
  // Resolved as the system resolves paths (a drive letter on Windows).
  assert.deepEqual(chooseLibraryDirectory('vendor', { RIGWATCH_LIB_DIR: '/env' }, root, '/home/u'), {
    directory: path.resolve('/home/u/vendor'),
    source: 'option',
  });
  assert.deepEqual(chooseLibraryDirectory(null, { RIGWATCH_LIB_DIR: 'env' }, root, '/home/u'), {
    directory: path.resolve('/home/u/env'),
    source: 'environment',
  });
  assert.deepEqual(chooseLibraryDirectory(null, { RIGWATCH_LIB_DIR: '' }, root, '/home/u'), {
    directory: root,
    source: 'package',
  });
});

test('a package whose install placed no lib/Corvane64.dll runs from the prebuild that holds one', () => {
  const packageRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-package-'));
  try {
    const prebuild = path.join(packageRoot, 'prebuilds', 'linux-x64');
    const choose = () => chooseLibraryDirectory(null, {}, packageRoot, '/home/u', 'linux-x64');
    assert.deepEqual(choose(), { directory: packageRoot, source: 'package' }, 'neither: the package, whose advice says to build');
    fs.mkdirSync(path.join(prebuild, 'lib'), { recursive: true });
    fs.writeFileSync(path.join(prebuild, 'lib', 'Corvane64.dll'), '');
    assert.deepEqual(choose(), { directory: prebuild, source: 'prebuild' });
    fs.mkdirSync(path.join(packageRoot, 'lib'));
    fs.writeFileSync(path.join(packageRoot, 'lib', 'Corvane64.dll'), '');
    assert.deepEqual(choose(), { directory: packageRoot, source: 'package' }, 'what the install placed or built comes first');
  } finally {
    fs.rmSync(packageRoot, { recursive: true, force: true });
  }
});

test('relative provider paths are anchored in the caller directory, others left alone', () => {
  const anchored = anchorProviderPaths(
    {
      RIGWATCH_SYSFS_ROOT: 'fixtures/sys',
      RIGWATCH_PROCFS_ROOT: '/abs/proc',
      RIGWATCH_SCRIPTED_LOG: '',
      RIGWATCH_SENSORS_CONFIG: 'board.d:/etc/extra.conf::boards/one.conf',
      HOME: 'relative/but/not/ours',
    },
    '/home/u',
  );
  assert.deepEqual(anchored, {
    RIGWATCH_SYSFS_ROOT: path.resolve('/home/u/fixtures/sys'),
    RIGWATCH_SENSORS_CONFIG: [path.resolve('/home/u/board.d'), '/etc/extra.conf', '', path.resolve('/home/u/boards/one.conf')].join(':'),
  });
  assert.deepEqual(anchorProviderPaths({ RIGWATCH_SENSORS_CONFIG: 'none' }, '/home/u'), {}, 'none is a word, not a path');
});

test('the init failure message names the file, the directory and what to do', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-location-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join('lib', 'Corvane64.dll');
  const message = (source, platform) => initFailureMessage({ directory: dir, source, packageRoot: '/pkg', platform });
  const firstLine = (what) => `rigwatch: could not initialise the sensor library ${file} in ${dir}: ${what}\n`;
  const pointing = 'point --lib-dir DIR (or RIGWATCH_LIB_DIR) at a directory that holds lib/Corvane64.dll.';

  const missing = firstLine('there is no such file.');
  assert.equal(message('package', 'linux'), `${missing}Run "npm install" in /pkg to build it, or ${pointing}`);
  assert.equal(message('package', 'win32'), `${missing}Put the vendor's Corvane64.dll into ${path.join('/pkg', 'lib')}, or ${pointing}`);
  assert.equal(message('package', 'darwin'), `${missing}rigwatch builds its own sensor library on Linux only; ${pointing}`);
  assert.equal(message('option', 'linux'), `${missing}Put the library there, or ${pointing}`);

  fs.writeFileSync(path.join(dir, 'Corvane64.dll'), '');
  assert.equal(message('environment', 'linux'), `${missing}${dir} holds Corvane64.dll itself; give its parent directory instead.`);

  fs.mkdirSync(path.join(dir, 'lib'));
  fs.writeFileSync(path.join(dir, file), '');
  const present = firstLine('the file is there, but it did not load, lacks an entry point, or its initialise call failed.');
  assert.equal(
    message('package', 'linux'),
    `${present}Check that it is a sensor library built for this system ("npm install" in /pkg rebuilds ours) and that you may read it, or ${pointing}`,
  );
  assert.equal(message('option', 'win32'), `${present}Check that it is a sensor library built for this system and that you may read it, or ${pointing}`);
});
