'use strict';
// A generated sysfs tree of a given number of hwmon sensors, for the rows
// that measure serve on a machine of that size: chips of up to 32
// temperatures, each with its input, label and limit, beside the /proc and
// CPU folders of the largest fixture tree, so that the CPU and memory items
// read as they do there.
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('../../test/js/helpers/child');

const kSensorsPerChip = 32;

/**
 * @param {string} folder where the tree goes
 * @param {number} sensors hwmon sensors in all
 * @returns {{sysfs: string, procfs: string}} the roots for the Linux provider
 */
function writeHwmonTree(folder, sensors) {
  const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');
  const sysfs = path.join(folder, 'sys');
  const procfs = path.join(folder, 'proc');
  fs.cpSync(path.join(fixture, 'proc'), procfs, { recursive: true });
  fs.cpSync(path.join(fixture, 'sys', 'devices', 'system'), path.join(sysfs, 'devices', 'system'), { recursive: true });
  for (let chip = 0; chip * kSensorsPerChip < sensors; chip++) {
    const chipFolder = path.join(sysfs, 'class', 'hwmon', `hwmon${chip}`);
    fs.mkdirSync(chipFolder, { recursive: true });
    fs.writeFileSync(path.join(chipFolder, 'name'), `chip${chip}\n`);
    const count = Math.min(kSensorsPerChip, sensors - chip * kSensorsPerChip);
    for (let channel = 1; channel <= count; channel++) {
      const file = (suffix, value) => fs.writeFileSync(path.join(chipFolder, `temp${channel}_${suffix}`), `${value}\n`);
      file('input', 30000 + 250 * channel);
      file('label', `Temp ${channel}`);
      file('max', 90000);
    }
  }
  return { sysfs, procfs };
}

module.exports = { writeHwmonTree };
