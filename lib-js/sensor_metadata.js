'use strict';
// Units and models from the details text. The snapshot carries values only;
// the details text of our Linux provider (and of a scripted scenario that
// copies it) names each item's sensors with their snapshot key, category
// and unit. Any other details text (the vendor's, say) gives no metadata,
// and values are shown without units.

const text = (value) => (typeof value === 'string' ? value : '');

// The key the snapshot stores a sensor's reading under. The walk keys some
// readings other than by their label, by a rule that lives with it in C++;
// our Linux provider gives the key it makes as "key". A details text
// without one is taken to key every reading by its label.
const snapshotKey = (sensor) => (typeof sensor.key === 'string' ? sensor.key : sensor.label);

// The details text parsed, or null when it is not a JSON object.
function parsedDetails(detailsText) {
  try {
    const details = JSON.parse(detailsText);
    return details !== null && typeof details === 'object' ? details : null;
  } catch {
    return null;
  }
}

// The details' hardware items that are objects with a name; none when the
// text is not our providers' JSON.
function detailsItems(detailsText) {
  const hardware = parsedDetails(detailsText)?.hardware;
  if (!Array.isArray(hardware)) return [];
  return hardware.filter((item) => item !== null && typeof item === 'object' && typeof item.name === 'string');
}

/**
 * @param {string} detailsText
 * @returns {Map<string, {model: string, driver: string, source: string, units: Map<string, string>,
 *                        channels: Map<string, string>, suspendedKey: string|null,
 *                        faults: Map<string, string>}>}
 *   by hardware name, each with the unit of every snapshot key it names,
 *   both in the order the details list them ('' for a model, driver or
 *   source the details leave out), the channel of each key that has one
 *   (our Linux provider's hwmon readings: "fan1" whatever the label), the
 *   key under which the snapshot says that its device sleeps (null for an
 *   item that has no power state), and by snapshot key the key of the fault
 *   reading whose Yes means that the reading has no value (faultedKeys);
 *   empty when the text is not our providers' JSON
 */
function parseSensorMetadata(detailsText) {
  const items = new Map();
  for (const item of detailsItems(detailsText)) {
    const sensors = (Array.isArray(item.sensors) ? item.sensors : []).filter(
      (sensor) => sensor !== null && typeof sensor === 'object' &&
        typeof snapshotKey(sensor) === 'string' && typeof sensor.unit === 'string',
    );
    // When several sensors give one key the later one's unit stands, as the
    // snapshot keeps the reading stored last; of two items with one name, the
    // later one's sensors.
    const units = new Map();
    const channels = new Map();
    const faults = new Map();
    for (const sensor of sensors) {
      const key = snapshotKey(sensor);
      units.set(key, sensor.unit);
      if (text(sensor.channel)) channels.set(key, sensor.channel);
      else channels.delete(key);
      if (typeof sensor.faultKey === 'string') faults.set(key, sensor.faultKey);
      else faults.delete(key);
    }
    const suspendedKey = typeof item.suspendedKey === 'string' ? item.suspendedKey : null;
    items.set(item.name, {
      model: text(item.model), driver: text(item.driver), source: text(item.source), units, channels, suspendedKey, faults,
    });
  }
  return items;
}

/**
 * The limits the details give each sensor (our Linux provider: every limit
 * file of its channel, by suffix, in the reading's unit), read afresh from
 * each details text because drivers and fan tools change them.
 * @param {string} detailsText
 * @returns {Map<string, Map<string, {unit: string, channel: string, limits: Map<string, number>}>>}
 *   by hardware name and snapshot key, the sensor's unit, its channel ('' for
 *   none) and its finite limits by name, in the order the details list
 *   them; of several sensors with one key or items with one name, the later
 *   one, as for the units
 */
function parseSensorLimits(detailsText) {
  const items = new Map();
  for (const item of detailsItems(detailsText)) {
    const sensors = new Map();
    for (const sensor of Array.isArray(item.sensors) ? item.sensors : []) {
      if (sensor === null || typeof sensor !== 'object' || typeof snapshotKey(sensor) !== 'string') continue;
      const given = sensor.limits !== null && typeof sensor.limits === 'object' && !Array.isArray(sensor.limits)
        ? Object.entries(sensor.limits)
        : [];
      const limits = new Map(given.filter(([, value]) => Number.isFinite(value)));
      sensors.set(snapshotKey(sensor), { unit: text(sensor.unit), channel: text(sensor.channel), limits });
    }
    items.set(item.name, sensors);
  }
  return items;
}

/**
 * What the provider found wrong with its configuration (our Linux provider
 * lists each bad line of sensors3.conf and sensors.d), one line each as
 * "file:line: message".
 * @param {string|null} detailsText
 * @returns {string[]}
 */
function providerProblems(detailsText) {
  const details = parsedDetails(detailsText);
  if (!Array.isArray(details?.problems)) return [];
  return details.problems
    .filter((problem) => problem !== null && typeof problem === 'object' && typeof problem.message === 'string')
    .map((problem) => {
      const where = [problem.file, problem.line].filter((part) => typeof part === 'string' || Number.isInteger(part));
      return where.length ? `${where.join(':')}: ${problem.message}` : problem.message;
    });
}

// The sensor slots the snapshot walk asks for per item and kind
// (kSensorSlotsPerItem in include/rigwatch/sensor_library.h): readings of
// one kind past this many are never read into a snapshot.
const kSlotsPerKind = 512;
// Made at the first overflow: a list format takes ICU some 10 ms to make,
// a tenth of the command's start, and almost no machine overflows.
let andList = null;
const listWithAnd = (parts) => (andList ??= new Intl.ListFormat('en', { type: 'conjunction' })).format(parts);
const kKindNames = { 1: 'voltage', 2: 'temperature', 3: 'fan', 4: 'current', 5: 'power', 6: 'clock', 7: 'load', 8: 'other' };

/**
 * The items whose details list more readings of one kind than a snapshot
 * carries, one line each naming the item, the kinds and their counts.
 * @param {string|null} detailsText
 * @returns {string[]}
 */
function snapshotOverflow(detailsText) {
  const lines = [];
  for (const item of detailsItems(detailsText)) {
    if (!Array.isArray(item.sensors)) continue;
    const counts = new Map();
    for (const sensor of item.sensors) {
      if (Object.hasOwn(kKindNames, sensor?.category)) counts.set(sensor.category, (counts.get(sensor.category) ?? 0) + 1);
    }
    const over = [...counts].filter(([, count]) => count > kSlotsPerKind).sort(([a], [b]) => a - b);
    if (over.length === 0) continue;
    const kinds = listWithAnd(over.map(([category, count]) => `${count} ${kKindNames[category]}`));
    lines.push(`${item.name} has ${kinds} readings; a snapshot carries ${kSlotsPerKind} of each kind per item, so the rest are not shown`);
  }
  return lines;
}

// The kinds the hardware itself measures: a hwmon chip, a thermal zone, a
// power supply or a GPU gives some of them; the cpu and memory items, which
// are worked out from procfs, give loads, clocks and amounts only.
const kHardwareCategories = new Set([1, 2, 3, 4, 5]);

/**
 * Whether the details list any sensor the hardware measures (voltage,
 * temperature, fan, current, power).
 * @param {string|null} detailsText
 * @returns {boolean|null} false for a machine with none, as a virtual
 *   machine is (only the cpu item's loads and clocks and memory); null when
 *   the text is not our providers' JSON (every item with a sensors list),
 *   which says nothing of the machine
 */
function hasHardwareSensors(detailsText) {
  const hardware = parsedDetails(detailsText)?.hardware;
  if (!Array.isArray(hardware) || !hardware.every((item) => Array.isArray(item?.sensors))) return null;
  return hardware.some((item) => item.sensors.some((sensor) => kHardwareCategories.has(sensor?.category)));
}

// The unit of the reading stored under `key`, or '' when not known.
function unitForKey(item, key) {
  return item?.units.get(key) ?? '';
}

/**
 * Whether the item's device sleeps: our Linux provider then reads none of
 * its files (reading one would wake it), and its one reading says so.
 * @param {object|undefined} item from parseSensorMetadata
 * @param {object|null} values the item's readings in a snapshot
 */
function isAsleep(item, values) {
  return typeof item?.suspendedKey === 'string' && values !== null && typeof values === 'object' &&
    Object.hasOwn(values, item.suspendedKey) && values[item.suspendedKey] === 'Yes';
}

/**
 * The readings that have no value because their channel's fault is on (an
 * open diode, an unconnected fan): our Linux provider then leaves the value
 * out, and every view says "fault" where it would be.
 * @param {object|undefined} item from parseSensorMetadata
 * @param {object|null} values the item's readings in a snapshot
 * @returns {string[]} their keys, in the order the details list them
 */
function faultedKeys(item, values) {
  if (!item?.faults || values === null || typeof values !== 'object') return [];
  return [...item.faults]
    .filter(([key, faultKey]) => !Object.hasOwn(values, key) && Object.hasOwn(values, faultKey) && values[faultKey] === 'Yes')
    .map(([key]) => key);
}

/** Whether a snapshot's entry is an item's readings by key, as it should be. */
function isItemReadings(values) {
  return values !== null && typeof values === 'object' && !Array.isArray(values);
}

module.exports = {
  parseSensorMetadata, parseSensorLimits, providerProblems, snapshotOverflow, hasHardwareSensors, unitForKey, isAsleep, faultedKeys,
  isItemReadings,
};
