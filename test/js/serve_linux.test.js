'use strict';
// `rigwatch serve` over our Linux provider on a real machine's fixture tree:
// the exposition holds every reading of the snapshot in its base unit, and
// a real Prometheus scraping it stores them; a machine without hardware
// sensors is told so, at start and in the dashboard's hello. Linux only, by
// test/js/platforms.js; Prometheus comes from Debian's prometheus package.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runCommand } = require('./helpers/command');
const { withServe, request, sampleLines, promtoolComplaints } = require('./helpers/serve');
const { withPrometheus, poll } = require('./helpers/prometheus');
const { fixtureEnv, ownSensorsConfig } = require('./helpers/fixture_env');
const { emptyMachineCopy } = require('./helpers/fixture_copy');
const { openEventStream } = require('./helpers/event_stream');
const { kNoHardwareSensorsLine } = require('../../lib-js/empty_machine');

// With the board's lm-sensors configuration, whose labels the exposition
// must carry.
const workstationEnv = fixtureEnv('intel-workstation', { sensorsConfig: ownSensorsConfig('intel-workstation') });

// Unit in the details → family and the factor to its base unit.
const kFamilies = {
  '°C': ['rigwatch_sensor_celsius', 1],
  V: ['rigwatch_sensor_volts', 1],
  A: ['rigwatch_sensor_amperes', 1],
  W: ['rigwatch_sensor_watts', 1],
  J: ['rigwatch_sensor_joules_total', 1],
  RPM: ['rigwatch_sensor_rpm', 1],
  MHz: ['rigwatch_sensor_hertz', 1e6],
  '%': ['rigwatch_sensor_ratio', 0.01],
  GiB: ['rigwatch_sensor_bytes', 2 ** 30],
};

// Each sensor of the details under the key the snapshot gives it, its label
// without one.
function sensorsByKey(details) {
  return new Map(details.hardware.map((item) => [item.name, new Map(item.sensors.map((sensor) => [
    typeof sensor.key === 'string' ? sensor.key : sensor.label,
    sensor,
  ]))]));
}

// What the exposition must hold for a snapshot: "family hardware sensor
// channel" → value, the channel '-' for a reading that has none.
function expectedSamples(snapshot, details) {
  const sensors = sensorsByKey(details);
  const expected = new Map();
  for (const [hardware, readings] of Object.entries(snapshot)) {
    for (const [sensor, value] of Object.entries(readings ?? {})) {
      if (value === null) continue;
      const { unit, channel = '-' } = sensors.get(hardware)?.get(sensor) ?? {};
      const [family, scale] = value === 'Yes' || value === 'No' ? ['rigwatch_sensor_state', 1] : kFamilies[unit] ?? ['rigwatch_sensor_value', 1];
      const number = value === 'Yes' ? 1 : value === 'No' ? 0 : value * scale;
      expected.set(`${family} ${hardware} ${sensor} ${channel}`, number);
    }
  }
  return expected;
}

const unescape = (text) => text.replace(/\\(.)/g, (match, c) => (c === 'n' ? '\n' : c));
const kLabelValue = '"((?:[^"\\\\]|\\\\.)*)"';
const kSample = new RegExp(
  `^(rigwatch_sensor_(?!limit_)\\w+)\\{hardware=${kLabelValue},sensor=${kLabelValue}(?:,channel=${kLabelValue})?(?:,unit=${kLabelValue})?\\} (\\S+)$`);
const kLimitSample = new RegExp(
  `^(rigwatch_sensor_limit_\\w+)\\{hardware=${kLabelValue},sensor=${kLabelValue}(?:,channel=${kLabelValue})?(?:,unit=${kLabelValue})?,limit=${kLabelValue}\\} (\\S+)$`);

function parsedSamples(text) {
  const samples = new Map();
  for (const line of sampleLines(text)) {
    const match = kSample.exec(line);
    if (match) samples.set(`${match[1]} ${unescape(match[2])} ${unescape(match[3])} ${match[4] ?? '-'}`, Number(match[6]));
  }
  return samples;
}

async function fixtureTexts() {
  const [json, details] = await Promise.all([
    runCommand(['--json'], { env: workstationEnv }),
    runCommand(['--details'], { env: workstationEnv }),
  ]);
  assert.equal(json.code, 0, json.stderr);
  assert.equal(details.code, 0, details.stderr);
  return { snapshot: JSON.parse(json.stdout), details: JSON.parse(details.stdout) };
}

test('the exposition of a fixture tree: clean for promtool, every reading in its base unit', async () => {
  const { snapshot, details } = await fixtureTexts();
  let text;
  const output = await withServe([], { env: workstationEnv }, async ({ port }) => {
    text = (await request(port, '/metrics')).body.toString();
  });
  assert.equal(output.code, 0, output.stderr);
  assert.equal(promtoolComplaints(text), '');
  const expected = expectedSamples(snapshot, details);
  assert.ok(expected.size > 50, `${expected.size} readings`);
  // The CPU's loads move between two snapshots of the tree, even of a tree
  // that stands still (no clock tick since the last refresh reads 0).
  const settled = (samples) => new Map([...samples].filter(([key]) => !/ cpu .*Load -$/.test(key)));
  assert.deepEqual(settled(parsedSamples(text)), settled(expected));
  // Configured labels, told apart by their channels where they meet, and a
  // computed value; an alarm has its reading's channel, the CPU none.
  const samples = parsedSamples(text);
  assert.equal(samples.get('rigwatch_sensor_volts nct6798-isa-0290 Vcore in0'), 1.048);
  assert.equal(samples.get('rigwatch_sensor_volts nct6798-isa-0290 Rail (in1) in1'), 1.008);
  assert.equal(samples.get('rigwatch_sensor_volts nct6798-isa-0290 Rail (in2) in2'), 6.784);
  assert.equal(samples.get('rigwatch_sensor_state coretemp-isa-0000 Core 0 Crit Alarm temp2'), 0);
  assert.equal(samples.get('rigwatch_sensor_hertz cpu Average Clock -'), 2750e6);
  assert.equal(sampleLines(text).filter((line) => line.startsWith('rigwatch_hardware_info{')).length, details.hardware.length);

  // Every limit carries its sensor's channel, as the sensor's samples do.
  const sensors = sensorsByKey(details);
  const limitLines = sampleLines(text).filter((line) => line.startsWith('rigwatch_sensor_limit_'));
  assert.ok(limitLines.length > 20, `${limitLines.length} limits`);
  for (const line of limitLines) {
    const match = kLimitSample.exec(line);
    assert.ok(match, line);
    const sensor = sensors.get(unescape(match[2])).get(unescape(match[3]));
    assert.equal(match[4], sensor.channel, line);
    assert.ok(Object.hasOwn(sensor.limits, match[6]), line);
  }
});

test('a real Prometheus scraping rigwatch serve every second stores the fixture\'s readings, up 1', async () => {
  const { snapshot, details } = await fixtureTexts();
  const output = await withServe([], { env: workstationEnv }, async ({ port }) => {
    await withPrometheus([`127.0.0.1:${port}`], [], async (prometheus) => {
      const query = async (expression) =>
        (await prometheus.get(`/api/v1/query?query=${encodeURIComponent(expression)}`))?.result ?? [];
      // Prometheus takes up new targets at most every 5 s: the first
      // scrape comes that long after it starts.
      let up = [];
      let celsius = [];
      await poll(async () => {
        up = await query('up{job="rigwatch"}');
        celsius = await query('rigwatch_sensor_celsius');
        return up.length > 0 && celsius.length > 0;
      }, 20000);
      assert.deepEqual(up.map((series) => series.value[1]), ['1'], prometheus.log());
      const stored = new Map(celsius.map((series) => [
        `rigwatch_sensor_celsius ${series.metric.hardware} ${series.metric.sensor} ${series.metric.channel ?? '-'}`,
        Number(series.value[1]),
      ]));
      const expected = new Map([...expectedSamples(snapshot, details)].filter(([key]) => key.startsWith('rigwatch_sensor_celsius ')));
      assert.ok(expected.size >= 5, `${expected.size} temperatures`);
      assert.deepEqual(stored, expected);
      assert.ok(celsius.every((series) => series.metric.job === 'rigwatch'));
    });
  });
  assert.equal(output.code, 0, output.stderr);
});

test('a machine without hardware sensors: serve says so once after it is ready, the hello carries it, the entry is served', async (t) => {
  const machine = emptyMachineCopy();
  t.after(() => machine.remove());
  const served = {};
  const output = await withServe([], { env: { ...machine.env, RIGWATCH_SENSORS_CONFIG: 'none' } }, async ({ port }) => {
    const stream = await openEventStream(port);
    served.hello = await stream.next('hello');
    stream.close();
    served.page = await request(port, '/docs/troubleshooting.md');
  });
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.stderr, '');
  assert.match(output.stdout, new RegExp(
    `^rigwatch serve: listening on .*\\nrigwatch serve: the sensor library is ready\\nrigwatch serve: ${kNoHardwareSensorsLine}\\n$`));
  assert.equal(served.hello.noHardwareSensors, true);
  assert.deepEqual(served.hello.hardware.map((item) => item.name), ['cpu', 'memory']);
  assert.equal(served.page.status, 200);
  assert.equal(served.page.headers['content-type'], 'text/plain; charset=utf-8');
  // The first entry, where the page opens.
  assert.match(served.page.body.toString(), /^# Troubleshooting\n(?:(?!\n## ).)*\n## A sensor is missing\n/s);
});
