'use strict';
// The Linux provider end to end: the addon loads Corvane64.dll as the build
// under test made it, pointed at a fixture tree, and status() and details()
// give the texts expected of that machine. The fixtures' /proc/stat does not
// move, so every CPU load reads 0 and the texts are fixed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runInChild, root, buildDir } = require('./helpers/child');
const { fixtureEnv } = require('./helpers/fixture_env');

const children = require.resolve('./children/linux-provider');
const library = path.join(buildDir, 'Corvane64.dll');
const fixtures = path.join(root, 'test', 'fixtures', 'linux');
const { version } = require(path.join(root, 'package.json'));

// Linux only, by test/js/platforms.js.
test('status() and details() read a fixture machine through the Linux provider', async () => {
  for (const machine of ['thinkpad-laptop', 'quirks']) {
    const env = fixtureEnv(machine);
    const { RIGWATCH_SYSFS_ROOT: sysfs, RIGWATCH_PROCFS_ROOT: procfs } = env;
    const output = await runInChild(children, 'texts', { library, env });
    assert.equal(output.code, 0, output.stderr);
    const [inited, status, details] = output.lines;
    assert.equal(inited, true, machine);

    const expectedStatus = fs.readFileSync(path.join(fixtures, machine, 'expected-status.json'), 'utf8');
    assert.equal(status, expectedStatus.trim(), machine);

    const expectedDetails = JSON.parse(
      fs.readFileSync(path.join(fixtures, machine, 'expected-details.json'), 'utf8')
        .replaceAll('{sysfs}', sysfs)
        .replaceAll('{procfs}', procfs)
        .replaceAll('{version}', version));
    assert.deepEqual(JSON.parse(details), expectedDetails, machine);

    // Every reading of the snapshot is found in the details under its key,
    // prefixed fans included.
    const snapshot = JSON.parse(status);
    for (const item of JSON.parse(details).hardware) {
      const keys = new Set(item.sensors.map((sensor) => sensor.key));
      for (const key of Object.keys(snapshot[item.name] ?? {})) assert.ok(keys.has(key), `${machine}: ${item.name} ${key}`);
    }

    // The units the snapshot leaves out are in the details, by category.
    const units = { 1: 'V', 2: '\u00b0C', 3: 'RPM', 4: 'A', 5: 'W', 6: 'MHz', 7: '%' };
    for (const item of JSON.parse(details).hardware) {
      for (const sensor of item.sensors) {
        if (units[sensor.category]) assert.equal(sensor.unit, units[sensor.category], sensor.label);
      }
    }
  }
});
