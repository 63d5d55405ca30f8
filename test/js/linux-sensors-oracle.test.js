'use strict';
// The Linux provider against Debian's `sensors -j` on one fixture machine.
// Both run in a private mount namespace where /sys/class, /sys/devices and
// /etc/sensors.d are the fixture's and /etc/sensors3.conf is the
// distribution's, and the provider reads its default roots and default
// configuration files: labels, computed values, limits, alarms and ignored
// features must come out as libsensors makes them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runInChild, root, buildDir } = require('./helpers/child');
const { namespaceLauncher, oracleUnavailable, runInFixture, sensorsJson } = require('./helpers/sensors_oracle');

const machine = path.join(root, 'test', 'fixtures', 'linux', 'superio-desktop');
const children = require.resolve('./children/linux-sensors-oracle');
const library = path.join(buildDir, 'Corvane64.dll');
const skip = oracleUnavailable(machine);

// The hwmon attribute suffixes that are a channel's limits.
const limitSuffixes = new Set([
  'min', 'max', 'lcrit', 'crit', 'emergency',
  'max_hyst', 'crit_hyst', 'min_hyst', 'lcrit_hyst', 'emergency_hyst',
  'cap', 'cap_min', 'cap_max', 'cap_hyst',
  'average_min', 'average_max', 'rated_min', 'rated_max',
]);
// Sub-features sensors prints that are settings of the chip, not limits.
const settingSuffixes = new Set(['beep', 'offset']);

// sensors prints three decimals; the snapshot holds a float.
function sameAtThreeDecimals(actual, expected) {
  return typeof actual === 'number' && Math.abs(actual - expected) <= 0.0005 + 1e-6 * Math.abs(expected);
}

// "crit_alarm" of a feature labelled "Core 1" is rigwatch's "Core 1 Crit Alarm".
function onOffLabel(featureLabel, suffix) {
  const words = suffix.split('_').map((word) => word[0].toUpperCase() + word.slice(1));
  return `${featureLabel} ${words.join(' ')}`;
}

const isOnOff = (suffix) => suffix === 'fault' || suffix.endsWith('alarm');

// What rigwatch says in the namespace, read once for every test that reads
// the same configuration: the default files, or the one file named.
const rigwatchOutputs = new Map();
function rigwatch(configFile = null) {
  if (!rigwatchOutputs.has(configFile)) rigwatchOutputs.set(configFile, readRigwatch(configFile));
  return rigwatchOutputs.get(configFile);
}

function readRigwatch(configFile) {
  return runInChild(children, 'texts', { args: { configFile }, library, launcher: namespaceLauncher(machine) }).then((output) => {
    assert.equal(output.code, 0, output.stderr);
    const [inited, status, details] = output.lines;
    assert.equal(inited, true, output.stderr);
    return { snapshot: JSON.parse(status), details: JSON.parse(details) };
  });
}

// Every way rigwatch's reading of one chip differs from what sensors prints
// of it, as lines of text.
function compareChip(chipName, chip, item, readings) {
  if (!item) return [`${chipName}: no such item in rigwatch's details`];
  const differences = [];
  const byLabel = new Map(item.sensors.map((sensor) => [sensor.label, sensor]));
  const expectedLabels = new Set();
  const onOffValue = (value) => (value === 'Yes' || value === 1 ? 1 : value === 'No' || value === 0 ? 0 : value);

  for (const [featureLabel, subFeatures] of Object.entries(chip)) {
    if (typeof subFeatures !== 'object') continue;  // "Adapter"
    const values = new Map();
    for (const [name, value] of Object.entries(subFeatures)) values.set(name.replace(/^[a-z]+\d+_/, ''), value);
    const where = `${chipName} "${featureLabel}"`;

    // A CPU's VID is a feature of its one sub-feature, cpu0_vid.
    const readingSuffix = ['input', 'average', 'vid'].find((suffix) => values.has(suffix));
    const sensor = byLabel.get(featureLabel);
    if (readingSuffix) {
      expectedLabels.add(featureLabel);
      if (!sensor) {
        differences.push(`${where}: no sensor of that label`);
      } else if (values.get('fault') === 1) {
        // sensors prints FAULT in place of the value.
        if (Object.hasOwn(readings, sensor.key)) differences.push(`${where}: reads ${readings[sensor.key]} while its fault is on`);
      } else if (!sameAtThreeDecimals(readings[sensor.key], values.get(readingSuffix))) {
        differences.push(`${where}: reads ${readings[sensor.key]}, sensors ${values.get(readingSuffix)}`);
      }
    }

    for (const [suffix, value] of values) {
      if (suffix === readingSuffix) continue;
      if (isOnOff(suffix)) {
        const label = onOffLabel(featureLabel, suffix);
        expectedLabels.add(label);
        const onOff = byLabel.get(label);
        if (!onOff) differences.push(`${chipName} "${label}": no sensor of that label`);
        else if (onOffValue(readings[onOff.key]) !== value) {
          differences.push(`${chipName} "${label}": reads ${readings[onOff.key]}, sensors ${value}`);
        }
      } else if (limitSuffixes.has(suffix)) {
        const limit = sensor?.limits?.[suffix];
        if (!sameAtThreeDecimals(limit, value)) differences.push(`${where}: limit ${suffix} is ${limit}, sensors ${value}`);
      } else if (settingSuffixes.has(suffix)) {
        if (sensor?.limits && suffix in sensor.limits) differences.push(`${where}: the setting ${suffix} is given as a limit`);
      } else {
        differences.push(`${where}: sensors prints ${suffix}, which this test does not know`);
      }
    }
  }

  for (const sensor of item.sensors) {
    if (!expectedLabels.has(sensor.label)) differences.push(`${chipName} "${sensor.label}": sensors does not show it`);
    for (const suffix of Object.keys(sensor.limits ?? {})) {
      if (!limitSuffixes.has(suffix)) differences.push(`${chipName} "${sensor.label}": limit ${suffix} is no hwmon limit`);
    }
  }
  return differences;
}

test('sensors -j reads the fixture machine with both configuration files', { skip }, async () => {
  // The oracle's half alone: a fault here is in the fixture or the
  // namespace, not in the provider.
  const adapter = await runInFixture(machine, 'cat', ['/sys/class/i2c-adapter/i2c-3/name']);
  assert.equal(adapter.stdout, 'SMBus I801 adapter at f000\n', adapter.stderr);

  const { code, stderr, chips } = await sensorsJson(machine);
  assert.equal(code, 0, stderr);
  assert.equal(stderr, '');
  // Labels of Debian's file (nct6779's "Vcore") and of the fixture's, over
  // Debian's (w83627thf's "Battery") and over the driver's (it8728's
  // "Standby 3.3V"); Debian's compute (w83627thf "+5V" 4.987) and the
  // fixture's, one of them through another reading (it8728 "-12V"); fan2
  // and temp3 of the it8728 ignored; the lm90 on i2c-3 configured as
  // i2c-0 through a bus statement ("Board Local", 2 degrees off); the lm90's
  // open diode ("CPU Diode", fault 1); the w83627thf's cpu0_vid, which
  // lm-sensors 2 statements for "vid" neither hide nor label, nor its
  // formula turn.
  const expected = JSON.parse(fs.readFileSync(path.join(machine, 'expected-sensors.json'), 'utf8'));
  assert.deepEqual(chips, expected);
});

// Every way rigwatch's reading of the machine differs from what sensors
// prints of it.
function compareMachine(chips, { snapshot, details }) {
  const differences = [];
  for (const [chipName, chip] of Object.entries(chips)) {
    const item = details.hardware.find((hardware) => hardware.name === chipName);
    differences.push(...compareChip(chipName, chip, item, snapshot[chipName] ?? {}));
  }
  // Nor does an ignored or unknown chip leak in whole.
  for (const item of details.hardware) {
    if (item.source.includes('/class/hwmon/') && !Object.hasOwn(chips, item.name)) {
      differences.push(`${item.name}: sensors does not show this chip`);
    }
  }
  return differences;
}

test('the Linux provider reads every chip as sensors -j does', { skip }, async () => {
  const [{ chips }, reading] = await Promise.all([sensorsJson(machine), rigwatch()]);
  assert.ok(chips, 'sensors -j failed; see the test above');
  const differences = compareMachine(chips, reading);
  assert.equal(differences.length, 0, `rigwatch differs from sensors -j:\n${differences.join('\n')}`);
});

// The table of the grammar's corners: chip names refused, labels with
// blanks, escapes, two statements of a kind in one section and in two, a
// number for a label, bus statements, addresses and prefixes. The file says
// what libsensors makes of each.
const corners = path.join(machine, 'grammar-corners.conf');

test('sensors -j -c reads the table of grammar corners as its comments say', { skip }, async () => {
  const { code, stderr, chips } = await sensorsJson(machine, ['-c', corners]);
  assert.equal(code, 0, stderr);
  const labels = (chip) => Object.keys(chips[chip]).filter((key) => typeof chips[chip][key] === 'object');
  // The refused chip statements, each with what follows it before any chip.
  assert.equal(stderr.match(/Parse error in chip name/g)?.length, 5, stderr);
  assert.deepEqual(labels('w83627thf-isa-0a10'), ['  Vcore', '+5V  ', 'aqb', '101x41 z', 'first', 'temp1', 'cpu0_vid']);
  assert.equal(chips['w83627thf-isa-0a10']['  Vcore'].in0_input, 2.976);  // 1.488 by the first formula
  assert.deepEqual(labels('nct6779-isa-0290').slice(1, 4), ['generic, later', 'only here', 'in3']);
  assert.equal(chips['nct6779-isa-0290'].in3.in3_input, 6.688);  // 3.344 by the later section's
  assert.equal(labels('it8728-isa-0a30')[1], 'in1');
  assert.equal(labels('lm90-i2c-3-4c')[0], 'through the first bus statement');
  assert.deepEqual(labels('coretemp-isa-0000'), ['Package id 0', 'Core 0']);
  assert.ok(labels('it8728-isa-0a30').includes('0x address'));
  assert.ok(labels('amdgpu-pci-0100').includes('any PCI chip'));
});

test('the Linux provider reads the table of grammar corners as sensors -j -c does', { skip }, async () => {
  const [{ chips }, reading] = await Promise.all([sensorsJson(machine, ['-c', corners]), rigwatch(corners)]);
  assert.ok(chips, 'sensors -j -c failed; see the test above');
  const differences = compareMachine(chips, reading);
  assert.equal(differences.length, 0, `rigwatch differs from sensors -j -c:\n${differences.join('\n')}`);
});

test('a thermal zone with no hwmon device is an item of its own', { skip }, async () => {
  const { snapshot, details } = await rigwatch();
  const thermal = details.hardware.find((item) => item.name === 'thermal');
  assert.ok(thermal, `no thermal item among ${details.hardware.map((item) => item.name).join(', ')}`);
  assert.deepEqual(
    thermal.sensors.map((sensor) => [sensor.label, sensor.source]),
    [['x86_pkg_temp', 'thermal_zone0/temp']]);
  assert.equal(snapshot.thermal.x86_pkg_temp, 53);
});
