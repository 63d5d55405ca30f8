'use strict';
// --prom and --prom-file: the exporter's exposition from the command, once
// on stdout or into a file that is replaced whole, every interval with
// --watch, and marked failed while the library does not answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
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

test('a --prom-file that cannot be written: exit 1 saying why, what was there left alone, no temporary file', async (t) => {
  const directory = temporaryDirectory(t);
  // A name taken by a directory with something in it: the rename fails.
  const taken = path.join(directory, 'taken.prom');
  fs.mkdirSync(taken);
  fs.writeFileSync(path.join(taken, 'keep'), 'kept');
  const cases = [
    [taken, /^rigwatch: cannot write .*taken\.prom: E\w+: .+\n$/],
    [path.join(directory, 'missing', 'out.prom'), /^rigwatch: cannot write .*out\.prom: ENOENT: no such file or directory\n$/],
  ];
  for (const [target, message] of cases) {
    const output = await runCommand(['--prom-file', target, '--lib-dir', 'libdir'], scripted());
    assert.equal(output.code, 1, target);
    assert.match(output.stderr, message);
  }
  assert.equal(fs.readFileSync(path.join(taken, 'keep'), 'utf8'), 'kept');
  assert.deepEqual(fs.readdirSync(directory), ['taken.prom']);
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
