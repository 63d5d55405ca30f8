'use strict';
// What the JavaScript suite does on each platform: which test files it
// leaves out and why, what a single test may need that the platform cannot
// do, how a scenario's working directory gets its lib/Corvane64.dll, and the
// file name the build gives a shared-library target. npm test uses the entry of the platform it runs on; npm run
// test:windows uses the win32 entry, on node.exe under wine.
const fs = require('node:fs');
const path = require('node:path');

const testDir = __dirname;

// Every test file runs on every platform unless its entry skips it.
const linuxOnly = {
  'linux-provider.test.js': 'the Linux provider reads sysfs and procfs and is built on Linux only',
  'linux-provider-files.test.js': 'the Linux provider reads sysfs and procfs and is built on Linux only',
  'linux-nvidia.test.js': 'the Linux provider reads NVIDIA GPUs through NVML on Linux only',
  'linux-slow-file.test.js': 'the Linux provider reads sysfs and procfs and is built on Linux only',
  'linux-unanswered-files.test.js': 'the Linux provider reads sysfs and procfs and is built on Linux only',
  'linux-stalled-file.test.js': 'the Linux provider reads sysfs and procfs, here through a FUSE mount, and is built on Linux only',
  'linux-sensors-oracle.test.js': "Debian's sensors, in a Linux mount namespace, against the Linux provider, which is built on Linux only",
  'cli_linux.test.js': 'the command over the Linux provider, which is built on Linux only',
  'dashboard_nvidia.test.js': "Debian's chromium against rigwatch serve over the Linux provider's NVIDIA GPUs, which are read on Linux only",
  'dashboard_browser.test.js': "Debian's chromium against rigwatch serve over the Linux provider, which is built on Linux only",
  'dashboard_layout.test.js': "Debian's chromium against rigwatch serve over the Linux provider, which is built on Linux only",
  'faulted_sensor.test.js': "every view, Debian's chromium among them, over the Linux provider, which is built on Linux only",
  'package.test.js': 'the installed package runs its own Linux provider, which is built on Linux only',
  'cli_terminal.test.js': 'the terminal view runs on a tmux pseudo-terminal and its command is found through /proc',
  'serve_linux.test.js': 'the exporter over the Linux provider, which is built on Linux only',
  'filters_linux.test.js': 'the sensor filters over the Linux provider, which is built on Linux only',
  'monitoring_prometheus.test.js': "Debian's prometheus scraping the exporter over the Linux provider, which is built on Linux only",
  'golden_exposition.test.js': 'the exporter over the Linux provider, which is built on Linux only',
  'doc_blocks.test.js': "the docs' blocks, on a machine the Linux provider reads, with bash, openssl, htpasswd and Debian's prometheus",
  'serve_named_paths.test.js': 'FIFOs, sockets and devices as the exporter\'s files, and the exporter over the Linux provider, which is built on Linux only',
};

// Exporter tests that need Debian's prometheus package, or signals Windows cannot deliver.
const exporterNeeds = {
  'serve_exposition.test.js': "promtool, from Debian's prometheus package",
  'monitoring_rules.test.js': "promtool, from Debian's prometheus package",
  'serve_web_config.test.js': "openssl, which makes its certificates, and Debian's prometheus",
  'serve_hostile_clients.test.js': "openssl, which makes its certificates, and Debian's prometheus",
  'serve_command.test.js': 'SIGINT and SIGTERM sent to the server, which Windows cannot deliver to a handler',
};

const noThreadCpuTime = "a thread's own CPU time is read from /proc/thread-self, which Linux alone has";

// What the suite cannot do when its node runs under qemu-user, as npm run
// test:platforms runs it for arm64 (RIGWATCH_TEST_EMULATED).
const emulatedCannot = {
  threadCpuTime: "a thread's CPU time under qemu-user counts the translation of its code, many times the work itself",
};

const platforms = {
  linux: {
    skip: {},
    cannot: {},
    placeLibrary: 'symlink',
    sharedLibrary: (target) => `lib${target}.so`,
  },
  darwin: {
    skip: linuxOnly,
    cannot: { threadCpuTime: noThreadCpuTime },
    placeLibrary: 'symlink',
    sharedLibrary: (target) => `lib${target}.dylib`,
  },
  win32: {
    skip: {
      ...linuxOnly,
      'bench-smoke.test.js': 'the benchmarks need Google Benchmark, which Debian has for Linux only, not for mingw-w64',
      ...exporterNeeds,
    },
    cannot: {
      interruptChild: "child.kill('SIGINT') ends a process on Windows at once, so no SIGINT handler runs",
      threadCpuTime: noThreadCpuTime,
      unixFiles: 'FIFOs, sockets on a path, device nodes, /dev/full and symbolic links made without a privilege are Unix files',
      makeCertificates: 'openssl, which makes the test certificates, is not on the machine the Windows run uses',
    },
    // Symbolic links need a privilege on Windows, and under wine
    // fs.symlinkSync reports success without making one; the file is copied.
    placeLibrary: 'copy',
    sharedLibrary: (target) => `${target}.dll`,
  },
};

function platform(name = process.platform) {
  const entry = platforms[name];
  if (!entry) throw new Error(`rigwatch tests: no entry for platform ${name} in test/js/platforms.js`);
  return entry;
}

// The test files that run on the platform, as paths relative to the
// repository root, in name order.
function testFiles(name = process.platform) {
  const { skip } = platform(name);
  return fs
    .readdirSync(testDir)
    .filter((file) => file.endsWith('.test.js') && !Object.hasOwn(skip, file))
    .sort()
    .map((file) => path.join('test', 'js', file));
}

// For a test's skip option: false when the platform can do what the test
// needs, otherwise the reason it cannot.
function cannot(capability, name = process.platform) {
  if (name === process.platform && process.env.RIGWATCH_TEST_EMULATED && emulatedCannot[capability]) {
    return emulatedCannot[capability];
  }
  return platform(name).cannot[capability] || false;
}

// The files of the suite that the platform leaves out, with the reason.
function skippedFiles(name = process.platform) {
  const { skip } = platform(name);
  return Object.entries(skip).filter(([file]) => fs.existsSync(path.join(testDir, file)));
}

module.exports = { platform, testFiles, skippedFiles, cannot };
