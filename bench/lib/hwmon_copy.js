'use strict';
// A copy of this machine's /sys/class/hwmon as a tree the Linux provider can
// be pointed at: each chip's folder with the files that read (name, inputs,
// labels, alarms), none of the device links. Files that fail to read (EIO
// from a sleeping device, no permission) are left out.
const fs = require('node:fs');
const path = require('node:path');

const liveHwmon = '/sys/class/hwmon';

/**
 * @param {string} destination folder that becomes the copy's sysfs root
 * @returns {number} chips copied; 0 where the machine has none
 */
function copyHwmon(destination) {
  let chips;
  try {
    chips = fs.readdirSync(liveHwmon);
  } catch {
    return 0;
  }
  for (const chip of chips) {
    const source = path.join(liveHwmon, chip);
    const target = path.join(destination, 'class', 'hwmon', chip);
    fs.mkdirSync(target, { recursive: true });
    for (const entry of fs.readdirSync(source, { withFileTypes: true })) {
      if (!entry.isFile()) continue;
      try {
        fs.writeFileSync(path.join(target, entry.name), fs.readFileSync(path.join(source, entry.name)));
      } catch {
        // not readable now: not part of the copy
      }
    }
  }
  return chips.length;
}

module.exports = { copyHwmon };
