'use strict';
// --include and --exclude over our Linux provider on a real machine's
// fixture tree: each output that shows sensors (the table, --prom, serve's
// /metrics) shows the same ones for a pattern, --json stays the snapshot as
// status() gives it, and a bad expression is a usage error. Linux only, by
// test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { root } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { withServe, request, sampleLines, promtoolComplaints } = require('./helpers/serve');

const fixture = path.join(root, 'test', 'fixtures', 'linux', 'amd-desktop');
const fixtureEnv = {
  RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'),
  RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc'),
  RIGWATCH_SENSORS_CONFIG: 'none',
};

const nvme = ['nvme-pci-0100;Composite', 'nvme-pci-0100;Composite Alarm', 'nvme-pci-0100;Sensor 1',
  'nvme-pci-0200;Composite', 'nvme-pci-0200;Composite Alarm'];
// The sensors of the tree with a limit in the details.
const withLimits = new Set(['amdgpu-pci-0a00;edge', 'amdgpu-pci-0a00;junction', 'amdgpu-pci-0a00;mem', 'amdgpu-pci-0a00;fan1',
  'amdgpu-pci-0a00;PPT', 'amdgpu-pci-0a00;pwm1', 'nvme-pci-0100;Composite', 'nvme-pci-0100;Sensor 1', 'nvme-pci-0200;Composite']);

// Filter arguments, then the sensors shown (null: all but those listed in `except`).
const cases = [
  [[], { except: [] }],
  [['--exclude', '^nvme-.*;Sensor [0-9]$'], { except: ['nvme-pci-0100;Sensor 1'] }],
  [['--include', '^nvme-'], { only: nvme }],
  // Any include, and an exclude stronger than any.
  [['--include', ';Tctl$', '--include=^amdgpu-.*;(edge|PPT)$'], { only: ['amdgpu-pci-0a00;PPT', 'amdgpu-pci-0a00;edge', 'k10temp-pci-00c3;Tctl'] }],
  [['--include', '^nvme-', '--exclude', 'Alarm', '--exclude', '0200'], { only: ['nvme-pci-0100;Composite', 'nvme-pci-0100;Sensor 1'] }],
  // Unanchored, and the semicolon is part of the name: this one finds no key.
  [['--include', 'Load;'], { only: [] }],
  [['--exclude', ''], { only: [] }],
];

const command = (args) => runCommand(args, { env: fixtureEnv });

const unescape = (text) => text.replace(/\\(.)/g, (match, c) => (c === 'n' ? '\n' : c));
// HARDWARE;SENSOR of each reading sample, and of each limit sample.
function exported(text) {
  const readings = new Set();
  const limits = new Set();
  for (const line of sampleLines(text)) {
    const match = /^rigwatch_sensor_(limit_)?\w+\{hardware="((?:[^"\\]|\\.)*)",sensor="((?:[^"\\]|\\.)*)"/.exec(line);
    if (match) (match[1] ? limits : readings).add(`${unescape(match[2])};${unescape(match[3])}`);
  }
  return { readings: [...readings].sort(), limits: [...limits].sort() };
}

// HARDWARE;SENSOR of each row of the plain tables: a title line (the name,
// then the model), then rows of label, two spaces or more, value.
function tabled(text) {
  const shown = [];
  let hardware = null;
  for (const line of text.split('\n')) {
    if (/^\S/.test(line)) hardware = line.split(' ')[0];
    else if (line.startsWith('  ')) shown.push(`${hardware};${line.slice(2).split(/ {2,}/)[0]}`);
  }
  return shown.sort();
}

test('each pattern shows the same sensors in the table, --prom and /metrics; --json is left whole', async () => {
  const [json, details] = await Promise.all([command(['--json']), command(['--details'])]);
  assert.equal(json.code, 0, json.stderr);
  const every = Object.entries(JSON.parse(json.stdout)).flatMap(([hardware, values]) => Object.keys(values).map((key) => `${hardware};${key}`));
  const items = JSON.parse(details.stdout).hardware.length;

  await Promise.all(cases.map(async ([filters, { only, except }]) => {
    const what = filters.join(' ') || 'no filter';
    const expected = (only ?? every.filter((name) => !except.includes(name))).sort();
    const [table, prom, filteredJson] = await Promise.all([command(filters), command(['--prom', ...filters]), command(['--json', ...filters])]);
    let metrics;
    const served = await withServe(filters, { env: fixtureEnv }, async ({ port }) => {
      metrics = (await request(port, '/metrics')).body.toString();
    });
    for (const output of [table, prom, filteredJson, served]) assert.equal(output.code, 0, `${what}: ${output.stderr}`);

    assert.deepEqual(tabled(table.stdout), expected, `${what}: the table`);
    if (expected.length === 0) assert.equal(table.stdout, 'No sensor matches --include and --exclude.\n', what);
    for (const [text, where] of [[prom.stdout, '--prom'], [metrics, '/metrics']]) {
      assert.equal(promtoolComplaints(text), '', `${what}: ${where}`);
      const { readings, limits } = exported(text);
      assert.deepEqual(readings, expected, `${what}: ${where}`);
      assert.deepEqual(limits, expected.filter((name) => withLimits.has(name)), `${what}: the limits of ${where}`);
      // Every item, whatever its sensors.
      assert.equal(sampleLines(text).filter((line) => line.startsWith('rigwatch_hardware_info{')).length, items, `${what}: ${where}`);
    }
    assert.equal(filteredJson.stdout, json.stdout, `${what}: --json`);
  }));
});

test('a bad expression: exit 2, naming it, for both commands', async () => {
  const [plain, serve] = await Promise.all([
    command(['--include', 'ok', '--exclude', '^nvme-(;']),
    command(['serve', '--include', '[Tctl']),
  ]);
  assert.equal(plain.code, 2);
  assert.match(plain.stderr, /^rigwatch: --exclude: '\^nvme-\(;' is not a regular expression: Unterminated group\n/);
  assert.equal(serve.code, 2);
  assert.match(serve.stderr, /^rigwatch serve: --include: '\[Tctl' is not a regular expression: Unterminated character class\n/);
  assert.equal(plain.stdout + serve.stdout, '');
});
