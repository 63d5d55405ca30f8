'use strict';
// Scenarios for the scripted provider: hardware items of 64 sensors each,
// held in the provider's memory after initialize, with the mix a real board
// gives (voltages, temperatures, fans, power, clocks, load, on/off states).

const kinds = [
  { category: 1, unit: 'V', label: 'Voltage' },
  { category: 2, unit: '°C', label: 'Temperature' },
  { category: 3, unit: 'RPM', label: 'Fan' },
  { category: 3, unit: 'RPM', label: 'CPU Fan' },
  { category: 4, unit: 'A', label: 'Current' },
  { category: 5, unit: 'W', label: 'Power' },
  { category: 6, unit: 'MHz', label: 'Clock' },
  { category: 7, unit: '%', label: 'Load' },
  { category: 8, unit: 'Yes/No', label: 'Alarm' },
  { category: 8, unit: 'GB', label: 'Memory Used' },
];

const sensorsPerItem = 64;

/**
 * @param {number} items hardware items
 * @param {object} [extra] further scenario keys (delayMs, logOmit)
 */
function scenario(items, extra = {}) {
  const hardware = [];
  for (let item = 0; item < items; item++) {
    const readings = [];
    for (let sensor = 0; sensor < sensorsPerItem; sensor++) {
      const kind = kinds[sensor % kinds.length];
      readings.push({
        category: kind.category,
        sensor,
        value: kind.unit === 'Yes/No' ? sensor % 2 : 10 + sensor * 1.25 + item / 8,
        unit: kind.unit,
        label: `${kind.label} ${sensor}`,
      });
    }
    hardware.push({ name: `Item ${item}`, readings });
  }
  return { hardware, ...extra };
}

/**
 * The details text of a scenario's items as our providers give it: each
 * sensor's snapshot key and unit. The walk makes the keys from the labels,
 * so they come from a snapshot; each ends in its sensor's number.
 * @param {object} snapshot status() of the scenario, parsed
 */
function scenarioDetails(snapshot) {
  const hardware = Object.entries(snapshot).map(([name, readings]) => ({
    name,
    model: 'Scripted board',
    sensors: Object.keys(readings).map((key) => {
      const kind = kinds[Number(/\d+$/.exec(key)[0]) % kinds.length];
      return { label: key, key, category: kind.category, unit: kind.unit };
    }),
  }));
  return { provider: { name: 'scripted' }, hardware };
}

module.exports = { scenario, scenarioDetails };
