'use strict';
// --prom and --prom-file: the exporter's exposition from the command, once
// on stdout or into a file that is replaced whole, every interval with
// --watch, and marked failed while the library does not answer. Only a
// regular file (or one a symbolic link leads to) or a free name is replaced.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { runCommand } = require('./helpers/command');
const { commandScenarioOptions, entriesOf } = require('./helpers/scripted');
const { cannot } = require('./platforms');

const details = {
  provider: { name: 'rigwatch-scripted', version: '0.1.0' },
  hardware: [{ name: 'Board', model: 'Test board', sensors: [{ label: 'T', key: 'T', category: 2, unit: '°C' }, { label: 'Fan', key: 'Fan', category: 3, unit: 'RPM' }] }],
};
const board = {
  name: 'Board',
  readings: [
    { category: 2, sensor: 0, value: 40.5, unit: '°C', label: 'T' },
    { category: 3, sensor: 1, value: 1200, unit: 'RPM', label: 'Fan' },
  ],
};

function scripted(scenario = {}) {
  return commandScenarioOptions(
    { hardware: [board], details: JSON.stringify(details), logOmit: ['getReading'], ...scenario }, ['out.prom']);
}

// The one line that differs between two expositions of the same readings.
const withoutDuration = (text) => text.replace(/^rigwatch_scrape_duration_seconds .*$/m, 'rigwatch_scrape_duration_seconds D');

function temporaryDirectory(t) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-prom-'));
  t.after(() => fs.rmSync(directory, { recursive: true, force: true }));
  return directory;
}

test('--prom prints the exposition once; --prom-file writes the same, relative to where the command started', async () => {
  const printed = await runCommand(['--prom', '--lib-dir', 'libdir'], scripted());
  assert.equal(printed.code, 0, printed.stderr);
  assert.equal(printed.stderr, '');
  assert.match(printed.stdout, /^rigwatch_scrape_success 1$/m);
  assert.match(printed.stdout, /^rigwatch_sensor_celsius\{hardware="Board",sensor="T"\} 40\.5$/m);
  assert.match(printed.stdout, /^rigwatch_sensor_rpm\{hardware="Board",sensor="Fan"\} 1200$/m);
  assert.match(printed.stdout, /^rigwatch_hardware_info\{hardware="Board",model="Test board",/m);
  assert.equal(entriesOf(printed).at(-1), 'shutdown');

  const written = await runCommand(['--prom-file', 'out.prom', '--lib-dir', 'libdir'], scripted());
  assert.equal(written.code, 0, written.stderr);
  assert.equal(written.stdout, '');
  assert.equal(withoutDuration(written.files['out.prom']), withoutDuration(printed.stdout));
});

test('a --prom-file that cannot be written: exit 1 saying why, no temporary file', async (t) => {
  const directory = temporaryDirectory(t);
  const target = path.join(directory, 'missing', 'out.prom');
  const output = await runCommand(['--prom-file', target, '--lib-dir', 'libdir'], scripted());
  assert.equal(output.code, 1);
  assert.equal(output.stderr, `rigwatch: cannot write ${target}: ENOENT: no such file or directory\n`);
  assert.deepEqual(fs.readdirSync(directory), []);
});

// What lies at each name of the directory, to tell a name that was replaced
// (another inode) or a file left behind.
function entries(directory) {
  return Object.fromEntries(fs.readdirSync(directory).sort().map((name) => {
    const file = path.join(directory, name);
    const stats = fs.lstatSync(file);
    const { ino, mode, rdev } = stats;
    return [name, { ino, mode, rdev, link: stats.isSymbolicLink() ? fs.readlinkSync(file) : null }];
  }));
}

// A character device to point at that nothing can replace: as root one of
// our own in the test's directory (the null device's numbers, so that
// nothing reads or writes hardware should it be opened); otherwise
// /dev/null, whose directory a user cannot write.
function characterDevice(directory) {
  if (process.getuid() === 0) {
    const node = path.join(directory, 'null');
    execFileSync('mknod', ['-m', '666', node, 'c', '1', '3']);
    return node;
  }
  assert.throws(() => fs.accessSync('/dev', fs.constants.W_OK));
  return '/dev/null';
}

async function listeningSocket(t, file) {
  const server = net.createServer();
  await new Promise((resolve, reject) => server.once('error', reject).listen(file, resolve));
  t.after(() => server.close());
}

test('a --prom-file that is no regular file nor a free name is refused with exit 1 before the library is touched, left as it was', { skip: cannot('unixFiles') }, async (t) => {
  const directory = temporaryDirectory(t);
  const at = (name) => path.join(directory, name);
  fs.mkdirSync(at('directory.prom'));
  fs.writeFileSync(at('directory.prom/keep'), 'kept');
  execFileSync('mkfifo', [at('fifo.prom')]);
  await listeningSocket(t, at('socket.prom'));
  const device = characterDevice(directory);
  fs.symlinkSync('fifo.prom', at('to-fifo.prom'));
  fs.symlinkSync(device, at('to-device.prom'));
  fs.symlinkSync('nowhere.prom', at('to-nothing.prom'));
  const cases = [
    ['directory.prom', 'it is a directory, not a regular file'],
    ['fifo.prom', 'it is a FIFO, not a regular file'],
    ['socket.prom', 'it is a socket, not a regular file'],
    [device, 'it is a character device, not a regular file'],
    ['to-fifo.prom', 'it is a symbolic link to fifo.prom, a FIFO, not a regular file'],
    ['to-device.prom', `it is a symbolic link to ${device}, a character device, not a regular file`],
    ['to-nothing.prom', 'it is a symbolic link to nowhere.prom, which does not exist'],
  ];
  const before = entries(directory);
  for (const watch of [[], ['--watch', '0.05']]) {
    for (const [name, reason] of cases) {
      const target = path.resolve(directory, name);
      const output = await runCommand([...watch, '--prom-file', target, '--lib-dir', 'libdir'], scripted());
      assert.equal(output.stderr, `rigwatch: cannot write ${target}: ${reason}\n`, [...watch, name].join(' '));
      assert.equal(output.code, 1);
      assert.equal(output.files['calls.log'], null);
    }
  }
  assert.deepEqual(entries(directory), before);
  assert.equal(fs.readFileSync(at('directory.prom/keep'), 'utf8'), 'kept');
  assert.ok(fs.lstatSync(device).isCharacterDevice());
});

test('a --prom-file that is a symbolic link: the file it leads to is replaced, and the link stays', { skip: cannot('unixFiles') }, async (t) => {
  const directory = temporaryDirectory(t);
  fs.mkdirSync(path.join(directory, 'real'));
  fs.mkdirSync(path.join(directory, 'textfile'));
  const real = path.join(directory, 'real', 'rigwatch.prom');
  fs.writeFileSync(real, 'old\n');
  const link = path.join(directory, 'textfile', 'rigwatch.prom');
  fs.symlinkSync(path.join('..', 'real', 'rigwatch.prom'), link);

  const output = await runCommand(['--prom-file', link, '--lib-dir', 'libdir'], scripted());
  assert.equal(output.code, 0, output.stderr);
  assert.equal(fs.readlinkSync(link), path.join('..', 'real', 'rigwatch.prom'));
  assert.match(fs.readFileSync(real, 'utf8'), /^rigwatch_sensor_celsius\{hardware="Board",sensor="T"\} 40\.5$/m);
  assert.deepEqual(fs.readdirSync(path.join(directory, 'real')), ['rigwatch.prom']);
  assert.deepEqual(fs.readdirSync(path.join(directory, 'textfile')), ['rigwatch.prom']);
});

test('--watch --prom-file: a file that turns into a FIFO between two writes is refused with exit 1, left a FIFO', { skip: cannot('unixFiles') }, async (t) => {
  const directory = temporaryDirectory(t);
  const target = path.join(directory, 'rigwatch.prom');
  const running = runCommand(['--watch', '0.05', '--prom-file', target, '--lib-dir', 'libdir'], { ...scripted(), timeoutMs: 10000 });
  while (!fs.existsSync(target)) await new Promise((resolve) => setTimeout(resolve, 10));
  // In one rename, so that no write of the command comes in between.
  execFileSync('mkfifo', [path.join(directory, 'fifo')]);
  fs.renameSync(path.join(directory, 'fifo'), target);
  const output = await running;
  assert.equal(output.timedOut, false);
  assert.equal(output.code, 1);
  assert.match(output.stderr, new RegExp(`\\nrigwatch: cannot write ${target}: it (is|became) a FIFO\\b.*\\n$`));
  assert.ok(fs.lstatSync(target).isFIFO());
  assert.deepEqual(fs.readdirSync(directory), ['rigwatch.prom']);
});

test('temporary files left beside the --prom-file by writers that no longer run are removed at start; others stay', async () => {
  const gone = spawnSync(process.execPath, ['-e', '']).pid;
  const names = {
    stale: `.out.prom.${gone}.0123abcd.tmp`,
    running: `.out.prom.${process.pid}.0123abcd.tmp`,
    otherFile: `.other.prom.${gone}.0123abcd.tmp`,
    notOurs: `.out.prom.${gone}.tmp`,
  };
  const options = scripted();
  const files = Object.fromEntries(Object.values(names).map((name) => [name, 'partial']));
  const output = await runCommand(['--prom-file', 'out.prom', '--lib-dir', 'libdir'], {
    ...options,
    files: { ...options.files, ...files, 'out.prom': 'old' },
    read: [...options.read, ...Object.values(names)],
  });
  assert.equal(output.code, 0, output.stderr);
  assert.match(output.files['out.prom'], /^rigwatch_scrape_success 1$/m);
  assert.equal(output.files[names.stale], null);
  for (const kept of [names.running, names.otherFile, names.notOurs]) assert.equal(output.files[kept], 'partial', kept);
});

test('--watch --prom-file rewrites the file every interval, never showing a part of it', { skip: cannot('interruptChild') }, async (t) => {
  const directory = temporaryDirectory(t);
  const target = path.join(directory, 'rigwatch.prom');
  // Read the file as fast as possible while the command replaces it.
  const seen = [];
  let reading = true;
  const reader = (async () => {
    while (reading) {
      try {
        seen.push(fs.readFileSync(target, 'utf8'));
      } catch (error) {
        if (error.code !== 'ENOENT') throw error;
      }
      await new Promise((resolve) => setImmediate(resolve));
    }
  })();
  const output = await runCommand(['--watch', '0.05', '--prom-file', target, '--lib-dir', 'libdir'], {
    ...scripted(),
    onStderr: (child) => setTimeout(() => child.kill('SIGTERM'), 1000),
  });
  reading = false;
  await reader;
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.stderr, `rigwatch: writing ${target} every 0.05 s; Ctrl-C stops\n`);
  const snapshots = entriesOf(output).filter((entry) => entry === 'getHardwareCount').length;
  assert.ok(snapshots >= 5, `${snapshots} snapshots`);
  assert.ok(seen.length > 0);
  const whole = withoutDuration(seen.at(-1));
  assert.match(whole, /^rigwatch_sensor_celsius\{hardware="Board",sensor="T"\} 40\.5$/m);
  for (const text of seen) assert.equal(withoutDuration(text), whole);
  assert.deepEqual(fs.readdirSync(directory), ['rigwatch.prom']);
});

test('--watch --prom-file while status() hangs: the file says the scrape failed, with no readings', { skip: cannot('interruptChild') }, async () => {
  let stopped = false;
  const output = await runCommand(['--watch', '--prom-file', 'out.prom', '--timeout', '0.3', '--lib-dir', 'libdir'], {
    ...scripted({ delayMs: { getHardwareCount: 'forever' } }),
    timeoutMs: 20000,
    onStderr: (child, seen) => {
      if (!stopped && seen.stderr.includes('stopped answering')) {
        stopped = true;
        // The file is replaced before the notice is written.
        setTimeout(() => child.kill('SIGTERM'), 100);
      }
    },
  });
  assert.equal(output.code, 0, output.stderr);
  const text = output.files['out.prom'];
  assert.match(text, /^rigwatch_scrape_success 0$/m);
  assert.doesNotMatch(text, /^rigwatch_sensor_/m);
  assert.ok(!entriesOf(output).includes('shutdown'));
});
