'use strict';
// Generated sysfs trees for the rows that grow the machine: hwmon chips of up
// to 32 sensors each, as drivers lay them out (an input, a label and limits
// per channel, an alarm on every other channel), beside the /proc and CPU
// folders of the largest fixture tree, so that the CPU and memory items read
// as they do there.
const fs = require('node:fs');
const path = require('node:path');

const kMostSensorsPerChip = 32;

// The channel kinds a chip cycles through, with the limit files of each and
// an input in the kernel's units.
const kinds = [
  { type: 'temp', label: 'Temp', limits: { max: 90000, crit: 105000 }, input: (n) => 30000 + 250 * n },
  { type: 'in', label: 'Rail', limits: { min: 900, max: 1400 }, input: (n) => 1000 + n },
  { type: 'fan', label: 'Fan', limits: { min: 300 }, input: (n) => 900 + 10 * n },
  { type: 'power', label: 'Power', limits: { max: 250000000 }, input: (n) => 5000000 + 1000 * n },
];

// The sensors of each chip: `sensors` over `chips` as evenly as the sizes
// allow, none over kMostSensorsPerChip.
function chipSizes(sensors, chips) {
  if (sensors > chips * kMostSensorsPerChip) {
    throw new Error(`${sensors} sensors do not fit ${chips} chips of at most ${kMostSensorsPerChip}`);
  }
  return Array.from({ length: chips }, (_, chip) => Math.floor(sensors / chips) + (chip < sensors % chips ? 1 : 0));
}

// One chip's files: channels in turn, each an input (one sensor) and, on
// every other channel while there is room, an alarm (another).
function writeChip(folder, name, sensors) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'name'), `${name}\n`);
  const channels = kinds.map(() => 0);
  for (let made = 0, channel = 0; made < sensors; channel++) {
    const which = channel % kinds.length;
    const kind = kinds[which];
    const number = ++channels[which];
    const file = (suffix, value) => fs.writeFileSync(path.join(folder, `${kind.type}${number}_${suffix}`), `${value}\n`);
    file('input', kind.input(channel));
    file('label', `${kind.label} ${number}`);
    for (const [limit, value] of Object.entries(kind.limits)) file(limit, value);
    made++;
    if (channel % 2 === 0 && made < sensors) {
      file('alarm', 0);
      made++;
    }
  }
}

/**
 * Writes a tree of `sensors` hwmon sensors in `chips` chips (by default as
 * few as chips of 32 allow) under folder.
 * @returns {{sysfs: string, procfs: string, chips: number}}
 */
function writeSensorTree(folder, { sensors, chips = Math.ceil(sensors / kMostSensorsPerChip) }) {
  const fixture = path.join(__dirname, '..', '..', 'test', 'fixtures', 'linux', 'intel-workstation');
  const sysfs = path.join(folder, 'sys');
  const procfs = path.join(folder, 'proc');
  fs.cpSync(path.join(fixture, 'proc'), procfs, { recursive: true });
  fs.cpSync(path.join(fixture, 'sys', 'devices', 'system'), path.join(sysfs, 'devices', 'system'), { recursive: true });
  chipSizes(sensors, chips).forEach((size, chip) => {
    writeChip(path.join(sysfs, 'class', 'hwmon', `hwmon${chip}`), `chip${chip}`, size);
  });
  return { sysfs, procfs, chips };
}

module.exports = { writeSensorTree };
