'use strict';
// The Prometheus text exposition (format 0.0.4) of one snapshot: one family
// per unit in base units (gauges, and a counter for energy), labelled with the snapshot's own hardware
// names and sensor keys, and with the channel where the details give one
// (a hwmon chip's "fan1", the same whatever the sensor's label, so that
// readings of one channel join), the limits the hardware sets for them in
// the same units, plus whether the read worked, how long it took, what each
// hardware item is and whether its device sleeps.
//
// Written here rather than through prom-client's registry, whose work per
// sample (label hashing, an object per sample, escaping) costs a large share
// of a whole status() call (bench/README.md has the figure), while a scrape
// is meant to cost little more than the call. The format is small: the
// escaping below is the whole of what it asks of label values.
const { parseSensorMetadata, parseSensorLimits, unitForKey, isAsleep, isItemReadings } = require('./sensor_metadata');
const { SensorFilter } = require('./sensor_filter');
const { unitInfo, readingNumber, kOnOffUnit, kOtherUnit, kKnownUnits } = require('./units');
const { inBaseUnit } = require('./base_unit');

const kStateFamily = unitInfo(kOnOffUnit).family;
const kOtherFamily = kOtherUnit.family;
// Each family is one unit's, and its samples are that unit's readings scaled.
const kScaleOfFamily = new Map([...kKnownUnits, kOtherUnit].map(({ family, scale }) => [family, scale]));

const kContentType = 'text/plain; version=0.0.4; charset=utf-8';

// Label values: backslash, double quote and line feed escaped, everything
// else (any UTF-8) as it is. The HELP texts are ours and hold none of them.
const kLabelSpecial = /[\\"\n]/;
const kLabelSpecials = /[\\"\n]/g;
const escapeLabelValue = (value) =>
  kLabelSpecial.test(value) ? value.replace(kLabelSpecials, (c) => (c === '\n' ? '\\n' : `\\${c}`)) : value;

// A call's duration to the microsecond, as fine as it means anything, and
// without the binary fraction's tail (0.001558913000000018).
const toMicroseconds = (seconds) => Math.round(seconds * 1e6) / 1e6;

// Go's ParseFloat reads what String() gives for finite numbers; the
// infinities are spelled as the format spells them.
function formatValue(value) {
  if (Number.isFinite(value)) return String(value);
  if (Number.isNaN(value)) return 'NaN';
  return value > 0 ? '+Inf' : '-Inf';
}

const formatLabels = (labels) =>
  `{${Object.entries(labels).map(([name, value]) => `${name}="${escapeLabelValue(value)}"`).join(',')}}`;

// A sample's sensor labels: the channel only where there is one.
function sensorLabels(hardware, sensor, channel) {
  return channel ? { hardware, sensor, channel } : { hardware, sensor };
}

function familyHeader(family) {
  return `# HELP ${family.name} ${family.help}\n# TYPE ${family.name} ${family.type ?? 'gauge'}\n`;
}

/** The family of a snapshot value, or null for no sample. */
function familyOf(value, unit) {
  // The snapshot gives on/off readings as texts whatever the details say.
  if (value === 'Yes' || value === 'No') return kStateFamily;
  // null is a reading the library gave as NaN or infinite: no sample rather
  // than a number it did not measure.
  if (typeof value !== 'number') return null;
  return unitInfo(unit).family;
}

function sampleValue(start, value) {
  if (start.family === kStateFamily) return readingNumber(value) === 0 ? 0 : 1;
  return start.scale === 1 ? value : inBaseUnit(value, start.scale);
}

const kSuccessFamily = {
  name: 'rigwatch_scrape_success',
  help: 'Whether status() gave a snapshot for this scrape (1), or failed or did not return in time (0).',
};
const kDurationFamily = {
  name: 'rigwatch_scrape_duration_seconds',
  help: 'How long the status() call behind this scrape took, or how long the scrape waited for it.',
};
const kReadyFamily = {
  name: 'rigwatch_library_ready',
  help: 'Whether the sensor library is initialised and its details read (1), or the server still waits for it (0).',
};
const kInfoFamily = {
  name: 'rigwatch_hardware_info',
  help: 'A hardware item of the sensor library, with its model, driver and source; always 1.',
};
const kSuspendedFamily = {
  name: 'rigwatch_hardware_suspended',
  help: 'Whether the device of a hardware item sleeps in runtime suspend (1), its sensors left unread so as not to wake it, or not (0).',
};
// Sensor families in the order they are written.
const kSensorFamilies = [...kScaleOfFamily.keys()];
const kOtherLimitFamily = kOtherUnit.limitFamily;

/**
 * The limit lines of every sensor the filter shows, family after family in
 * the unit table's order.
 * @param {ReturnType<typeof parseSensorLimits>} limits
 * @param {SensorFilter} filter
 */
function limitLines(limits, filter) {
  const lines = new Map();
  for (const [hardware, sensors] of limits) {
    for (const [sensor, { unit, channel, limits: values }] of sensors) {
      const { limitFamily: family, scale } = unitInfo(unit);
      if (family === null || values.size === 0 || !filter.shows(hardware, sensor)) continue;
      if (!lines.has(family)) lines.set(family, []);
      for (const [limit, value] of values) {
        const labels = family === kOtherLimitFamily
          ? { ...sensorLabels(hardware, sensor, channel), unit, limit }
          : { ...sensorLabels(hardware, sensor, channel), limit };
        lines.get(family).push(`${family.name}${formatLabels(labels)} ${formatValue(inBaseUnit(value, scale))}\n`);
      }
    }
  }
  const order = [...kKnownUnits, kOtherUnit].map((known) => known.limitFamily).filter((family) => lines.has(family));
  return order.map((family) => familyHeader(family) + lines.get(family).join('')).join('');
}

/**
 * The items of the details that the filter leaves a sensor of, as far as
 * details tell: one the details read at start list, or one the latest
 * limits do (details read again, which may name sensors found since).
 * @param {Map} metadata from parseSensorMetadata
 * @param {ReturnType<typeof parseSensorLimits>} limits
 * @param {SensorFilter} filter
 * @returns {Set<string>} their hardware names
 */
function itemsListed(metadata, limits, filter) {
  const listed = new Set();
  for (const [hardware, item] of metadata) {
    if (filter.showsItem(hardware, item, null) || filter.showsAnyOf(hardware, item, limits.get(hardware)?.keys() ?? [])) {
      listed.add(hardware);
    }
  }
  return listed;
}

/**
 * @param {string} detailsText the sensor library's details, read once after
 *   init: the units, the items and, unless a scrape brings newer ones, the limits
 * @param {object} [options]
 * @param {SensorFilter} [options.filter] the sensors whose limits are
 *   written (their readings come filtered in the snapshot) and the items
 *   described, those it leaves a sensor of; all without it
 * @returns {{contentType: string,
 *            render(scrape: {readings: object|null, success: boolean, durationSeconds: number,
 *                            libraryReady?: boolean, limits?: Map}): Promise<string>}}
 *   libraryReady: given by a server, which may listen before the library is
 *   up; left out, there is no such family. limits: parseSensorLimits of a
 *   newer details text
 */
function createExposition(detailsText, { filter = new SensorFilter() } = {}) {
  const metadata = parseSensorMetadata(detailsText);
  const initialLimits = parseSensorLimits(detailsText);
  // Limits change once a minute at most, scrapes far more often: their
  // lines, and the items they and the details leave a sensor of, are worked
  // out once for each.
  let rendered = { limits: null, text: '', listed: null };
  function ofLimits(limits) {
    if (rendered.limits !== limits) {
      rendered = { limits, text: limitLines(limits, filter), listed: filter.active ? itemsListed(metadata, limits, filter) : null };
    }
    return rendered;
  }

  // Each item of the details, with its info line and, when it has a power
  // state, how its line of the suspended family begins.
  const items = [...metadata].map(([hardware, item]) => {
    const { model, driver, source } = item;
    return {
      hardware,
      item,
      info: `${kInfoFamily.name}${formatLabels({ hardware, model, driver, source })} 1\n`,
      sleeper: item.suspendedKey === null ? null : `${kSuspendedFamily.name}${formatLabels({ hardware })} `,
    };
  });

  // As in the views, an item is in the families of items only while the
  // filter leaves it a sensor: one the details list, or one the snapshot
  // reads (a sensor found after the details were read).
  function shownItems(listed, readings) {
    if (listed === null) return items;
    return items.filter(({ hardware, item }) => listed.has(hardware) ||
      (readings !== null && Object.hasOwn(readings, hardware) && filter.showsItem(hardware, item, readings[hardware])));
  }

  const infoLines = (shown) => (shown.length ? familyHeader(kInfoFamily) + shown.map(({ info }) => info).join('') : '');

  // Every item that has a power state, whose sleep its snapshot reading
  // tells; that reading is no sensor's and stays out of the state family.
  function suspendedLines(shown, readings) {
    const sleepers = shown.filter(({ sleeper }) => sleeper !== null);
    if (!sleepers.length) return '';
    const values = (hardware) => (Object.hasOwn(readings, hardware) ? readings[hardware] : null);
    return familyHeader(kSuspendedFamily) +
      sleepers.map(({ hardware, item, sleeper }) => `${sleeper}${isAsleep(item, values(hardware)) ? 1 : 0}\n`).join('');
  }

  // How each sample line of the previous render begins (name and labels),
  // by hardware name and key: the names rarely change from one snapshot to
  // the next, and keeping only the latest snapshot's bounds the memory
  // whatever the library names.
  let previousStarts = new Map();

  function lineStart(family, hardware, sensor, unit, channel) {
    const labels = family === kOtherFamily
      ? { ...sensorLabels(hardware, sensor, channel), unit }
      : sensorLabels(hardware, sensor, channel);
    return { family, unit, scale: kScaleOfFamily.get(family), text: `${family.name}${formatLabels(labels)} ` };
  }

  function sensorLines(readings) {
    const lines = new Map(kSensorFamilies.map((family) => [family, []]));
    const startsNow = new Map();
    for (const hardware of Object.keys(readings)) {
      const values = readings[hardware];
      if (values === null || typeof values !== 'object') continue;
      const item = metadata.get(hardware);
      const known = previousStarts.get(hardware);
      const starts = new Map();
      startsNow.set(hardware, starts);
      for (const sensor of Object.keys(values)) {
        if (sensor === item?.suspendedKey) continue;
        const value = values[sensor];
        let start = known?.get(sensor);
        const unit = start ? start.unit : unitForKey(item, sensor);
        const family = familyOf(value, unit);
        if (!family) continue;
        if (!start || start.family !== family) start = lineStart(family, hardware, sensor, unit, item?.channels.get(sensor));
        starts.set(sensor, start);
        lines.get(start.family).push(`${start.text}${formatValue(sampleValue(start, value))}\n`);
      }
    }
    previousStarts = startsNow;
    return lines;
  }

  function renderText({ readings, success, durationSeconds, libraryReady, limits = initialLimits }) {
    let text =
      `${familyHeader(kSuccessFamily)}${kSuccessFamily.name} ${success ? 1 : 0}\n` +
      `${familyHeader(kDurationFamily)}${kDurationFamily.name} ${formatValue(toMicroseconds(durationSeconds))}\n`;
    if (typeof libraryReady === 'boolean') text += `${familyHeader(kReadyFamily)}${kReadyFamily.name} ${libraryReady ? 1 : 0}\n`;
    const snapshot = success && isItemReadings(readings) ? readings : null;
    const { text: limitText, listed } = ofLimits(limits);
    const shown = shownItems(listed, snapshot);
    text += infoLines(shown) + limitText;
    if (snapshot !== null) {
      text += suspendedLines(shown, snapshot);
      for (const [family, lines] of sensorLines(snapshot)) {
        if (lines.length) text += familyHeader(family) + lines.join('');
      }
    }
    return text;
  }

  return {
    contentType: kContentType,
    // A promise, so that a renderer that does its work elsewhere can take its place.
    render: async (scrape) => renderText(scrape),
  };
}

module.exports = { createExposition };
