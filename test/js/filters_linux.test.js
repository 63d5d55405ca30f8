'use strict';
// --include and --exclude over our Linux provider on a real machine's
// fixture tree: each output that shows sensors (the table, --prom, serve's
// /metrics) shows the same ones for a pattern, and the exposition the same
// items in every family of items, --json stays the snapshot as status()
// gives it, and a bad expression is a usage error. Linux only, by
// test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runCommand } = require('./helpers/command');
const { fixtureCopy } = require('./helpers/fixture_copy');
const { withServe, request, sampleLines, promtoolComplaints } = require('./helpers/serve');

// The tree with its GPU given a power state (awake) and an energy meter, so
// that every family that names an item has samples.
const tree = fixtureCopy('amd-desktop');
test.after(tree.remove);
const gpuDevice = path.join(tree.directory, 'sys', 'devices', 'pci0000:00', '0000:00:03.1', '0000:0a:00.0');
fs.mkdirSync(path.join(gpuDevice, 'power'));
fs.writeFileSync(path.join(gpuDevice, 'power', 'runtime_status'), 'active\n');
fs.writeFileSync(path.join(gpuDevice, 'hwmon', 'hwmon4', 'energy1_input'), '51234567890\n');
const fixtureEnv = { ...tree.env, RIGWATCH_SENSORS_CONFIG: 'none' };

const nvme = ['nvme-pci-0100;Composite', 'nvme-pci-0100;Composite Alarm', 'nvme-pci-0100;Sensor 1',
  'nvme-pci-0200;Composite', 'nvme-pci-0200;Composite Alarm'];
// The sensors of the tree with a limit in the details.
const withLimits = new Set(['amdgpu-pci-0a00;edge', 'amdgpu-pci-0a00;junction', 'amdgpu-pci-0a00;mem', 'amdgpu-pci-0a00;fan1',
  'amdgpu-pci-0a00;PPT', 'amdgpu-pci-0a00;pwm1', 'nvme-pci-0100;Composite', 'nvme-pci-0100;Sensor 1', 'nvme-pci-0200;Composite']);

// Filter arguments, then the sensors shown (null: all but those listed in `except`).
const cases = [
  [[], { except: [] }],
  [['--exclude', '^nvme-.*;Sensor [0-9]$'], { except: ['nvme-pci-0100;Sensor 1'] }],
  // The GPU, which has a power state, is not among them.
  [['--include', '^nvme-'], { only: nvme }],
  // An energy meter, the GPU's only sensor left: no limits for it.
  [['--include', '^amdgpu-.*;energy1$'], { only: ['amdgpu-pci-0a00;energy1'] }],
  [['--exclude', ';energy1$'], { except: ['amdgpu-pci-0a00;energy1'] }],
  // Any include, and an exclude stronger than any.
  [['--include', ';Tctl$', '--include=^amdgpu-.*;(edge|PPT)$'], { only: ['amdgpu-pci-0a00;PPT', 'amdgpu-pci-0a00;edge', 'k10temp-pci-00c3;Tctl'] }],
  [['--include', '^nvme-', '--exclude', 'Alarm', '--exclude', '0200'], { only: ['nvme-pci-0100;Composite', 'nvme-pci-0100;Sensor 1'] }],
  // Unanchored, and the semicolon is part of the name: this one finds no key.
  [['--include', 'Load;'], { only: [] }],
  [['--exclude', ''], { only: [] }],
];

const command = (args) => runCommand(args, { env: fixtureEnv });

const unescape = (text) => text.replace(/\\(.)/g, (match, c) => (c === 'n' ? '\n' : c));
// HARDWARE;SENSOR of each reading sample, and of each limit sample; the
// items of rigwatch_hardware_info and of rigwatch_hardware_suspended.
function exported(text) {
  const readings = new Set();
  const limits = new Set();
  const items = { info: [], suspended: [] };
  for (const line of sampleLines(text)) {
    const sensor = /^rigwatch_sensor_(limit_)?\w+\{hardware="((?:[^"\\]|\\.)*)",sensor="((?:[^"\\]|\\.)*)"/.exec(line);
    if (sensor) (sensor[1] ? limits : readings).add(`${unescape(sensor[2])};${unescape(sensor[3])}`);
    const item = /^rigwatch_hardware_(info|suspended)\{hardware="((?:[^"\\]|\\.)*)"/.exec(line);
    if (item) items[item[1]].push(unescape(item[2]));
  }
  return { readings: [...readings].sort(), limits: [...limits].sort(), ...items };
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
  const items = JSON.parse(details.stdout).hardware;
  assert.deepEqual(items.filter((item) => 'suspendedKey' in item).map((item) => item.name), ['amdgpu-pci-0a00']);

  await Promise.all(cases.map(async ([filters, { only, except }]) => {
    const what = filters.join(' ') || 'no filter';
    const expected = (only ?? every.filter((name) => !except.includes(name))).sort();
    // The items left a sensor, in the details' order, and those of them with a power state.
    const shown = items.filter((item) => expected.some((name) => name.startsWith(`${item.name};`)));
    const sleepers = shown.filter((item) => 'suspendedKey' in item).map((item) => item.name);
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
      const { readings, limits, info, suspended } = exported(text);
      assert.deepEqual(readings, expected, `${what}: ${where}`);
      assert.deepEqual(limits, expected.filter((name) => withLimits.has(name)), `${what}: the limits of ${where}`);
      assert.deepEqual(info, shown.map((item) => item.name), `${what}: the items of ${where}`);
      assert.deepEqual(suspended, sleepers, `${what}: the power states of ${where}`);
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
