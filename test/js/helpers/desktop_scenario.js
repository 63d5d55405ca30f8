'use strict';
// A desktop with thirteen hardware items for the scripted provider, with a
// details text that gives each sensor's snapshot key and unit the way the
// Linux provider does: enough items to need several columns on a wide
// terminal and to scroll on a small one.

const kCategory = { V: 1, '°C': 2, RPM: 3, A: 4, W: 5, MHz: 6, '%': 7 };

// name, model, then [label, unit, value] per sensor, and the snapshot key
// where the snapshot keys the reading other than by its label.
const kItems = [
  ['cpu', 'AMD Ryzen 9 7950X 16-Core Processor', [
    ['Total Load', '%', 23.4], ['CPU0 Load', '%', 41.2], ['CPU1 Load', '%', 12.9], ['CPU2 Load', '%', 8.3],
    ['CPU3 Load', '%', 31.0], ['Average Clock', 'MHz', 4712.5],
  ]],
  ['memory', '', [['Used', 'GiB', 14.2], ['Available', 'GiB', 48.6], ['Total', 'GiB', 62.8], ['Load', '%', 22.6]]],
  ['k10temp-pci-00c3', 'AMD Family 19h', [['Tctl', '°C', 61.8], ['Tccd1', '°C', 55.3], ['Tccd2', '°C', 52.1]]],
  ['nct6799-isa-0290', 'nct6799', [
    ['Vcore', 'V', 1.232], ['+12V', 'V', 12.096], ['CPU Fan', 'RPM', 1185, 'Fan CPU Fan'],
    ['Chassis Fan 1', 'RPM', 842, 'Fan Chassis Fan 1'],
    ['SYSTIN', '°C', 34.0], ['Intrusion', 'Yes/No', 0],
  ]],
  ['amdgpu-pci-0300', 'Radeon RX 7800 XT', [
    ['edge', '°C', 48.0], ['junction', '°C', 57.0], ['mem', '°C', 62.0], ['PPT', 'W', 48.2], ['fan1', 'RPM', 0],
    ['sclk', 'MHz', 2124],
  ]],
  ['nvme-pci-0100', 'Samsung SSD 990 PRO 2TB', [['Composite', '°C', 41.9], ['Sensor 1', '°C', 41.9], ['Sensor 2', '°C', 45.9]]],
  ['nvme-pci-0200', 'WD_BLACK SN850X 1000GB', [['Composite', '°C', 38.9], ['Sensor 1', '°C', 44.9]]],
  ['spd5118-i2c-0-51', 'spd5118', [['temp1', '°C', 39.5], ['temp1 Crit Alarm', 'Yes/No', 0]]],
  ['spd5118-i2c-0-53', 'spd5118', [['temp1', '°C', 40.3], ['temp1 Crit Alarm', 'Yes/No', 0]]],
  ['acpitz-acpi-0', '', [['temp1', '°C', 16.8]]],
  // A label with control characters, as a misbehaving driver might name it.
  ['iwlwifi_1-virtual-0', '', [['temp1', '°C', 44.0], ['temp2\x1b]0;owned\x07', '°C', 45.0]]],
  ['r8169_0_e00:00-mdio-0', '', [['temp1', '°C', 51.5]]],
  ['corsairpsu-hid-3-1', 'RM850x', [['power total', 'W', 182.0], ['v_out +12v', 'V', 12.07], ['c_out +12v', 'A', 13.25]]],
];

function category(unit) {
  return kCategory[unit] ?? 8;
}

/** The item names, in the order the details list them. */
const desktopItemNames = kItems.map(([name]) => name);

/** @returns {object} a scenario for providers/scripted */
function desktopScenario(overrides = {}) {
  const details = {
    provider: { name: 'rigwatch-scripted', version: '0.1.0' },
    hardware: kItems.map(([name, model, sensors]) => ({
      name,
      model,
      sensors: sensors.map(([label, unit, , key = label]) => ({ label, key, category: category(unit), unit })),
    })),
  };
  return {
    hardware: kItems.map(([name, , sensors]) => ({
      name,
      readings: sensors.map(([label, unit, value], sensor) => ({ category: category(unit), sensor, value, unit, label })),
    })),
    details: JSON.stringify(details),
    logOmit: ['getReading', 'getHardwareName', 'updateHardware'],
    ...overrides,
  };
}

module.exports = { desktopScenario, desktopItemNames };
